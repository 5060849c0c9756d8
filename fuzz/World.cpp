/*
 * Turns fuzz input into model elements, metamodel entries, values and transaction steps. Each
 * choice is drawn from the one provider the World refers to, so adding, dropping or reordering a
 * draw changes what an existing input does. create() fills the pool that element() draws from, and
 * values, proxies and destructions go through element() in turn. The Catalog, built once per
 * process, supplies the classes to create and the fallbacks when an element offers nothing to
 * pick.
 */
#include "fuzz/World.hpp"

#include <velm/meta/Registry.hpp>

#include <limits>
#include <mutex>

namespace fuzzing {

namespace {

namespace tables = sdl::metamodel;

// The cast is checked at run time: an element of another kind gives an H built from a null
// pointer.
template <class H>
H as(velm::meta::Element const& handle) {
    return H(dynamic_cast<typename H::Impl*>(handle.elementImpl()));
}

// Skips empty and already known types, so a type used by many properties is no likelier to be
// picked than one used once.
void addType(std::vector<velm::meta::Type>& types, velm::meta::Type const& type) {
    if (!type)
        return;
    for (velm::meta::Type const& known : types)
        if (known == type)
            return;
    types.push_back(type);
}

// Text from the input as UTF-16 code units, unpaired surrogates and nulls included.
std::u16string text(FuzzedDataProvider& input) {
    std::string const bytes = input.ConsumeRandomLengthString(24);
    std::u16string result;
    // Low byte first: 0x41 0x00 gives U+0041, and 0x00 0xD8 gives the lone surrogate 0xD800. An
    // odd last byte is dropped, so 24 bytes make at most 12 units. The unsigned casts keep a byte
    // such as 0x80 from sign-extending over the high half.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        result.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                               (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return result;
}

constexpr std::size_t poolLimit = 12;
constexpr std::size_t depthLimit = 4;

} // namespace

Catalog const& Catalog::get() {
    static Catalog const catalog = [] {
        auto const& package = *sdl::MetaPackageSequencediagram_lang_syntax::getInstance();
        Catalog made;
        for (auto const& row : tables::classes) {
            auto const c = as<velm::meta::Class>(package.element(row.position));
            // create() instantiates what is in `classes`, so abstract ones stay out; they still
            // count as types, since a property may be declared with one.
            if (!row.isAbstract)
                made.classes.push_back(c);
            addType(made.types, c);
        }
        for (auto const& row : tables::properties) {
            auto const p = as<velm::meta::Property>(package.element(row.position));
            made.properties.push_back(p);
            addType(made.types, p->getType());
        }
        for (auto const& row : tables::operations) {
            auto const o = as<velm::meta::Operation>(package.element(row.position));
            made.operations.push_back(o);
            for (auto const& argument : o->getArguments())
                addType(made.types, argument->getType());
        }
        return made;
    }();
    return catalog;
}

// The provider is kept by reference and must outlive the World.
World::World(FuzzedDataProvider& input)
    : m_input(input)
    , m_models{velm::Model::create(), velm::Model::create(u"second")} {}

// The explicit loop is needed because a vector's own destructor promises no order for its
// elements.
World::~World() {
    // Open levels roll back innermost first, before the pool and the models go.
    while (!m_open.empty())
        m_open.pop_back();
}

// An empty pool creates without drawing. Otherwise a pool below its limit grows one time in eight,
// and one remaining draw in sixteen gives an empty handle, so callers must test the result. Once
// the input is used up, ranged draws return their minimum: a pool with room keeps growing, a full
// one yields empty handles.
velm::ModelElement World::element() {
    if (m_pool.empty() || (m_pool.size() < poolLimit && m_input.ConsumeIntegralInRange(0, 7) == 0))
        return create();
    if (m_input.ConsumeIntegralInRange(0, 15) == 0)
        return velm::ModelElement();
    return pick(m_pool);
}

velm::ModelElement World::create() {
    velm::meta::Class const& c = pick(Catalog::get().classes);
    velm::Model const& model = m_models[m_input.ConsumeIntegralInRange(0, 7) == 0 ? 1 : 0];
    auto const factory = velm::meta::MetaRegistry::getInstance().getBuilderFactory(c);
    velm::ModelElement const made = factory(model)->create({});
    // A full pool has a random entry overwritten; only the handle is replaced, the older element
    // is not destroyed here.
    if (m_pool.size() < poolLimit)
        m_pool.push_back(made);
    else
        m_pool[m_input.ConsumeIntegralInRange<std::size_t>(0, m_pool.size() - 1)] = made;
    return made;
}

velm::meta::Property World::propertyOf(velm::ModelElement const& element) {
    if (element && m_input.ConsumeIntegralInRange(0, 7) != 0) {
        std::vector<velm::meta::Property> const all = element->getMetaClass()->getAllProperties();
        // pick() computes size() - 1, which would wrap on an empty vector.
        if (!all.empty())
            return pick(all);
    }
    return pick(Catalog::get().properties);
}

velm::meta::Operation World::operationOf(velm::ModelElement const& element) {
    if (element && m_input.ConsumeIntegralInRange(0, 3) != 0) {
        std::vector<velm::meta::Operation> own;
        // Collects owned operations from the element's class upwards, ending at the empty handle
        // past the root.
        for (velm::meta::Class c = element->getMetaClass(); c; c = c->getSuperclass())
            own.insert(own.end(), c->getOwnedOperations().begin(), c->getOwnedOperations().end());
        if (!own.empty())
            return pick(own);
    }
    return pick(Catalog::get().operations);
}

velm::Value World::value(velm::meta::Type const& type) {
    switch (m_input.ConsumeIntegralInRange(0, 9)) {
    case 0:
        return valueOfType(pick(Catalog::get().types));
    case 1:
        return sdl::boxes::makeEmptyOptionalValue(type);
    case 2: {
        // What an element holds now, collections included.
        velm::ModelElement const from = element();
        if (!from)
            return velm::Value();
        return from->getPropertyValue(propertyOf(from), Tag::FULL_ACCESS);
    }
    // Seven draws in ten (3 to 9) land here and honour the requested type.
    default:
        return valueOfType(type);
    }
}

velm::Value World::valueOfType(velm::meta::Type const& type) {
    namespace b = sdl::boxes;
    if (!type)
        return velm::Value();
    // The element is drawn without regard to which class `type` names, and may be empty.
    if (b::isClassType(type))
        return velm::Value::createElementValue(velm::meta::Property(), element());
    if (b::isStandardType(type, b::Standard::String))
        return velm::Value(type, text(m_input), 1);
    if (b::isStandardType(type, b::Standard::UnlimitedNatural))
        return velm::Value(type, m_input.ConsumeIntegral<unsigned int>(), 1);
    if (b::isStandardType(type, b::Standard::Real))
        return velm::Value(type, m_input.ConsumeFloatingPoint<double>(), 1);
    // UInteger64 and the enumerations box an unsigned long; an enumeration's may be out of range.
    if (m_input.ConsumeBool())
        return velm::Value(
            type, static_cast<unsigned long>(m_input.ConsumeIntegralInRange<std::int64_t>(-2, 8)), 1);
    // Whatever matched no test above is boxed as an unsigned long, so a type with another payload
    // needs its own test before this point. In the small range above, -2 wraps to the second
    // largest unsigned long.
    return velm::Value(type, m_input.ConsumeIntegral<unsigned long>(), 1);
}

Tag const& World::tag() {
    switch (m_input.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return Tag::FULL_ACCESS;
    case 1:
        return Tag::IN_MEMORY_ONLY;
    case 2:
        return Tag::NO_PROXY_RESOLVE;
    default:
        return Tag::PUBLIC_ACCESS;
    }
}

void World::transaction() {
    switch (m_input.ConsumeIntegralInRange(0, 2)) {
    case 0:
        // At four open levels the request is ignored and the bool is not drawn.
        if (m_open.size() < depthLimit)
            m_open.push_back(m_models[0]->beginTransaction(m_input.ConsumeBool()));
        return;
    case 1:
        if (!m_open.empty()) {
            // Commit has to come before the pop: destroying an uncommitted transaction is what
            // rolls it back in the default case.
            m_open.back().commit();
            m_open.pop_back();
        }
        return;
    default:
        if (!m_open.empty())
            m_open.pop_back();
        return;
    }
}

void World::makeProxy() {
    velm::ModelElement const proxy = element();
    if (!proxy)
        return;
    velm::ModelElement const target = element();
    // Both texts are drawn even if the target's ids replace them below; separate statements fix
    // the order of the draws.
    std::u16string first = text(m_input);
    std::u16string second = text(m_input);
    if (target && m_input.ConsumeBool()) {
        // Names an element that exists, so that resolution may find it.
        first = target->identifier();
        second = target->getMetaClass()->getQualifiedName();
    }
    // Half the time no model is named; otherwise it is evenly the second model's name, which must
    // match the one given in the constructor, or arbitrary text.
    boost::optional<std::u16string> model;
    if (m_input.ConsumeBool())
        model = m_input.ConsumeBool() ? std::u16string(u"second") : text(m_input);
    proxy->setProxyId(velm::ProxyId(first, second, model));
}

void World::change() {
    switch (m_input.ConsumeIntegralInRange(0, 3)) {
    case 0:
        create();
        return;
    case 1:
        // The destroyed element's handle stays in the pool, so later steps can draw it again.
        if (velm::ModelElement const doomed = element())
            doomed->destroy();
        return;
    case 2:
        makeProxy();
        return;
    default:
        transaction();
        return;
    }
}

} // namespace fuzzing
