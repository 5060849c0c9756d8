// The metamodel registry: its own model with the metaclasses and primitive types it bootstraps, the
// type registry with factories and names, root packages, property serializers, and the creation
// operations of metamodel packages. Registry changes made inside a transaction of the registry model
// are undone when that transaction rolls back.

#include "velm/meta/Registry.hpp"

#include <fl/i18n/convert.hpp>

#include "velm/Errors.hpp"
#include "velm/Model.hpp"

#include <boost/uuid/name_generator_sha1.hpp>
#include <boost/uuid/string_generator.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace velm::meta {

namespace detail {
Class const& bootstrapMetaClass(int kind);
void announceCreated(ModelElement::Impl* element);
} // namespace detail

namespace {

// The metaclass of each metamodel kind; the order is that of the positions used in Meta.cpp.
struct MetaClassSpec {
    char16_t const* name;
    char const* dottedName;
    bool isAbstract;
    int superclass; // position of the superclass; -1 for the root metaclass itself
};

// Must stay the position of the row whose superclass is -1: the constructor builds this kind first
// and then takes the others in rising order.
constexpr int KIND_ROOT = 12;
constexpr std::size_t KIND_COUNT = 13;

// Apart from the root, a row may only name a superclass at a lower position, because the
// constructor reads the superclass's handle from a slot it has already filled. Class, at 4, names
// 3 (StructuredType), which names 2 (Type), which names 0 (Element), which names the root at 12.
constexpr std::array<MetaClassSpec, KIND_COUNT> META_CLASSES{{
    {u"Element", "velm.meta.Element", true, KIND_ROOT},
    {u"Package", "velm.meta.Package", false, 0},
    {u"Type", "velm.meta.Type", true, 0},
    {u"StructuredType", "velm.meta.StructuredType", true, 2},
    {u"Class", "velm.meta.Class", false, 3},
    {u"PrimitiveType", "velm.meta.PrimitiveType", false, 2},
    {u"Enum", "velm.meta.Enum", false, 2},
    {u"EnumLiteral", "velm.meta.EnumLiteral", false, 0},
    {u"TypedElement", "velm.meta.TypedElement", true, 0},
    {u"Property", "velm.meta.Property", false, 8},
    {u"Operation", "velm.meta.Operation", false, 8},
    {u"Argument", "velm.meta.Argument", false, 8},
    {u"ModelElement", "velm.ModelElement", true, -1},
}};

// Each name is both the key in the primitive type map and part of the type's identity: u"Real"
// gets the UUID derived from "primitive.Real". Renaming one therefore changes its UUID too.
constexpr std::array<char16_t const*, 6> PRIMITIVE_TYPES{u"String", u"UInteger64", u"UnlimitedNatural",
                                                         u"Real",   u"Integer",    u"Boolean"};

// What the registry bootstraps; it lives, like the registry, to the end of the process.
struct BootstrapTable {
    std::array<Class, KIND_COUNT> metaClasses;
    Package velmPackage;
    Package metaPackage;
};

// Set before the table is filled, so that bootstrapMetaClass can already serve the finished slots
// while the constructor is creating further elements. A slot not yet reached holds a null handle.
BootstrapTable* g_bootstrap = nullptr;
// The registry under construction on this thread: lookups made while it bootstraps reach it
// without waiting on the one-time initialisation that is running them.
thread_local MetaRegistry* t_constructing = nullptr;

std::atomic<std::uint64_t> g_primitiveTypeLookups{0};

// Stable identities for the bootstrapped elements, the same in every process.
boost::uuids::uuid bootstrapUuid(std::string const& name) {
    // The UUID is a SHA-1 hash of this namespace and the prefixed name, so a change to the
    // namespace, the prefix or a name gives the bootstrapped elements new identities.
    static boost::uuids::uuid const space =
        boost::uuids::string_generator()("6f1f0c4e-2b8d-5a7e-9c35-d04b7e61a9f2");
    return boost::uuids::name_generator_sha1(space)("velm:registry/" + name);
}

// Turns the parser's exception for malformed text into the library's own report. The creation
// operations call it before they take the registry's mutex, so bad text is refused before the
// model is involved.
boost::uuids::uuid parseUuid(std::string const& text) {
    try {
        return boost::uuids::string_generator()(text);
    } catch (std::exception const&) {
        reportException(messages::InvalidValue());
    }
}

// UTF-16 to UTF-8; a text that is not valid UTF-16 names no type and becomes an empty name.
std::string toUtf8(std::u16string const& text) {
    // The empty fallback matches nothing in getType, since reindex leaves empty dotted names out
    // of the index.
    try {
        return fl::i18n::ustring_to_utf8(text);
    } catch (fl::i18n::conversion_error const&) {
        return std::string();
    }
}

// Registers `undo` with the open transaction of `model`, if any.
void undoOnRollback(Model const& model, std::function<void()> undo) {
    // The undo runs at rollback, when the lock of the call that registered it is no longer held,
    // which is why the functions passed here take their mutex themselves.
    if (model)
        model->onRollback(std::move(undo));
}

} // namespace

