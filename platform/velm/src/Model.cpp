#include "velm/Model.hpp"

#include "ElementIndex.hpp"

#include "velm/Errors.hpp"
#include "velm/meta/Meta.hpp"

#include <boost/uuid/uuid_io.hpp>
#include <boost/uuid/string_generator.hpp>

#include <fl/i18n/convert.hpp>

#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace velm {

namespace {

// The registry of live models, by identity. Never destroyed, so that models released during the
// process's exit can still leave it.
struct LiveModels {
    std::mutex mutex;
    std::unordered_map<std::u16string, Model::Impl*> byIdentity;
    std::uint64_t created = 0;
};

LiveModels& liveModels() {
    static auto* models = new LiveModels;
    return *models;
}

// A counted reference held by the model's own books. `forget` drops the pointer without releasing,
// for an element whose construction failed after it was registered.
class Held {
public:
    Held() = default;
    explicit Held(ModelElement::Impl* impl) : m_impl(impl) {
        if (m_impl)
            m_impl->addRef();
    }
    Held(Held const&) = delete;
    Held& operator=(Held const&) = delete;
    Held(Held&& other) noexcept : m_impl(other.m_impl) { other.m_impl = nullptr; }
    Held& operator=(Held&& other) noexcept {
        if (this != &other) {
            release();
            m_impl = other.m_impl;
            other.m_impl = nullptr;
        }
        return *this;
    }
    ~Held() { release(); }

    ModelElement::Impl* get() const noexcept { return m_impl; }
    void forget() noexcept { m_impl = nullptr; }
    // Takes over a reference that the caller held.
    void adopt(ModelElement::Impl* impl) noexcept {
        release();
        m_impl = impl;
    }

private:
    void release() noexcept {
        if (m_impl)
            m_impl->removeRef();
        m_impl = nullptr;
    }
    ModelElement::Impl* m_impl = nullptr;
};

} // namespace

// One level of the open transactions: what happened in it, in order, so that a rollback can undo
// it in reverse.
struct Model::Impl::Log {
    enum class Kind { Record, Container, Created, Destroyed, Undo };
    struct Entry {
        Kind kind;
        Held element;
        std::shared_ptr<ModelElement::Impl::Storage> record;
        ModelElement oldContainer;
        meta::PropertyImpl* oldFeature = nullptr;
        std::uint32_t oldIndex = static_cast<std::uint32_t>(-1);
        std::function<void()> undo;
    };
    std::vector<Entry> entries;
    // Per element, the positions of its Record entries in `entries`.
    std::unordered_map<ModelElement::Impl*, std::vector<std::size_t>> records;
    std::unordered_set<ModelElement::Impl*> containerRecorded;
};

struct Model::Impl::State {
    detail::ElementIndex index;
    // Elements whose UUID a newer element took: still the model's until the model ends.
    std::vector<Held> retired;
    std::vector<Log> levels;
    std::map<std::size_t, Listener> listeners;
    std::size_t nextListener = 1;
    // Set while a rollback or the model's end puts elements back: nothing is recorded then.
    int replaying = 0;
};

// --- Model handle ---------------------------------------------------------------------------------

Model::Model(Impl* impl) noexcept : m_impl(impl) {
    if (m_impl)
        m_impl->addRef();
}
Model::Model(Model const& other) noexcept : Model(other.m_impl) {}
Model::Model(Model&& other) noexcept : m_impl(other.m_impl) { other.m_impl = nullptr; }
Model& Model::operator=(Model other) noexcept {
    std::swap(m_impl, other.m_impl);
    return *this;
}
Model::~Model() {
    if (m_impl)
        m_impl->removeRef();
}

Model Model::create(std::u16string identity) {
    if (identity.empty()) {
        auto& models = liveModels();
        std::uint64_t number = 0;
        {
            std::lock_guard lock(models.mutex);
            number = ++models.created;
        }
        identity = u"velm:model/" + fl::i18n::to_ustring(std::to_string(number));
    }
    return Model(new Impl(std::move(identity)));
}

// --- Transaction, freezer ---------------------------------------------------------------------------

Transaction::Transaction(Model model, std::size_t depth) : m_model(std::move(model)), m_depth(depth), m_open(true) {}

Transaction::Transaction(Transaction&& other) noexcept
    : m_model(std::move(other.m_model))
    , m_depth(other.m_depth)
    , m_open(other.m_open)
    , m_result(std::move(other.m_result)) {
    other.m_open = false;
}

