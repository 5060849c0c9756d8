#include "velm/ModelElement.hpp"

#include "velm/Errors.hpp"
#include "velm/Model.hpp"
#include "velm/Query.hpp"
#include "velm/meta/Meta.hpp"

#include <algorithm>
#include <atomic>
#include <unordered_map>

namespace velm {

namespace {
std::uint64_t nextBuilderSerial() noexcept {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}
} // namespace

ModelElement::Builder::Builder(Model const& model, unsigned long width)
    : m_model(model)
    , m_bits(width)
    , m_serial(nextBuilderSerial()) {}

ModelElement::Builder::Builder(unsigned long width)
    : m_bits(width)
    , m_serial(nextBuilderSerial()) {}

ModelElement::Builder::~Builder() {
    if (m_orchestrator)
        m_orchestrator->forgetBuilder(*this);
}

void ModelElement::Builder::setOrAdd(meta::Property const&, Value const&) {
    reportException(messages::InvalidValue());
}

void ModelElement::Builder::setOrAdd(meta::Property const&, std::unique_ptr<Builder>&) {
    reportException(messages::InvalidValue());
}

ModelElement ModelElement::Builder::create(boost::uuids::uuid const& uuid) {
    if (!m_model)
        reportException(messages::CannotCreateWithoutModel());
    ModelElement created = doCreate(false, uuid);
    if (m_orchestrator)
        m_orchestrator->noteCreated(*this, created.impl());
    return created;
}

struct ModelElement::Builder::Orchestrator::State {
    Builder* top;
    std::vector<Builder*> members;
    // What each builder created, by the builder's serial.
    std::unordered_map<std::uint64_t, ModelElement> created;
    boost::optional<Transaction> transaction;
};

ModelElement::Builder::Orchestrator::Orchestrator(Builder& top)
    : m_state(std::make_unique<State>()) {
    m_state->top = &top;
    if (top.m_model)
        m_state->transaction.emplace(top.m_model->beginTransaction(false));
    top.m_orchestrator = this;
    m_state->members.push_back(&top);
}

ModelElement::Builder::Orchestrator::~Orchestrator() {
    for (Builder* member : m_state->members)
        if (member->m_orchestrator == this)
            member->m_orchestrator = nullptr;
    // An uncommitted unit is rolled back with its transaction.
    m_state->transaction.reset();
}

void ModelElement::Builder::Orchestrator::addBuilder(Builder& child) {
    if (!child.m_model && m_state->top)
        child.m_model = m_state->top->m_model;
    if (child.m_orchestrator && child.m_orchestrator != this)
        child.m_orchestrator->forgetBuilder(child);
    if (child.m_orchestrator == this)
        return;
    child.m_orchestrator = this;
    m_state->members.push_back(&child);
}

ModelElement ModelElement::Builder::Orchestrator::getCreatedElement(Builder const& builder) const {
    auto const found = m_state->created.find(builder.m_serial);
    return found == m_state->created.end() ? ModelElement() : found->second;
}

void ModelElement::Builder::Orchestrator::commit() {
    if (m_state->transaction && m_state->transaction->isOpen())
        m_state->transaction->commit();
}

void ModelElement::Builder::Orchestrator::noteCreated(Builder const& builder, ModelElement::Impl* element) {
    m_state->created[builder.m_serial] = ModelElement(element);
}

void ModelElement::Builder::Orchestrator::forgetBuilder(Builder const& builder) noexcept {
    auto& members = m_state->members;
    members.erase(std::remove(members.begin(), members.end(), &builder), members.end());
    if (m_state->top == &builder)
        m_state->top = nullptr;
}

ModelElement::Constrainables::Constrainables(query::AbstractQuery& query, meta::Class const& metaClass,
                                             query::SearchClassMatchMode mode)
    : m_query(&query)
    , m_metaClass(metaClass.element())
    , m_mode(mode) {}

ModelElement::Constrainables::~Constrainables() = default;

meta::Class ModelElement::Constrainables::metaClass() const {
    return meta::Class(static_cast<meta::ClassImpl*>(m_metaClass.impl()));
}

} // namespace velm