// --- the registry -------------------------------------------------------------------------------

struct MetaRegistry::State {
    // An entry may be half filled: the names are empty until registerTypeNames sets them, and the
    // factories are null if the type was registered by its names alone.
    struct TypeEntry {
        Type type;
        CollectionFactory collectionFactory = nullptr;
        BuilderFactory builderFactory = nullptr;
        std::string scopedName;
        std::string dottedName;
        std::string thirdName;
    };

    // getType consults this map before `types`, so a primitive type hides a registered type whose
    // dotted name is the same.
    std::map<std::u16string, PrimitiveType> primitiveTypes;
    std::vector<TypeEntry> types; // in registration order
    // These three indexes hold positions in `types`, not pointers, so growth of the vector does
    // not break them, but entries that are inserted, replaced or renamed do. Each such change must
    // be followed by reindex before the next lookup.
    std::unordered_map<ModelElement::Impl const*, std::size_t> byImpl;
    std::unordered_map<std::string, std::size_t> byScopedName;
    std::unordered_map<std::string, std::size_t> byDottedName;
    // Keyed by the package's URI. Changes here leave `revision` alone, because no lookup of a type
    // by name reads this map.
    std::map<std::u16string, Package> rootPackages;
    // Counts the changes of `types` and `primitiveTypes`, the tables that lookups by name read.
    std::uint64_t revision = 0;

    // Compares by identity, not by name. The result points into `types`, so callers must copy what
    // they need from it before they release the mutex.
    TypeEntry const* find(Type const& type) const {
        auto const found = byImpl.find(type.elementImpl());
        return found == byImpl.end() ? nullptr : &types[found->second];
    }

    // After a change of `types`: a name registered by several types leads to the latest of them.
    void reindex() {
        // Counts up even when an undo restores an older table: if registering a new type takes it
        // from 5 to 6, the rollback makes it 7, not 5. A stamp taken in between therefore cannot
        // pass for a current one.
        ++revision;
        byImpl.clear();
        byScopedName.clear();
        byDottedName.clear();
        for (std::size_t i = 0; i < types.size(); ++i) {
            byImpl[types[i].type.elementImpl()] = i;
            if (!types[i].scopedName.empty())
                byScopedName[types[i].scopedName] = i;
            if (!types[i].dottedName.empty())
                byDottedName[types[i].dottedName] = i;
        }
    }

    // The type registered under `name`. A type that is no longer alive in the registry model (its
    // package was destroyed) gives way to the latest live one registered under the same name.
    Type typeAt(std::unordered_map<std::string, std::size_t> const& index, std::string TypeEntry::*field,
                std::string const& name) const {
        // `field` must be the member that `index` was built from, because the fallback search
        // below compares that member itself instead of using the index.
        auto const found = index.find(name);
        if (found == index.end())
            return Type();
        if (types[found->second].type.element())
            return types[found->second].type;
        // The indexed entry is the latest with this name, so only earlier ones can replace it.
        // With the names x, y, x and the last type destroyed, the index gives 2; the loop skips 1
        // for its name and returns the type at 0 if it is alive. Starting from position 0 it
        // checks nothing.
        for (std::size_t i = found->second; i-- > 0;) {
            if (types[i].*field == name && types[i].type.element())
                return types[i].type;
        }
        return Type();
    }
};