Transaction::~Transaction() {
    if (!m_open || !m_model)
        return;
    // Inner transactions still open go first; then this one's changes are undone.
    while (m_model->transactionDepth() >= m_depth && m_model->transactionDepth() > 0)
        m_model->rollbackLevel(m_model->transactionDepth());
}

void Transaction::commit(boost::optional<Value> const& result) {
    if (!m_open || !m_model || m_model->transactionDepth() != m_depth)
        reportException(messages::TransactionOrder());
    m_result = result;
    m_open = false;
    m_model->commitLevel(m_depth);
}

Model::Thawer::Thawer(Model model) : m_model(std::move(model)) { ++m_model->freezer().m_thaws; }
Model::Thawer::Thawer(Thawer&& other) noexcept : m_model(std::move(other.m_model)) {}
Model::Thawer::~Thawer() {
    if (m_model)
        --m_model->freezer().m_thaws;
}

Model::Thawer Model::Freezer::thaw() { return Thawer(Model(m_model)); }

// --- Model::Impl ----------------------------------------------------------------------------------

Model::Impl::Impl(std::u16string identity) : m_identity(std::move(identity)), m_state(std::make_unique<State>()) {
    auto& models = liveModels();
    std::lock_guard lock(models.mutex);
    if (!models.byIdentity.emplace(m_identity, this).second)
        reportException(messages::InvalidValue());
}

Model::Impl::~Impl() {
    {
        auto& models = liveModels();
        std::lock_guard lock(models.mutex);
        auto const it = models.byIdentity.find(m_identity);
        if (it != models.byIdentity.end() && it->second == this)
            models.byIdentity.erase(it);
    }
    // Cut every element loose: no longer alive, no model, and no references to one another, so that
    // each is freed with its last outside handle.
    ++m_state->replaying;
    std::vector<ModelElement::Impl*> all;
    all.reserve(m_state->index.size() + m_state->retired.size());
    m_state->index.forEach([&](ModelElement::Impl* element) { all.push_back(element); });
    for (auto const& held : m_state->retired)
        all.push_back(held.get());
    for (auto* element : all) {
        element->m_alive = false;
        element->m_model = nullptr;
    }
    for (auto* element : all) {
        try {
            element->basicDisassociateAll();
        } catch (...) {
            // Cutting loose is best effort; an element that refuses keeps its references.
        }
        element->m_container = ModelElement();
        element->m_containmentFeature = nullptr;
    }
    m_state->levels.clear();
    m_state->index.clear();
    m_state->retired.clear();
}

