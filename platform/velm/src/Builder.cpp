#include "velm/ModelElement.hpp"

#include "BlockPool.hpp"

#include "velm/Errors.hpp"
#include "velm/Model.hpp"
#include "velm/Query.hpp"
#include "velm/meta/Meta.hpp"

namespace velm {

namespace {
// Apart from the elements' blocks, so that the builders of a creation do not spread its elements.
thread_local detail::BlockPool builderPool;
} // namespace

std::size_t detail::builderPoolFreeBytes() noexcept {
    return builderPool.freeBytes();
}

void* ModelElement::Builder::operator new(std::size_t size) {
    return builderPool.allocate(size);
}

void ModelElement::Builder::operator delete(void* block, std::size_t size) noexcept {
    builderPool.deallocate(block, size);
}

ModelElement::Builder::Builder(Model const& model, unsigned long width)
    : m_model(model)
    , m_bits(width) {}

ModelElement::Builder::Builder(unsigned long width)
    : m_bits(width) {}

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
    // The unit remembers what its member made (see noteCreated).
    if (m_orchestrator)
        m_created = created;
    return created;
}

// The members keep what they made themselves; the unit only lists them, each at the slot its builder
// knows, so that joining and leaving cost the same however large the unit is.
struct ModelElement::Builder::Orchestrator::State {
    Builder* top = nullptr;
    // Null where a member left.
    std::vector<Builder*> members;
    // What members made before they were freed: still the unit's until it ends.
    std::vector<ModelElement> leftBehind;
    boost::optional<Transaction> transaction;
};

ModelElement::Builder::Orchestrator::Orchestrator(Builder& top)
    : m_state(std::make_unique<State>()) {
    m_state->top = &top;
    if (top.m_model)
        m_state->transaction.emplace(top.m_model->beginUnit());
    if (top.m_orchestrator)
        top.m_orchestrator->forgetBuilder(top);
    join(top);
}

ModelElement::Builder::Orchestrator::~Orchestrator() {
    // An uncommitted unit is rolled back with its transaction, while the unit still holds what it made.
    m_state->transaction.reset();
    for (Builder* member : m_state->members) {
        if (member && member->m_orchestrator == this) {
            member->m_orchestrator = nullptr;
            member->m_created = ModelElement();
        }
    }
}

void ModelElement::Builder::Orchestrator::join(Builder& member) {
    member.m_orchestrator = this;
    member.m_created = ModelElement();
    member.m_memberSlot = m_state->members.size();
    m_state->members.push_back(&member);
}

void ModelElement::Builder::Orchestrator::addBuilder(Builder& child) {
    if (!child.m_model && m_state->top)
        child.m_model = m_state->top->m_model;
    if (child.m_orchestrator == this)
        return;
    if (child.m_orchestrator)
        child.m_orchestrator->forgetBuilder(child);
    join(child);
}

ModelElement ModelElement::Builder::Orchestrator::getCreatedElement(Builder const& builder) const {
    return builder.m_orchestrator == this ? builder.m_created : ModelElement();
}

void ModelElement::Builder::Orchestrator::commit() {
    if (m_state->transaction && m_state->transaction->isOpen())
        m_state->transaction->commit();
}

void ModelElement::Builder::Orchestrator::noteCreated(Builder& builder, ModelElement::Impl* element) {
    if (builder.m_orchestrator == this)
        builder.m_created = ModelElement(element);
}

void ModelElement::Builder::Orchestrator::forgetBuilder(Builder& builder) noexcept {
    auto& members = m_state->members;
    if (builder.m_memberSlot < members.size() && members[builder.m_memberSlot] == &builder)
        members[builder.m_memberSlot] = nullptr;
    if (builder.m_created.impl()) {
        try {
            m_state->leftBehind.push_back(std::move(builder.m_created));
        } catch (...) {
            // Without room to keep it, the element stays the model's alone, which holds it as well.
        }
        builder.m_created = ModelElement();
    }
    builder.m_orchestrator = nullptr;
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