MetaRegistry& MetaRegistry::getInstance() {
    // Without this branch, a lookup made by the constructor would enter the initialisation of the
    // static below a second time on the same thread, which the language leaves undefined. On other
    // threads the pointer is null, so they wait there until the constructor is done.
    if (t_constructing != nullptr)
        return *t_constructing;
    // Never destroyed: handles to metamodel elements live in statics of every library, and their
    // releases at exit must still find the registry's model.
    static MetaRegistry* const instance = new MetaRegistry();
    return *instance;
}

// Bootstraps in a fixed order: the packages, the metaclasses that are put into them, then the
// primitive types, all while the model is thawed. Only when everything exists are the handles
// pinned, the model frozen and the table left to g_bootstrap.
MetaRegistry::MetaRegistry()
    : m_model(Model::create(u"velm:registry"))
    , m_state(std::make_unique<State>()) {
    // Metamodel elements are read, and their handles copied, from any thread.
    m_model->shareElementCounts();
    // Clears the pointer on every way out, including an exception. Otherwise a failed construction
    // would leave getInstance returning a destroyed registry on this thread instead of trying the
    // initialisation again.
    struct ConstructingScope {
        explicit ConstructingScope(MetaRegistry* registry) { t_constructing = registry; }
        ~ConstructingScope() { t_constructing = nullptr; }
        ConstructingScope(ConstructingScope const&) = delete;
        ConstructingScope& operator=(ConstructingScope const&) = delete;
    } const scope(this);

    auto table = std::make_unique<BootstrapTable>();
    g_bootstrap = table.get();
    try {
        // Lasts to the end of the try block, so that all elements are created and linked under it.
        Model::Thawer const thaw = m_model->freezer().thaw();

        table->velmPackage = Package(new PackageImpl(m_model, bootstrapUuid("velm"), u"velm", u"velm:/velm"));
        // Here as below, an element is announced before it is linked to a parent package, an
        // owning package or a superclass.
        table->velmPackage->notifyCreated();
        table->metaPackage =
            Package(new PackageImpl(m_model, bootstrapUuid("velm.meta"), u"meta", u"velm:/velm/meta"));
        table->metaPackage->notifyCreated();
        table->metaPackage->setParentPackage(table->velmPackage);

        // The root metaclass first, since every other metaclass descends from it.
        std::array<std::size_t, KIND_COUNT> order{};
        order[0] = static_cast<std::size_t>(KIND_ROOT);
        // Shifts the other kinds by one place, so the order becomes 12, 0, 1 and so on up to 11.
        // This relies on the root being the last kind.
        for (std::size_t i = 1; i < KIND_COUNT; ++i)
            order[i] = i - 1;
        for (std::size_t const kind : order) {
            MetaClassSpec const& spec = META_CLASSES[kind];
            Class cls(new ClassImpl(m_model, bootstrapUuid(spec.dottedName), spec.name, spec.dottedName,
                                    spec.isAbstract));
            cls->notifyCreated();
            // Only the root has a negative superclass, so it alone goes into the outer package, in
            // line with its dotted name velm.ModelElement; the other twelve go into the meta
            // package.
            cls->setOwningPackage(spec.superclass < 0 ? table->velmPackage : table->metaPackage);
            if (spec.superclass >= 0)
                cls->setSuperclass(table->metaClasses[static_cast<std::size_t>(spec.superclass)]);
            // Filling the slot makes the metaclass available to the rows that name it as
            // superclass and to bootstrapMetaClass. The local handle is moved from and must not be
            // used afterwards.
            table->metaClasses[kind] = std::move(cls);
        }

        for (char16_t const* name : PRIMITIVE_TYPES) {
            PrimitiveType type(new PrimitiveTypeImpl(m_model, bootstrapUuid("primitive." + toUtf8(name)),
                                                     std::u16string(name)));
            type->notifyCreated();
            // Entered directly instead of through registerPrimitiveType: this is part of the
            // registry's initial state, so it needs no undo, and `revision` stays at 0.
            m_state->primitiveTypes.emplace(name, std::move(type));
        }
    } catch (...) {
        // The unique_ptr frees the table as the exception leaves the constructor, so the global
        // must not go on pointing to it.
        g_bootstrap = nullptr;
        throw;
    }
    // The registry lives as long as the process: its metaclasses and primitive types are pinned, so
    // that copying their handles, as every value does, writes no shared count.
    for (Class const& cls : table->metaClasses)
        cls.elementImpl()->pin();
    for (auto const& [name, type] : m_state->primitiveTypes)
        type.elementImpl()->pin();
    // From here on createInRegistry refuses to create elements until the model is thawed again.
    m_model->freezer().freeze();
    // Gives up ownership without freeing: g_bootstrap is now what refers to the table, and
    // references handed out by bootstrapMetaClass stay valid.
    table.release();
}

