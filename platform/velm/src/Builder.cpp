#include "velm/ModelElement.hpp"

#include "BlockPool.hpp"

#include "velm/Errors.hpp"
#include "velm/Model.hpp"
#include "velm/Query.hpp"
#include "velm/meta/Meta.hpp"

#include <cstddef>
#include <new>
#include <vector>

namespace velm {

namespace {
// Apart from the elements' blocks, so that the builders of a creation do not spread its elements.
thread_local detail::BlockPool builderPool;
} // namespace

detail::BlockPool const& detail::builderBlockPool() noexcept {
    return builderPool;
}

// The members keep what they made themselves and hold what their unit keeps of itself, which lasts
// until the unit and all of them let go of it: a unit that ends leaves its members without visiting
// them, and a builder freed and made again in the same place starts outside any unit.
struct ModelElement::Builder::UnitState : UnitLink {
    Builder* top = nullptr;
    // What members made before they were freed: still the unit's until it ends.
    std::vector<ModelElement> leftBehind;

    // The unit's transaction, made in place from the model's answer, without a move and the end of
    // a moved-from handle; null before it is made and once it ended.
    Transaction* transaction() noexcept {
        return hasTransaction ? std::launder(reinterpret_cast<Transaction*>(transactionSpace)) : nullptr;
    }
    void beginTransaction(Model::Impl& model) {
        ::new (static_cast<void*>(transactionSpace)) Transaction(model.beginUnit());
        hasTransaction = true;
    }
    // Ends the transaction (rolled back when it is still open).
    void endTransaction() noexcept {
        if (hasTransaction) {
            transaction()->~Transaction();
            hasTransaction = false;
        }
    }

    UnitState() = default;
    UnitState(UnitState const&) = delete;
    UnitState& operator=(UnitState const&) = delete;
    ~UnitState() { endTransaction(); }

    // A unit is opened for each creation from a top-level builder: its state comes from the
    // builders' pool, as the builders do, instead of one heap block each.
    static void* operator new(std::size_t size) { return builderPool.allocate(size); }
    static void operator delete(void* block, std::size_t size) noexcept {
        builderPool.deallocate(block, size);
    }