void Model::Impl::removeRef() const noexcept {
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

Model Model::Impl::findLiveModel(std::u16string const& identity) {
    auto& models = liveModels();
    std::lock_guard lock(models.mutex);
    auto const it = models.byIdentity.find(identity);
    return it == models.byIdentity.end() ? Model() : Model(it->second);
}

Transaction Model::Impl::beginTransaction(bool) {
    m_state->levels.emplace_back();
    return Transaction(Model(this), m_state->levels.size());
}

bool Model::Impl::isInTransaction() const noexcept { return !m_state->levels.empty(); }
std::size_t Model::Impl::transactionDepth() const noexcept { return m_state->levels.size(); }

ModelElement Model::Impl::findElement(boost::uuids::uuid const& uuid, int) const {
    return ModelElement(m_state->index.find(uuid));
}

std::vector<ModelElement> Model::Impl::doFetchAllElements() const {
    std::vector<ModelElement> all;
    all.reserve(m_state->index.size());
    m_state->index.forEach([&](ModelElement::Impl* element) {
        if (element->m_alive)
            all.emplace_back(element);
    });
    return all;
}

std::size_t Model::Impl::elementCount() const noexcept {
    std::size_t count = 0;
    m_state->index.forEach([&](ModelElement::Impl const* element) { count += element->m_alive ? 1u : 0u; });
    return count;
}

void Model::Impl::reserve(std::size_t count) { m_state->index.reserve(count); }

ModelElement Model::Impl::createProxy(meta::Class const& metaClass, ProxyId const& id) {
    auto builder = metaClass ? metaClass->instantiateBuilder(Model(this)) : nullptr;
    if (!builder)
        reportException(messages::InvalidValue());
    ModelElement proxy = builder->create(ModelElement::Impl::generateNewUuid());
    proxy->setProxyId(id);
    return proxy;
}

namespace {
boost::optional<boost::uuids::uuid> uuidOf(std::u16string const& text) {
    try {
        return boost::uuids::string_generator()(fl::i18n::ustring_to_utf8(text));
    } catch (std::exception const&) {
        return boost::none;
    }
}
} // namespace

ModelElement Model::Impl::peekResolveProxy(ModelElement::Impl const*, ModelElement const& proxy) const {
    if (!proxy.impl() || !proxy->isProxy())
        return proxy;
    ProxyId const& id = *proxy->getProxyId();
    auto const uuid = uuidOf(id.first);
    if (!uuid)
        return proxy;
    Model other;
    Model::Impl const* where = this;
    if (id.third && *id.third != m_identity) {
        other = findLiveModel(*id.third);
        if (!other)
            return proxy;
        where = other.get();
    }
    ModelElement found = where->findElement(*uuid);
    if (found && !found->isProxy())
        return found;
    return proxy;
}

ModelElement Model::Impl::resolveProxy(ModelElement::Impl const* referrer, ModelElement const& proxy) {
    return peekResolveProxy(referrer, proxy);
}

bool Model::Impl::isReplaying() const noexcept { return m_state->replaying != 0; }

void Model::Impl::checkNotFrozen() const {
    if (m_freezer.isFrozen() && !m_state->replaying)
        reportException(messages::ModelIsFrozen());
}

std::size_t Model::Impl::addListener(Listener listener) {
    std::size_t const id = m_state->nextListener++;
    m_state->listeners.emplace(id, std::move(listener));
    return id;
}

void Model::Impl::removeListener(std::size_t id) { m_state->listeners.erase(id); }

void Model::Impl::onRollback(std::function<void()> undo) {
    if (m_state->levels.empty() || m_state->replaying)
        return;
    Log::Entry entry{Log::Kind::Undo, Held(), nullptr, {}, {}, static_cast<std::uint32_t>(-1), std::move(undo)};
    m_state->levels.back().entries.push_back(std::move(entry));
}

// --- the books the element base keeps through the model ---------------------------------------------

void Model::Impl::registerElement(ModelElement::Impl* element) {
    if (ModelElement::Impl* const holder = m_state->index.insert(element)) {
        if (holder->m_alive)
            reportException(messages::DuplicateElementId(boost::uuids::to_string(element->uuid())));
        // The dead holder stays the model's, findable again when this creation is undone.
        ModelElement::Impl* const old = m_state->index.replace(element);
        m_state->retired.emplace_back();
        m_state->retired.back().adopt(old);
    }
    recordCreated(element);
}

void Model::Impl::recordCreated(ModelElement::Impl* element) {
    if (m_state->levels.empty() || m_state->replaying)
        return;
    m_state->levels.back().entries.push_back({Log::Kind::Created, Held(element), nullptr, {}, {}, 0, {}});
}

void Model::Impl::recordDestroyed(ModelElement::Impl* element) {
    if (m_state->levels.empty() || m_state->replaying)
        return;
    m_state->levels.back().entries.push_back({Log::Kind::Destroyed, Held(element), nullptr, {}, {}, 0, {}});
}

void Model::Impl::recordContainer(ModelElement::Impl* element) {
    if (m_state->levels.empty() || m_state->replaying)
        return;
    Log& log = m_state->levels.back();
    if (!log.containerRecorded.insert(element).second)
        return;
    log.entries.push_back({Log::Kind::Container, Held(element), nullptr, element->m_container,
                           element->m_containmentFeature, element->m_containmentIndex, {}});
}

void Model::Impl::recordModifying(ModelElement::Impl* element, std::size_t index) {
    if (m_state->levels.empty() || m_state->replaying)
        return;
    Log& log = m_state->levels.back();
    auto& positions = log.records[element];
    for (std::size_t const position : positions)
        if (log.entries[position].record->isChanged(index))
            return;
    ModelElement::Impl::Storage* record = nullptr;
    if (positions.empty()) {
        std::shared_ptr<ModelElement::Impl::Storage> fresh(element->createStorage());
        log.entries.push_back({Log::Kind::Record, Held(element), fresh, {}, {}, 0, {}});
        positions.push_back(log.entries.size() - 1);
        record = fresh.get();
    } else {
        record = log.entries[positions.back()].record.get();
    }
    element->copyValue(record, index);
    record->setChanged(index);
}

// --- commit and rollback ------------------------------------------------------------------------------

void Model::Impl::commitLevel(std::size_t depth) {
    Log log = std::move(m_state->levels.back());
    m_state->levels.pop_back();
    if (depth > 1) {
        // The inner level's changes stay pending in the enclosing one.
        Log& outer = m_state->levels.back();
        std::size_t const offset = outer.entries.size();
        for (auto& entry : log.entries)
            outer.entries.push_back(std::move(entry));
        for (auto const& [element, positions] : log.records)
            for (std::size_t const position : positions)
                outer.records[element].push_back(offset + position);
        outer.containerRecorded.insert(log.containerRecorded.begin(), log.containerRecorded.end());
        return;
    }

    ChangeSet changes;
    std::unordered_set<ModelElement::Impl*> created;
    std::unordered_set<ModelElement::Impl*> destroyed;
    for (auto const& entry : log.entries) {
        ModelElement::Impl* const element = entry.element.get();
        if (entry.kind == Log::Kind::Created && element && created.insert(element).second && element->m_alive)
            changes.created.emplace_back(element);
    }
    for (auto const& entry : log.entries) {
        ModelElement::Impl* const element = entry.element.get();
        if (entry.kind == Log::Kind::Destroyed && element && !element->m_alive && !created.count(element) &&
            destroyed.insert(element).second)
            changes.destroyed.emplace_back(element);
    }
    ++m_state->replaying;
    for (auto& entry : log.entries) {
        ModelElement::Impl* const element = entry.element.get();
        if (entry.kind != Log::Kind::Record || !element || created.count(element) || destroyed.count(element) ||
            !element->m_alive)
            continue;
        try {
            entry.record->revertUnchanged(element);
        } catch (...) {
            --m_state->replaying;
            throw;
        }
        if (entry.record->anyChanged())
            changes.modified.push_back({ModelElement(element), entry.record});
    }
    --m_state->replaying;
    if (changes.created.empty() && changes.modified.empty() && changes.destroyed.empty())
        return;
    auto const listeners = m_state->listeners;
    for (auto const& [id, listener] : listeners)
        listener(changes);
}

void Model::Impl::rollbackLevel(std::size_t) {
    Log log = std::move(m_state->levels.back());
    m_state->levels.pop_back();
    ++m_state->replaying;
    for (auto it = log.entries.rbegin(); it != log.entries.rend(); ++it) {
        ModelElement::Impl* const element = it->element.get();
        if (!element && it->kind != Log::Kind::Undo)
            continue;
        try {
            switch (it->kind) {
            case Log::Kind::Record:
                element->copyStateFromStorage(it->record.get());
                break;
            case Log::Kind::Container:
                element->m_container = it->oldContainer;
                element->m_containmentFeature = it->oldFeature;
                element->m_containmentIndex = it->oldIndex;
                break;
            case Log::Kind::Created:
                element->m_alive = false;
                break;
            case Log::Kind::Destroyed:
                element->m_alive = true;
                break;
            case Log::Kind::Undo:
                it->undo();
                break;
            }
        } catch (...) {
            // A rollback runs from destructors and goes on with the other entries.
        }
    }
    // Elements whose creation was undone leave the model and let go of what they refer to.
    for (auto& entry : log.entries) {
        ModelElement::Impl* const element = entry.element.get();
        if (entry.kind != Log::Kind::Created || !element || element->m_alive)
            continue;
        try {
            element->basicDisassociateAll();
        } catch (...) {
        }
        element->m_container = ModelElement();
        element->m_containmentFeature = nullptr;
        if (m_state->index.find(element->uuid()) == element) {
            element->m_model = nullptr;
            ModelElement const keep(element);
            m_state->index.erase(element, true);
            // An element whose UUID the undone one had taken, and whose destruction was undone too,
            // is known under it again.
            auto const back = std::find_if(m_state->retired.begin(), m_state->retired.end(), [&](Held const& held) {
                return held.get()->uuid() == element->uuid() && held.get()->m_alive;
            });
            if (back != m_state->retired.end()) {
                m_state->index.insert(back->get());
                m_state->retired.erase(back);
            }
        }
    }
    --m_state->replaying;
}

void Model::Impl::forgetElement(ModelElement::Impl* element) noexcept {
    m_state->index.erase(element, false);
    for (auto& log : m_state->levels) {
        for (auto& entry : log.entries)
            if (entry.element.get() == element)
                entry.element.forget();
        log.records.erase(element);
        log.containerRecorded.erase(element);
    }
}

} // namespace velm