// The handle is copied under the lock, so replacing or removing the entry later does not change
// what the caller holds. An unknown name gives a null handle.
PrimitiveType MetaRegistry::getPrimitiveType(std::u16string const& name) const {
    std::lock_guard const lock(m_mutex);
    auto const found = m_state->primitiveTypes.find(name);
    return found == m_state->primitiveTypes.end() ? PrimitiveType() : found->second;
}

// Lets a caller that keeps the result of a lookup by name tell whether it may be out of date. The
// revision alone would not do: destroying a type changes what typeAt returns without changing the
// tables, so the state of the freezer is recorded beside it.
MetaRegistry::LookupStamp MetaRegistry::lookupStamp() const {
    std::lock_guard const lock(m_mutex);
    LookupStamp stamp;
    stamp.types = m_state->revision;
    stamp.openings = m_model->freezer().openings();
    // False while the model is thawed or in a transaction, since a result obtained then can still
    // be overtaken by further changes or by a rollback.
    stamp.stable = m_model->freezer().isFrozen() && !m_model->isInTransaction();
    return stamp;
}

// Primitive types go by their plain name, such as u"Real", and other types by their dotted name.
// The bootstrapped metaclasses are not entered in `types` by the constructor, so
// u"velm.meta.Class" is found only once that type has been registered with its names.
Type MetaRegistry::getType(std::u16string const& name) const {
    std::lock_guard const lock(m_mutex);
    if (auto const found = m_state->primitiveTypes.find(name); found != m_state->primitiveTypes.end())
        return found->second;
    return m_state->typeAt(m_state->byDottedName, &State::TypeEntry::dottedName, toUtf8(name));
}

void MetaRegistry::registerType(Type const& type, CollectionFactory collectionFactory,
                                BuilderFactory builderFactory) {
    if (!type)
        reportException(messages::InvalidValue());
    std::lock_guard const lock(m_mutex);
    State& state = *m_state;
    // The undo puts back the whole table, not just this entry. Each copy shows the table right
    // before its own change, so several changes in one transaction are fully undone only when the
    // newest is undone first.
    std::vector<State::TypeEntry> previous = state.types;
    if (auto const found = state.byImpl.find(type.elementImpl()); found != state.byImpl.end()) {
        // Registering a type again replaces its factories but keeps its position and names. The
        // indexes therefore remain right, and neither reindex nor a new revision is needed.
        state.types[found->second].collectionFactory = collectionFactory;
        state.types[found->second].builderFactory = builderFactory;
    } else {
        state.types.push_back(State::TypeEntry{type, collectionFactory, builderFactory, {}, {}, {}});
        state.reindex();
    }
    undoOnRollback(m_model, [this, previous = std::move(previous)]() {
        std::lock_guard const relock(m_mutex);
        m_state->types = previous;
        m_state->reindex();
    });
}