    static void release(UnitState* state) noexcept {
        if (state && --state->holders == 0)
            discard(state);
    }
    // Out of line: the last hold goes once per unit, while a release comes with every builder.
    [[gnu::noinline]] static void discard(UnitState* state) noexcept { delete state; }
    // A builder's link is always a unit's state (or null).
    static void release(UnitLink* link) noexcept { release(static_cast<UnitState*>(link)); }

private:
    alignas(Transaction) unsigned char transactionSpace[sizeof(Transaction)];
    bool hasTransaction = false;
};

void* ModelElement::Builder::operator new(std::size_t size) {
    return builderPool.allocate(size);
}

void ModelElement::Builder::operator delete(void* block, std::size_t size) noexcept {
    builderPool.deallocate(block, size);
}

// The model is held once every member is made, so that a construction that fails holds nothing.
ModelElement::Builder::Builder(Model const& model, unsigned long width)
    : m_bits(width) {
    // A new builder holds no model yet: nothing to let go of first.
    if (Model::Impl* const impl = model.get()) {
        impl->holdForBuilder();
        detail::UncountedModel::point(m_model, impl);
    }
}

ModelElement::Builder::Builder(unsigned long width)
    : m_bits(width) {}

ModelElement::Builder::~Builder() {
    if (Orchestrator* const unit = orchestrator())
        unit->forgetBuilder(*this);
    UnitState::release(m_unit);
    // What the builder made is let go of before its model, which may end with the builder.
    if (Impl* const made = m_created.m_impl) {
        m_created.m_impl = nullptr;
        made->removeRef();
    }
    if (Model::Impl* const held = m_model.get()) {
        detail::UncountedModel::point(m_model, nullptr);
        held->releaseForBuilder();
    }
}

void ModelElement::Builder::holdModel(Model::Impl* model) noexcept {
    Model::Impl* const held = m_model.get();
    if (model == held)
        return;
    if (model)
        model->holdForBuilder();
    detail::UncountedModel::point(m_model, model);
    if (held)
        held->releaseForBuilder();
}

void ModelElement::Builder::setOrAdd(meta::Property const&, Value const&) {
    reportException(messages::InvalidValue());
}

void ModelElement::Builder::setOrAdd(meta::Property const&, std::unique_ptr<Builder>&) {
    reportException(messages::InvalidValue());
}

void ModelElement::Builder::refuseWithoutModel() {
    reportException(messages::CannotCreateWithoutModel());
}

namespace {
constexpr std::size_t unitLogSlack = 16;
} // namespace

ModelElement::Builder::UnitState* ModelElement::Builder::Orchestrator::state() const noexcept {
    return static_cast<UnitState*>(m_link);
}

ModelElement::Builder::Orchestrator::Orchestrator(Builder& top)
    : m_link(new UnitState) {
    UnitState* const made = state();
    made->unit = this;
    made->top = &top;
    try {
        if (top.m_model) {
            made->beginTransaction(*top.m_model.get());
            // Each builder of the unit logs the creation of its element; a few more entries are left
            // for what the enclosing transaction does with the new elements, such as attaching them.
            top.m_model->prepareLog(top.m_builders + unitLogSlack);
        }
    } catch (...) {
        UnitState::release(m_link);
        throw;
    }
    // A top builder that has joined no unit yet, the usual one, holds nothing of another unit and has
    // made nothing: it joins without a call.
    if (!top.m_unit && !top.m_created.impl()) {
        top.m_unit = m_link;
        ++m_link->holders;
        return;
    }
    join(top);
}

ModelElement::Builder::Orchestrator::~Orchestrator() {
    UnitState* const ending = state();
    // An uncommitted unit is rolled back with its transaction, while the unit still holds what it made.
    ending->endTransaction();
    ending->unit = nullptr;
    // What the top builder made is read only while the unit is open: it goes with the unit, as what
    // its freed members left behind does.
    if (Builder* const top = ending->top)
        top->m_created = ModelElement();
    ending->top = nullptr;
    // Most units leave nothing behind, and then have no list to free.
    if (ending->leftBehind.capacity() != 0)
        std::vector<ModelElement>().swap(ending->leftBehind);
    UnitState::release(ending);
}

void ModelElement::Builder::Orchestrator::join(Builder& member) noexcept {
    // A member of another open unit leaves it first, what it made there staying with that unit.
    if (Orchestrator* const previous = member.orchestrator(); previous && previous != this)
        previous->forgetBuilder(member);
    if (member.m_unit != m_link) {
        UnitState::release(member.m_unit);
        member.m_unit = m_link;
        ++m_link->holders;
    }
    member.m_created = ModelElement();
}

void ModelElement::Builder::Orchestrator::addOtherBuilder(Builder& child) {
    if (!child.m_model && state()->top)
        child.holdModel(state()->top->m_model.get());
    if (child.m_unit != m_link)
        join(child);
}

ModelElement ModelElement::Builder::Orchestrator::getCreatedElement(Builder const& builder) const {
    return builder.m_unit == m_link ? builder.m_created : ModelElement();
}

void ModelElement::Builder::Orchestrator::commit() {
    if (Transaction* const transaction = state()->transaction(); transaction && transaction->isOpen())
        transaction->commit();
}

void ModelElement::Builder::Orchestrator::noteCreated(Builder& builder, ModelElement::Impl* element) {
    if (builder.m_unit == m_link)
        builder.m_created = ModelElement(element);
}

void ModelElement::Builder::Orchestrator::forgetBuilder(Builder& builder) noexcept {
    if (builder.m_unit != m_link)
        return;
    if (builder.m_created.impl()) {
        try {
            state()->leftBehind.push_back(std::move(builder.m_created));
        } catch (...) {
            // Without room to keep it, the element stays the model's alone, which holds it as well.
        }
        builder.m_created = ModelElement();
    }
    if (state()->top == &builder)
        state()->top = nullptr;
    // The unit holds its state as well: letting go of the builder's hold never frees it here.
    builder.m_unit = nullptr;
    UnitState::release(m_link);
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