void MetaRegistry::registerTypeNames(Type const& type, std::string const& scopedName,
                                     std::string const& dottedName, std::string const& thirdName) {
    if (!type)
        reportException(messages::InvalidValue());
    std::lock_guard const lock(m_mutex);
    State& state = *m_state;
    std::vector<State::TypeEntry> previous = state.types;
    auto found = state.byImpl.find(type.elementImpl());
    if (found == state.byImpl.end()) {
        // Names for a type without factories: it becomes registered without them.
        state.types.push_back(State::TypeEntry{type, nullptr, nullptr, {}, {}, {}});
        state.reindex();
        // reindex has cleared and refilled the map, so the earlier iterator cannot be used; the
        // search now finds the entry just added.
        found = state.byImpl.find(type.elementImpl());
    }
    State::TypeEntry& entry = state.types[found->second];
    entry.scopedName = scopedName;
    entry.dottedName = dottedName;
    // Returned by getTypeNames but not indexed, so no lookup finds a type by it.
    entry.thirdName = thirdName;
    // Needed even after the reindex above, which saw the new entry with empty names. It also drops
    // the names the type had before, since all three are overwritten. A type that was not yet
    // registered thus raises the revision by two.
    state.reindex();
    undoOnRollback(m_model, [this, previous = std::move(previous)]() {
        std::lock_guard const relock(m_mutex);
        m_state->types = previous;
        m_state->reindex();
    });
}

// Null means either that the type is not registered or that it was registered without this
// factory; the result does not tell the two apart.
CollectionFactory MetaRegistry::getCollectionFactory(Type const& type) const {
    std::lock_guard const lock(m_mutex);
    State::TypeEntry const* entry = m_state->find(type);
    return entry == nullptr ? nullptr : entry->collectionFactory;
}

BuilderFactory MetaRegistry::getBuilderFactory(Type const& type) const {
    std::lock_guard const lock(m_mutex);
    State::TypeEntry const* entry = m_state->find(type);
    return entry == nullptr ? nullptr : entry->builderFactory;
}

std::vector<Type> MetaRegistry::getRegisteredTypes() const {
    std::lock_guard const lock(m_mutex);
    std::vector<Type> result;
    result.reserve(m_state->types.size());
    // Types that are no longer alive (their package was destroyed) are left out.
    for (State::TypeEntry const& entry : m_state->types)
        if (entry.type.element())
            result.push_back(entry.type);
    return result;
}

// The result has three strings in a fixed order, scoped, dotted and third, even for an
// unregistered type, for which all are empty. Callers can thus index it without checking its size.
std::vector<std::string> MetaRegistry::getTypeNames(Type const& type) const {
    std::lock_guard const lock(m_mutex);
    State::TypeEntry const* entry = m_state->find(type);
    if (entry == nullptr)
        return {std::string(), std::string(), std::string()};
    return {entry->scopedName, entry->dottedName, entry->thirdName};
}

Type MetaRegistry::getTypeByScopedName(std::string const& name) const {
    std::lock_guard const lock(m_mutex);
    return m_state->typeAt(m_state->byScopedName, &State::TypeEntry::scopedName, name);
}

// Unlike getType, this does not look at the primitive types: "Boolean" is found only if a type was
// registered with that dotted name.
Type MetaRegistry::getTypeByDottedName(std::string const& name) const {
    std::lock_guard const lock(m_mutex);
    return m_state->typeAt(m_state->byDottedName, &State::TypeEntry::dottedName, name);
}

void MetaRegistry::registerPrimitiveType(PrimitiveType const& type) {
    if (!type)
        reportException(messages::InvalidValue());
    std::lock_guard const lock(m_mutex);
    std::u16string name = type->getName();
    auto& types = m_state->primitiveTypes;
    // Stays empty when the name is new, and the undo then erases the entry. Otherwise it keeps the
    // replaced type, which the undo puts back under the same name.
    std::optional<PrimitiveType> previous;
    if (auto const found = types.find(name); found != types.end())
        previous = found->second;
    types.insert_or_assign(name, type);
    ++m_state->revision;
    undoOnRollback(m_model, [this, name = std::move(name), previous = std::move(previous)]() {
        std::lock_guard const relock(m_mutex);
        if (previous)
            m_state->primitiveTypes.insert_or_assign(name, *previous);
        else
            m_state->primitiveTypes.erase(name);
        ++m_state->revision;
    });
}

PrimitiveType MetaRegistry::unregisterPrimitiveType(std::u16string const& name) {
    std::lock_guard const lock(m_mutex);
    auto& types = m_state->primitiveTypes;
    auto const found = types.find(name);
    if (found == types.end())
        return PrimitiveType();
    // Taken out before the erase destroys the entry. The undo holds its own copy of the handle, so
    // it can put the same type back whatever the caller does with the returned one.
    PrimitiveType removed = std::move(found->second);
    types.erase(found);
    ++m_state->revision;
    undoOnRollback(m_model, [this, name, removed]() {
        std::lock_guard const relock(m_mutex);
        m_state->primitiveTypes.insert_or_assign(name, removed);
        ++m_state->revision;
    });
    return removed;
}

void MetaRegistry::registerRootPackage(Package const& package) {
    if (!package)
        reportException(messages::InvalidValue());
    std::lock_guard const lock(m_mutex);
    // The URI is the key, so a second package with the same URI replaces the first, and a rollback
    // brings the first one back.
    std::u16string key = package->getUri();
    auto& packages = m_state->rootPackages;
    std::optional<Package> previous;
    if (auto const found = packages.find(key); found != packages.end())
        previous = found->second;
    packages.insert_or_assign(key, package);
    undoOnRollback(m_model, [this, key = std::move(key), previous = std::move(previous)]() {
        std::lock_guard const relock(m_mutex);
        if (previous)
            m_state->rootPackages.insert_or_assign(key, *previous);
        else
            m_state->rootPackages.erase(key);
    });
}

void MetaRegistry::unregisterRootPackage(std::u16string const& key) {
    std::lock_guard const lock(m_mutex);
    auto& packages = m_state->rootPackages;
    auto const found = packages.find(key);
    // An unknown key is ignored without a report, and no undo is registered because nothing
    // changed.
    if (found == packages.end())
        return;
    Package removed = std::move(found->second);
    packages.erase(found);
    undoOnRollback(m_model, [this, key, removed]() {
        std::lock_guard const relock(m_mutex);
        m_state->rootPackages.insert_or_assign(key, removed);
    });
}

Package MetaRegistry::getRootPackage(std::u16string const& key) const {
    std::lock_guard const lock(m_mutex);
    auto const found = m_state->rootPackages.find(key);
    return found == m_state->rootPackages.end() ? Package() : found->second;
}

// The packages come in the order of their URIs, because the map is sorted by key, not in the order
// of registration.
std::vector<Package> MetaRegistry::getRootPackages() const {
    std::lock_guard const lock(m_mutex);
    std::vector<Package> result;
    result.reserve(m_state->rootPackages.size());
    for (auto const& [key, package] : m_state->rootPackages)
        result.push_back(package);
    return result;
}

namespace detail {
Class const& bootstrapMetaClass(int kind) {
    // Called for its effect: it runs the constructor, and so fills the table, if that has not
    // happened yet. On the constructing thread it returns at once, and the table may still be
    // partly empty.
    MetaRegistry::getInstance();
    static Class const none;
    // Valid kinds are 0 to 12; -1 or 13 gives the null handle. The null check covers a table that
    // has not been set.
    if (g_bootstrap == nullptr || kind < 0 || static_cast<std::size_t>(kind) >= KIND_COUNT)
        return none;
    return g_bootstrap->metaClasses[static_cast<std::size_t>(kind)];
}
} // namespace detail

// --- property serializers -----------------------------------------------------------------------

PropertySerializer::~PropertySerializer() = default;

// `entries` finds one serializer by type and key, while `keys` lists the keys of each type, so a
// new key must be added to both and removed from both. The pointers in `entries` only borrow;
// `owned` holds the objects.
struct PropertySerializerRegistry::State {
    struct Entry {
        Type type; // held so that the type's address is not reused while it is a key
        PropertySerializer* serializer;
    };
    using Key = std::pair<ModelElement::Impl const*, std::string>;

    std::mutex mutex;
    std::map<Key, Entry> entries;
    std::map<ModelElement::Impl const*, std::vector<std::string>> keys; // in registration order
    // Every serializer ever handed over. One that is replaced or rolled back stays here, so that a
    // pointer that a caller obtained earlier never dangles.
    std::vector<std::unique_ptr<PropertySerializer>> owned;
};

PropertySerializerRegistry& PropertySerializerRegistry::getInstance() {
    static PropertySerializerRegistry* const instance = new PropertySerializerRegistry();
    return *instance;
}

PropertySerializerRegistry::PropertySerializerRegistry()
    : m_state(std::make_unique<State>()) {}

void PropertySerializerRegistry::registerPropertySerializer(Type const& type,
                                                            std::unique_ptr<PropertySerializer> serializer,
                                                            std::string const& key) {
    if (!type || !serializer)
        reportException(messages::InvalidValue());
    // The registry's mutex first, as every caller that builds a metamodel takes it; then this one's.
    MetaRegistry& registry = MetaRegistry::getInstance();
    std::lock_guard const registryLock(registry.mutex());
    Model const& model = registry.getModel();
    State& state = *m_state;
    std::lock_guard const lock(state.mutex);
    ModelElement::Impl const* const impl = type.elementImpl();
    State::Key entryKey{impl, key};
    // Read before the next line moves the serializer away and leaves the unique_ptr null.
    PropertySerializer* const added = serializer.get();
    state.owned.push_back(std::move(serializer));

    std::optional<State::Entry> previous;
    if (auto const found = state.entries.find(entryKey); found != state.entries.end()) {
        previous = found->second;
        // The key is already listed and keeps its place: after "a", "b" and again "a", getKeys
        // still returns "a", "b".
        found->second.serializer = added;
    } else {
        state.entries.emplace(entryKey, State::Entry{type, added});
        state.keys[impl].push_back(key);
    }
    // The undo may hold `state` by reference because getInstance never destroys this registry. The
    // replaced serializer's pointer is still good as well, since `owned` keeps it.
    undoOnRollback(model, [&state, entryKey, previous]() {
        std::lock_guard const relock(state.mutex);
        if (previous) {
            state.entries.insert_or_assign(entryKey, *previous);
            return;
        }
        state.entries.erase(entryKey);
        auto const keys = state.keys.find(entryKey.first);
        if (keys != state.keys.end()) {
            auto& list = keys->second;
            list.erase(std::remove(list.begin(), list.end(), entryKey.second), list.end());
            // Erasing the entry has released its hold on the type, so an empty list must not stay
            // behind under an address that another type could later get.
            if (list.empty())
                state.keys.erase(keys);
        }
    });
}

// The registry keeps ownership, so the caller must not delete the result. An unknown type or key
// gives null.
PropertySerializer* PropertySerializerRegistry::getPropertySerializer(Type const& type,
                                                                      std::string const& key) const {
    std::lock_guard const lock(m_state->mutex);
    auto const found = m_state->entries.find(State::Key{type.elementImpl(), key});
    return found == m_state->entries.end() ? nullptr : found->second.serializer;
}

std::vector<std::string> PropertySerializerRegistry::getKeys(Type const& type) const {
    std::lock_guard const lock(m_state->mutex);
    auto const found = m_state->keys.find(type.elementImpl());
    return found == m_state->keys.end() ? std::vector<std::string>() : found->second;
}

// --- creation operations of metamodel packages --------------------------------------------------

namespace {

// Runs `make` on the registry's model under its mutex: the model must be thawed. The new element is
// announced, and its links are cut should its creation roll back.
template <class Handle, class Make>
Handle createInRegistry(Make&& make) {
    MetaRegistry& registry = MetaRegistry::getInstance();
    std::lock_guard const lock(registry.mutex());
    Model const& model = registry.getModel();
    // Checked before `make` runs, so that a frozen model is refused before there is an element to
    // clean up.
    model->checkNotFrozen();
    // The handle takes the raw pointer from `make` at once, so the element is already held when it
    // is announced.
    Handle handle(make(model));
    detail::announceCreated(handle.get());
    return handle;
}

} // namespace

Package AbstractMetaPackage::createPackage(std::u16string const& name, std::u16string const& uri) {
    return createInRegistry<Package>(
        [&](Model const& model) { return new PackageImpl(model, boost::uuids::uuid(), name, uri); });
}

Class AbstractMetaPackage::createClass(std::u16string const& name, std::string const& dottedName,
                                       bool isAbstract, std::string const& uuid) {
    boost::uuids::uuid const id = parseUuid(uuid);
    return createInRegistry<Class>(
        [&](Model const& model) { return new ClassImpl(model, id, name, dottedName, isAbstract); });
}

// Exactly one of the three kinds must be given: 3, which combines the first two flags, is refused
// before the UUID is parsed.
Property AbstractMetaPackage::createProperty(std::u16string const& name, ValueFlags kind, bool containment,
                                             std::string const& uuid) {
    // Single-valued, ordered many-valued or unordered many-valued.
    if (kind != 1 && kind != 2 && kind != 4)
        reportException(messages::InvalidValue());
    boost::uuids::uuid const id = parseUuid(uuid);
    return createInRegistry<Property>(
        [&](Model const& model) { return new PropertyImpl(model, id, name, kind, containment); });
}

Operation AbstractMetaPackage::createOperation(std::u16string const& name, boost::uuids::uuid const& uuid) {
    return createInRegistry<Operation>(
        [&](Model const& model) { return new OperationImpl(model, uuid, name); });
}

Argument AbstractMetaPackage::createArgument(std::u16string const& name, boost::uuids::uuid const& uuid) {
    return createInRegistry<Argument>(
        [&](Model const& model) { return new ArgumentImpl(model, uuid, name); });
}

Enum AbstractMetaPackage::createEnum(std::u16string const& name, std::string const& uuid) {
    boost::uuids::uuid const id = parseUuid(uuid);
    return createInRegistry<Enum>([&](Model const& model) { return new EnumImpl(model, id, name); });
}

EnumLiteral AbstractMetaPackage::createEnumLiteral(std::u16string const& name, std::int32_t value,
                                                   std::string const& uuid) {
    boost::uuids::uuid const id = parseUuid(uuid);
    return createInRegistry<EnumLiteral>(
        [&](Model const& model) { return new EnumLiteralImpl(model, id, name, value); });
}

void AbstractMetaPackage::setPropertyIndex(Property const& property, std::size_t index) {
    if (!property)
        reportException(messages::InvalidValue());
    property->setIndex(index);
}

// The operation takes over the invoker. Only the operation is checked here, so a null invoker is
// passed on as it is.
void AbstractMetaPackage::setInvoker(Operation const& operation,
                                     std::unique_ptr<AbstractMethodInvoker> invoker) {
    if (!operation)
        reportException(messages::InvalidValue());
    operation->setInvoker(std::move(invoker));
}

// Forwards to the registry, which does the null check, the locking and the undo.
void AbstractMetaPackage::registerRootPackage(Package const& package) {
    MetaRegistry::getInstance().registerRootPackage(package);
}

void AbstractMetaPackage::unregisterRootPackage(std::u16string const& key) {
    MetaRegistry::getInstance().unregisterRootPackage(key);
}

// --- standard types and hooks -------------------------------------------------------------------

PrimitiveType StandardTypes::stringMeta;
// Like stringMeta, these start as null handles and look nothing up, so their static initialisation
// does not set off the bootstrap.
PrimitiveType StandardTypes::uinteger64Meta;
PrimitiveType StandardTypes::unlimitedNaturalMeta;
PrimitiveType StandardTypes::realMeta;
PrimitiveType StandardTypes::integerMeta;

namespace internal {
PrimitiveType getPrimitiveTypeFromMetaRegistry(char16_t const* name) {
    // Counts before the null check, so a call with a null name adds one too. Relaxed order is
    // enough because no other data is published through the counter.
    g_primitiveTypeLookups.fetch_add(1, std::memory_order_relaxed);
    // A std::u16string cannot be made from a null pointer, so this case is answered here, without
    // starting the registry.
    if (name == nullptr)
        return PrimitiveType();
    return MetaRegistry::getInstance().getPrimitiveType(std::u16string(name));
}
} // namespace internal

namespace hooks {
// The difference between two readings is the number of calls to getPrimitiveTypeFromMetaRegistry
// between them; direct calls to getPrimitiveType are not counted.
std::uint64_t primitiveTypeLookups() noexcept {
    return g_primitiveTypeLookups.load(std::memory_order_relaxed);
}
} // namespace hooks

} // namespace velm::meta
