// Thousands of random operations on the generated classes (creation, typed and reflective setters,
// the collection operations of every kind and their type-erased views, destruction, proxies made,
// held in references and collections, resolved by reading them and by making the element they stand
// for, elements turned into proxies) in randomly nested transactions that are randomly committed or
// rolled back. After every step the model is compared by digest:
//   - an operation that raised left the model as it was, and a read changed nothing, proxies seen
//     through: resolving one is no change;
//   - a rolled back level left the model exactly as it was when the level began, proxies as stored:
//     what the level resolved is a proxy again;
//   - each change set that the listeners hear names exactly the elements whose digest line changed
//     since the model was last outside a transaction, proxies seen through.
// The seed is fixed and printed with every failure; SDL_PROOF_SEED runs another one, SDL_PROOF_STEPS
// another number of steps, SDL_PROOF_TRAIL keeps another number of latest steps for the failure
// message and SDL_PROOF_SHOW prints them at the end.

#include "metamodel/PackageTables.hpp"
#include "sequencediagram/lang/syntax/All.hpp"
#include "sequencediagram/lang/syntax/MetaPackage.hpp"
#include "sequencediagram/lang/syntax/Values.hpp"
#include "sequencediagram/lang/syntax/collections/ElementSequence.hpp"
#include "sequencediagram/lang/syntax/collections/PrimitiveCollections.hpp"
#include "sequencediagram/lang/syntax/collections/UnorderedElementSet.hpp"

#include <velm/velm.hpp>

#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "tests/model/TypedAccess.hpp"
#include "tests/support/ChangeLog.hpp"
#include "tests/support/ModelDigest.hpp"
#include "tests/support/PackageAccess.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <exception>
#include <iostream>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace sdl = sequencediagram::lang::syntax;
namespace tables = sdl::metamodel;
using Tag = velm::ModelElement::Impl::ReflectionPrivateTag;
using testsupport::ModelDigest;
using velm::ModelElement;

using testsupport::package;

// X::create of every concrete class, by the class's position in the package.
using Create = ModelElement (*)(velm::Model const&, boost::uuids::uuid const&);
template <class X>
Create creator() {
    if constexpr (requires(velm::Model const& m) { X::create(m, boost::uuids::uuid{}); })
        return [](velm::Model const& m, boost::uuids::uuid const& uuid) -> ModelElement {
            return X::create(m, uuid);
        };
    else
        return nullptr;
}
struct Creator {
    std::size_t position;
    Create create;
};
std::u16string const& className(Creator const& c) {
    return dynamic_cast<velm::meta::ClassImpl&>(*package().element(c.position).elementImpl()).getName();
}
Creator const creators[] = {
#define SDL_CLASS(Name, position, isAbstract, Superclass) {position, creator<sdl::Name>()},
#include "metamodel/PackageTypes.def"
};

// The sanitized build runs fewer steps, so that it stays within seconds as well.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t defaultSteps = 500;
#else
constexpr std::size_t defaultSteps = 4000;
#endif

std::uint64_t fromEnvironment(char const* name, std::uint64_t fallback) {
    char const* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 0) : fallback;
}

std::string narrow(std::u16string_view text) {
    return std::string(text.begin(), text.end());
}

class RandomRun {
public:
    explicit RandomRun(std::uint64_t seed)
        : m_random(seed) {
        for (auto const& row : tables::properties)
            m_positions[package().element(row.position).elementImpl()] = row.position;
        for (auto const& entry : sdl::typedaccess::entries)
            m_typed[{std::u16string(entry.className), entry.property}] = &entry;
        for (Creator const& c : creators)
            if (c.create)
                m_creators.push_back(c);
    }

    // One random step; false once a check failed.
    bool step(std::size_t number) {
        m_step = "#" + std::to_string(number) + " ";
        std::size_t const alive = m_model->elementCount();
        std::uint64_t const roll = pick(100);
        if (roll < 6 && m_levels.size() < 6)
            return begin();
        if (roll < 11 && !m_levels.empty())
            return commit();
        if (roll < 15 && !m_levels.empty())
            return rollback();
        if (roll < 27 && alive < 60)
            return attempt([&] { create(); });
        if (roll < 29)
            return attempt([&] { destroy(); });
        if (roll < 33)
            return attempt([&] { proxyStep(); });
        if (roll < 37)
            return read();
        if (roll < 65)
            return attempt([&] { setSingle(); });
        return attempt([&] { changeCollection(); });
    }

    // Rolls back what is still open, level by level, with the checks of a rollback.
    bool finish() {
        while (!m_levels.empty())
            if (!rollback())
                return false;
        return true;
    }

    std::string trail() const {
        std::string text;
        for (std::string const& line : m_trail)
            text += "  " + line + "\n";
        return text;
    }

private:
    struct Level {
        velm::Transaction transaction;
        ModelDigest start; // proxies as stored
    };

    ModelDigest digest() const { return ModelDigest(m_model, ModelDigest::Proxies::SeenThrough); }
    ModelDigest exactDigest() const { return ModelDigest(m_model); }

    std::uint64_t pick(std::uint64_t bound) { return bound ? m_random() % bound : 0; }
    void note(std::string what) {
        m_trail.push_back(m_step + what);
        if (m_trail.size() > m_trailLength)
            m_trail.pop_front();
    }
    static std::string name(ModelElement const& element) {
        if (!element.impl())
            return "none";
        return narrow(element->getMetaClass()->getName()) + ":" +
               ModelDigest::uuidText(*element.impl()).substr(0, 8);
    }

    // --- transactions --------------------------------------------------------------------------------
    bool begin() {
        note("begin level " + std::to_string(m_levels.size() + 1));
        m_levels.push_back(Level{m_model->beginTransaction(false), exactDigest()});
        return true;
    }
    bool commit() {
        note("commit level " + std::to_string(m_levels.size()));
        m_levels.back().transaction.commit();
        m_levels.pop_back();
        m_current = digest();
        return settle();
    }
    bool rollback() {
        note("roll back level " + std::to_string(m_levels.size()));
        ModelDigest const start = std::move(m_levels.back().start);
        m_levels.pop_back();
        ModelDigest const now = exactDigest();
        EXPECT_EQ(now, start) << "the rollback left the model otherwise than at the level's start:\n"
                              << ModelDigest::difference(start, now);
        m_current = digest();
        return now == start && settle();
    }

    // Runs an operation; one that raised must have changed nothing.
    template <class F>
    bool attempt(F&& operation) {
        std::size_t const sets = m_log.sets.size();
        try {
            operation();
        } catch (std::exception const& e) {
            if (m_trail.empty())
                note("?");
            m_trail.back() += std::string(" -> raised: ") + e.what();
            ModelDigest const after = digest();
            EXPECT_EQ(after, m_current) << "a failed operation changed the model:\n"
                                        << ModelDigest::difference(m_current, after);
            EXPECT_EQ(m_log.sets.size(), sets) << "a failed operation reported a change";
            return after == m_current && m_log.sets.size() == sets;
        }
        m_current = digest();
        return settle();
    }

    // Outside every transaction, the change sets heard since the last time name exactly the elements
    // whose line changed; inside one, nothing is heard.
    bool settle() {
        if (!m_levels.empty()) {
            EXPECT_TRUE(m_log.sets.empty()) << "a change set was heard inside a transaction";
            return m_log.sets.empty();
        }
        ModelDigest const& now = m_current;
        std::set<std::string> const changed = ModelDigest::changed(m_settled, now);
        std::set<std::string> named, created, destroyed;
        std::map<std::string, std::vector<velm::ChangeSet::Modification const*>> modified;
        for (velm::ChangeSet const& set : m_log.sets) {
            for (ModelElement const& e : set.created)
                created.insert(ModelDigest::uuidText(*e.impl()));
            for (ModelElement const& e : set.destroyed)
                destroyed.insert(ModelDigest::uuidText(*e.impl()));
            for (auto const& m : set.modified)
                modified[ModelDigest::uuidText(*m.element.impl())].push_back(&m);
        }
        named.insert(created.begin(), created.end());
        named.insert(destroyed.begin(), destroyed.end());
        for (auto const& [uuid, records] : modified)
            named.insert(uuid);
        bool good = true;
        // The container of an element with no property that refers to it is a property of the
        // container alone: a move names the old and the new container, and the element only where
        // a property of its own changed.
        auto const containerNamed = [&](ModelDigest const& d, std::string const& uuid) {
            auto const c = d.containers().find(uuid);
            return c == d.containers().end() || c->second.empty() || named.count(c->second.substr(0, 36));
        };
        // A dead element is listed while something refers to it: its line comes and goes with the
        // references, which show on the referring element's line.
        auto const live = [](ModelDigest const& d, std::string const& uuid) {
            auto const line = d.lines().find(uuid);
            return line != d.lines().end() && line->second.rfind("dead ", 0) != 0;
        };
        for (std::string const& uuid : changed) {
            if (named.count(uuid) || (!live(m_settled, uuid) && !live(now, uuid)))
                continue;
            if (ModelDigest::onlyContainerChanged(m_settled, now, uuid) && containerNamed(m_settled, uuid) &&
                containerNamed(now, uuid))
                continue;
            // Becoming a proxy changes no property of the element: no change set names it for that.
            if (m_settled.proxies().count(uuid) || now.proxies().count(uuid))
                continue;
            {
                good = false;
                ADD_FAILURE() << "element " << uuid << " changed but no change set names it:\n"
                              << ModelDigest::difference(m_settled, now);
            }
        }
        for (std::string const& uuid : named) {
            // An element made and destroyed between two commits may be named or not.
            if (changed.count(uuid) || (created.count(uuid) && destroyed.count(uuid)) ||
                (!live(m_settled, uuid) && !live(now, uuid)))
                continue;
            // A record may keep a collection as changed that ended equal to how it began (it compares
            // collections of one entry only); any other property it names must have changed.
            for (auto const* m : modified[uuid]) {
                m->record->forEachChanged([&](std::size_t index) {
                    velm::meta::Property const p = m->element->getPropertyByIndex(index);
                    if (p && !p->isSingleValued())
                        return;
                    if (p && betweenProxyAndDenoted(*m, p))
                        return;
                    good = false;
                    ADD_FAILURE() << "the change set names property " << index << " ("
                                  << (p ? narrow(p->getName()) : std::string("?")) << ") of "
                                  << name(m->element) << ", whose line did not change";
                });
            }
            if (!modified.count(uuid)) {
                good = false;
                ADD_FAILURE() << "the change set names " << uuid
                              << " as created or destroyed, but its line did not change";
            }
        }
        m_log.sets.clear();
        m_settled = now;
        return good;
    }

    // Whether a named reference went from a proxy to the element it denotes or back: a change of the
    // stored handle (and of the upkeep) that a digest with proxies seen through does not show.
    static bool betweenProxyAndDenoted(velm::ChangeSet::Modification const& m,
                                       velm::meta::Property const& p) {
        if (!dynamic_cast<velm::meta::ClassImpl const*>(p->getType().elementImpl()))
            return false;
        auto const held = [](velm::Value const& value) {
            auto const* element = static_cast<ModelElement const*>(value.m_payload);
            return element ? element->impl() : nullptr;
        };
        ModelElement::Impl const* const before = held(m.record->getOldValue(p, Tag::FULL_ACCESS));
        ModelElement::Impl const* const after = held(m.element->getPropertyValue(p, Tag::NO_PROXY_RESOLVE));
        return before != after && ((before && before->isProxy()) || (after && after->isProxy()));
    }

    // --- the pool of elements ----------------------------------------------------------------------
    // A random element of the pool (alive or not) that conforms to `type`; now and then none.
    ModelElement anyOf(velm::meta::Property const& p) {
        if (pick(8) == 0)
            return {};
        std::vector<ModelElement const*> fitting;
        for (ModelElement const& e : m_pool)
            if (e->getMetaClass()->conformsTo(p->getType()) && (e->m_alive || pick(6) == 0))
                fitting.push_back(&e);
        return fitting.empty() ? ModelElement() : *fitting[pick(fitting.size())];
    }
    // Picked from the pool in the order of creation: the model's own order follows the UUIDs of its
    // proxies, which are random, and the run would not repeat.
    ModelElement anyAlive() {
        std::vector<ModelElement const*> alive;
        for (ModelElement const& e : m_pool)
            if (e->m_alive)
                alive.push_back(&e);
        return alive.empty() ? ModelElement() : *alive[pick(alive.size())];
    }
    boost::uuids::uuid nextUuid() {
        boost::uuids::uuid uuid;
        for (auto& byte : uuid.data)
            byte = static_cast<std::uint8_t>(m_random());
        uuid.data[6] = static_cast<std::uint8_t>((uuid.data[6] & 0x0f) | 0x40);
        uuid.data[8] = static_cast<std::uint8_t>((uuid.data[8] & 0x3f) | 0x80);
        return uuid;
    }

    void create() {
        // Half of the time a class that owns collections or is held in them, so that they fill up.
        static std::u16string_view const holders[] = {u"Interaction",
                                                      u"Lifeline",
                                                      u"Operand",
                                                      u"Message",
                                                      u"ConditionConstraint",
                                                      u"ConditionElement",
                                                      u"FormalGate",
                                                      u"ActualGate",
                                                      u"InteractionReference",
                                                      u"BackendElement",
                                                      u"DurationConstraint",
                                                      u"SeqCompositeFragment",
                                                      u"ConsiderCompositeFragment"};
        Creator c = m_creators[pick(m_creators.size())];
        if (pick(2) == 0) {
            std::u16string_view const wanted = holders[pick(std::size(holders))];
            for (Creator const& candidate : m_creators)
                if (className(candidate) == wanted)
                    c = candidate;
        }
        note("create " + narrow(className(c)));
        m_pool.push_back(c.create(m_model, nextUuid()));
    }

    void destroy() {
        ModelElement const victim = anyAlive();
        note("destroy " + name(victim));
        if (victim)
            victim->destroy();
    }

    // --- proxies -------------------------------------------------------------------------------------
    Creator const& creatorOf(ModelElement const& element) const {
        for (Creator const& c : m_creators)
            if (className(c) == element->getMetaClass()->getName())
                return c;
        return m_creators.front();
    }
    // A proxy for `id`, made as the model makes one, under a UUID of the run's own: the order of the
    // sets' members follows the UUIDs, and the run would not repeat.
    void makeProxy(Creator const& c, velm::ProxyId id) {
        ModelElement const proxy = c.create(m_model, nextUuid());
        proxy->setProxyId(std::move(id));
        note("  made " + name(proxy));
        m_pool.push_back(proxy);
    }
    // One of: a proxy of an element of the pool, standing for it; a proxy standing for an element not
    // made yet; that element made, under the UUID and of the class the proxy names, so that the proxy
    // now resolves; an element of the pool turned into a proxy.
    void proxyStep() {
        switch (pick(6)) {
        case 0:
        case 1: {
            ModelElement const target = anyAlive();
            if (!target || target->isProxy()) {
                note("no proxy");
                return;
            }
            note("proxy of " + name(target));
            makeProxy(creatorOf(target), target->getPersistentProxyId(m_model.operator->()));
            return;
        }
        case 2: {
            Creator const c = m_creators[pick(m_creators.size())];
            std::string const uuid = boost::uuids::to_string(nextUuid());
            std::string const dotted =
                testsupport::as<velm::meta::Class>(package().element(c.position))->getDottedName();
            note("proxy of an element not made yet, " + narrow(className(c)) + ":" + uuid.substr(0, 8));
            makeProxy(c, velm::ProxyId(std::u16string(uuid.begin(), uuid.end()),
                                       std::u16string(dotted.begin(), dotted.end())));
            m_unmade.push_back({uuid, c});
            return;
        }
        case 3:
        case 4: {
            if (m_unmade.empty()) {
                note("no element to make for a proxy");
                return;
            }
            // Each UUID is made once at most, whatever becomes of the element: a digest names an element
            // by its UUID, and would not tell a dead one from a newer one under the same UUID.
            std::size_t const chosen = pick(m_unmade.size());
            auto const [uuid, c] = m_unmade[chosen];
            m_unmade.erase(m_unmade.begin() + static_cast<std::ptrdiff_t>(chosen));
            note("make " + narrow(className(c)) + " " + uuid.substr(0, 8) + " that a proxy stands for");
            m_pool.push_back(c.create(m_model, boost::uuids::string_generator()(uuid)));
            return;
        }
        default: {
            ModelElement const target = anyAlive();
            if (!target || target->isProxy()) {
                note("nothing to turn into a proxy");
                return;
            }
            // Under its own id, as a model does with the elements it lets go of.
            note("turn " + name(target) + " into a proxy");
            target->convertToProxy(target->getPersistentProxyId(m_model.operator->()));
        }
        }
    }

    // A resolving read of a random property of a random element (a proxy too), reflective and, where
    // the class has one, typed as well, and for an element collection a listing or a resolution of
    // its own. It must change nothing that the digest shows with proxies seen through, and hand out
    // no change set.
    bool read() {
        ModelDigest const before = m_current;
        if (!attempt([&] { readSome(); }))
            return false;
        EXPECT_EQ(m_current, before) << "a read changed the model:\n"
                                     << ModelDigest::difference(before, m_current);
        return m_current == before;
    }
    void readSome() {
        ModelElement const target = anyAlive();
        if (!target) {
            note("nothing to read");
            return;
        }
        std::vector<velm::meta::Property> const all = target->getMetaClass()->getAllProperties();
        velm::meta::Property const p = all[pick(all.size())];
        bool const full = pick(4) != 0;
        std::string const where = name(target) + "." + narrow(p->getName());
        static char const* const extras[] = {"", ", getAllValues", ", resolveLocal", ", resolveAll"};
        std::size_t const extra = p->isSingleValued() ? 0 : pick(4);
        note("read " + where + (full ? "" : " (public)") + extras[extra]);
        velm::Value const value = target->getPropertyValue(p, full ? Tag::FULL_ACCESS : Tag::PUBLIC_ACCESS);
        auto const typed = m_typed.find({target->getMetaClass()->getName(), m_positions[p.elementImpl()]});
        if (full && typed != m_typed.end() && !target->isProxy()) {
            EXPECT_TRUE(typed->second->agrees(*target.impl(), value))
                << "the typed and the reflective read of " << where << " disagree";
        }
        if (!extra || !value.m_payload ||
            !dynamic_cast<velm::meta::ClassImpl const*>(p->getType().elementImpl()))
            return;
        auto* const collection = static_cast<velm::ReferenceCollection*>(value.m_payload);
        if (extra == 1)
            (void)collection->getAllValues();
        else if (extra == 2)
            collection->resolveLocal();
        else
            collection->resolveAll();
    }

    // --- single-valued properties -----------------------------------------------------------------
    velm::Value valueFor(velm::meta::Property const& p) {
        velm::meta::Type const type = p->getType();
        if (dynamic_cast<velm::meta::ClassImpl const*>(type.elementImpl()))
            return velm::Value::createElementValue<ModelElement>(p, anyOf(p));
        if (auto const* e = dynamic_cast<velm::meta::EnumImpl const*>(type.elementImpl())) {
            std::vector<std::int32_t> literals;
            for (auto const& [literalName, literal] : e->getLiterals())
                literals.push_back(literal->getValue());
            auto const chosen = static_cast<std::int64_t>(literals[pick(literals.size())]);
            return velm::Value(type, static_cast<unsigned long>(chosen), 1);
        }
        std::u16string const typeName = type->getName();
        if (typeName == u"String") {
            static std::u16string const texts[] = {u"", u"a", u"b"};
            return velm::Value(type, texts[pick(3)], 1);
        }
        if (typeName == u"UInteger64")
            return velm::Value(type, static_cast<unsigned long>(pick(3)), 1);
        if (typeName == u"UnlimitedNatural")
            return velm::Value(type, static_cast<unsigned int>(pick(3)), 1);
        static double const reals[] = {0.0, -0.0, 1.5};
        return velm::Value(type, reals[pick(3)], 1);
    }

    static std::string show(velm::Value const& value) {
        if (!value.m_payload)
            return "none";
        if (value.m_type && dynamic_cast<velm::meta::ClassImpl const*>(value.m_type.elementImpl()))
            return name(*static_cast<ModelElement const*>(value.m_payload));
        return "value";
    }

    // Properties of the element's class that hold what `wanted` asks for (single or many values).
    std::vector<velm::meta::Property> properties(ModelElement const& e, bool single) {
        std::vector<velm::meta::Property> found;
        for (velm::meta::Property const& p : e->getMetaClass()->getAllProperties())
            if (!p->isDerived() && p->isSingleValued() == single)
                found.push_back(p);
        return found;
    }

    void setSingle() {
        ModelElement const target = anyAlive();
        if (!target) {
            note("no element");
            return;
        }
        std::vector<velm::meta::Property> const all = properties(target, true);
        if (all.empty()) {
            note("no single property on " + name(target));
            return;
        }
        velm::meta::Property const p = all[pick(all.size())];
        velm::Value const value = valueFor(p);
        auto const typed = m_typed.find({target->getMetaClass()->getName(), m_positions[p.elementImpl()]});
        bool const useTyped = typed != m_typed.end() && typed->second->set && pick(2) == 0;
        note(std::string(useTyped ? "typed" : "reflective") + " set " + name(target) + "." +
             narrow(p->getName()) + " = " + show(value));
        if (useTyped)
            typed->second->set(*target.impl(), value);
        else
            target->setPropertyValue(p, value, pick(4) ? Tag::FULL_ACCESS : Tag::PUBLIC_ACCESS);
    }

    // --- collections --------------------------------------------------------------------------------
    template <class X>
    X member(velm::meta::Property const& p) {
        ModelElement const e = anyOf(p);
        return X(dynamic_cast<typename X::Impl*>(e.impl()));
    }

    // The positional operations that the sequences of elements and of strings share.
    template <class S, class V>
    void insertAt(S& s, std::string const& where, V const& value, std::string const& shown) {
        std::size_t const at = pick(static_cast<std::size_t>(s.size()) + 1);
        note(where + ".insert(" + std::to_string(at) + ", " + shown + ")");
        s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), value);
    }
    template <class S>
    bool eraseAt(S& s, std::string const& where) {
        if (s.size() == 0)
            return false;
        std::size_t const at = pick(static_cast<std::size_t>(s.size()));
        note(where + ".erase(" + std::to_string(at) + ")");
        s.erase(s.begin() + static_cast<std::ptrdiff_t>(at));
        return true;
    }

    template <class X>
    bool sequenceStep(velm::ReferenceCollection* collection, velm::meta::Property const& p,
                      std::string const& where) {
        auto* s = dynamic_cast<velm::ElementSequence<X>*>(collection);
        if (!s)
            return false;
        std::size_t const n = s->size();
        switch (pick(6)) {
        case 0: {
            X const x = member<X>(p);
            note(where + ".add(" + name(x) + ")");
            s->add(x);
            break;
        }
        case 1: {
            X const x = member<X>(p);
            insertAt(*s, where, x, name(x));
            break;
        }
        case 2:
            if (eraseAt(*s, where))
                break;
            [[fallthrough]];
        case 3: {
            std::size_t const first = pick(n + 1);
            std::size_t const last = first + pick(n + 1 - first);
            note(where + ".erase(" + std::to_string(first) + ", " + std::to_string(last) + ")");
            s->erase(s->begin() + static_cast<std::ptrdiff_t>(first),
                     s->begin() + static_cast<std::ptrdiff_t>(last));
            break;
        }
        case 4:
            if (n) {
                X const x = member<X>(p);
                std::size_t const at = pick(n);
                note(where + ".at(" + std::to_string(at) + ") = " + name(x));
                s->at(at) = x;
                break;
            }
            [[fallthrough]];
        default: {
            // A move inside the sequence: out of one place and into another, in a transaction of its own.
            if (n < 2) {
                note(where + ": nothing to move");
                break;
            }
            std::size_t const from = pick(n);
            std::size_t const to = pick(n);
            note(where + ".move(" + std::to_string(from) + " -> " + std::to_string(to) + ")");
            velm::Transaction move = m_model->beginTransaction(false);
            X const x = *(s->begin() + static_cast<std::ptrdiff_t>(from));
            s->erase(s->begin() + static_cast<std::ptrdiff_t>(from));
            s->insert(s->begin() + static_cast<std::ptrdiff_t>(to), x);
            move.commit();
        }
        }
        return true;
    }

    template <class X>
    bool setStep(velm::ReferenceCollection* collection, velm::meta::Property const& p,
                 std::string const& where) {
        auto* s = dynamic_cast<velm::UnorderedElementSet<X>*>(collection);
        if (!s)
            return false;
        std::size_t const n = s->size();
        auto nth = [&](std::size_t k) {
            auto it = s->begin();
            for (; k; --k)
                ++it;
            return it;
        };
        switch (pick(5)) {
        case 0:
        case 1: {
            X const x = member<X>(p);
            note(where + ".add(" + name(x) + ")");
            if (x && x->isProxy())
                s->addProxy(x);
            else
                s->add(x);
            break;
        }
        case 2:
            if (n) {
                std::size_t const at = pick(n);
                note(where + ".erase(#" + std::to_string(at) + ")");
                s->erase(nth(at));
                break;
            }
            [[fallthrough]];
        case 3: {
            std::size_t const first = pick(n + 1);
            note(where + ".erase(#" + std::to_string(first) + ", end)");
            s->erase(nth(first), s->end());
            break;
        }
        default: {
            X const x = member<X>(p);
            note(where + ".removeProxy(" + name(x) + ")");
            if (x && x->isProxy())
                s->removeProxy(x);
        }
        }
        return true;
    }

    void primitiveStep(velm::AbstractPrimitiveCollection* collection, velm::meta::Property const& p,
                       std::string const& where) {
        auto* s = dynamic_cast<velm::PrimitiveSequence<std::u16string>*>(collection);
        ASSERT_NE(s, nullptr) << where;
        static std::u16string const texts[] = {u"x", u"y", u"z"};
        std::u16string const text = texts[pick(3)];
        switch (pick(6)) {
        case 0:
            note(where + ".push_back(" + narrow(text) + ")");
            s->push_back(text);
            break;
        case 1:
            insertAt(*s, where, text, narrow(text));
            break;
        case 2:
            if (eraseAt(*s, where))
                break;
            [[fallthrough]];
        case 3:
            note(where + ".clear()");
            s->clear();
            break;
        case 4:
            note(where + ".genericAdd(" + narrow(text) + ")");
            s->genericAdd(velm::Value(p->getType(), text, 1));
            break;
        default:
            note(where + ".genericRemove(" + narrow(text) + ")");
            s->genericRemove(velm::Value(p->getType(), text, 1));
        }
    }

    // The type-erased view's operations, with any element of the pool (of any class, alive or not)
    // and positions up to one past the end, so that its refusals are taken as well.
    void genericStep(velm::GenericCollectionInterface& view, velm::meta::Property const& p,
                     std::string const& where) {
        ModelElement const any = pick(3) == 0 || m_pool.empty() ? anyOf(p) : m_pool[pick(m_pool.size())];
        auto* const sequence =
            view.isSequenceInterface() ? dynamic_cast<velm::GenericSequenceInterface*>(&view) : nullptr;
        std::uint64_t const at = pick(view.size() + 2);
        std::string const w = where + " (generic)";
        switch (pick(sequence ? 9 : 5)) {
        case 0:
            note(w + ".genericAdd(" + name(any) + ")");
            view.genericAdd(any);
            break;
        case 1:
            note(w + ".genericRemove(" + name(any) + ")");
            view.genericRemove(any);
            break;
        case 2:
            note(w + ".genericClear()");
            view.genericClear();
            break;
        case 3:
            note(w + ".genericContains(" + name(any) + ")");
            (void)view.genericContains(any);
            break;
        case 4:
            note(w + ".genericEnsureAt(" + name(any) + ", " + std::to_string(at) + ")");
            view.genericEnsureAt(any, at);
            break;
        case 5:
            note(w + ".genericInsert(" + name(any) + ", " + std::to_string(at) + ")");
            sequence->genericInsert(any, at);
            break;
        case 6:
            note(w + ".genericReplace(" + name(any) + ", " + std::to_string(at) + ")");
            sequence->genericReplace(any, at);
            break;
        case 7:
            note(w + ".genericRemoveAt(" + std::to_string(at) + ")");
            sequence->genericRemoveAt(at);
            break;
        default:
            note(w + ".genericAt(" + std::to_string(at) + ")");
            (void)sequence->genericAt(at);
        }
    }

    void changeCollection() {
        // A collection of an alive element; every element has backend elements, so that they are
        // taken a quarter of the time only.
        bool const backend = pick(4) == 0;
        std::vector<std::pair<ModelElement, velm::meta::Property>> all;
        for (ModelElement const& e : m_pool)
            if (e->m_alive)
                for (velm::meta::Property const& p : properties(e, false))
                    if ((p->getName() == u"backendElements") == backend)
                        all.emplace_back(e, p);
        if (all.empty()) {
            note("no collection");
            return;
        }
        auto const& [owner, p] = all[pick(all.size())];
        std::string const where = name(owner) + "." + narrow(p->getName());
        if (owner->isProxy()) {
            note("read " + where + " of a proxy");
            (void)owner->getPropertyValue(p, Tag::FULL_ACCESS);
            return;
        }
        velm::Value const value = owner->getPropertyValue(p, Tag::FULL_ACCESS);
        ASSERT_NE(value.m_payload, nullptr) << where;
        if (!dynamic_cast<velm::meta::ClassImpl const*>(p->getType().elementImpl())) {
            primitiveStep(static_cast<velm::AbstractPrimitiveCollection*>(value.m_payload), p, where);
            return;
        }
        auto* collection = static_cast<velm::ReferenceCollection*>(value.m_payload);
        if (pick(4) == 0 && collection->getGenericInterface()) {
            genericStep(*collection->getGenericInterface(), p, where);
            return;
        }
        bool const done = sequenceStep<sdl::BackendElement>(collection, p, where) ||
                          sequenceStep<sdl::FormalGate>(collection, p, where) ||
                          sequenceStep<sdl::TimingConstraint>(collection, p, where) ||
                          sequenceStep<sdl::ConditionElement>(collection, p, where) ||
                          sequenceStep<sdl::Operand>(collection, p, where) ||
                          sequenceStep<sdl::Lifeline>(collection, p, where) ||
                          sequenceStep<sdl::ActualGate>(collection, p, where) ||
                          setStep<sdl::Lifeline>(collection, p, where) ||
                          setStep<sdl::Message>(collection, p, where) ||
                          setStep<sdl::CompositeFragment>(collection, p, where);
        ASSERT_TRUE(done) << "no typed operations for " << where;
    }

    std::mt19937_64 m_random;
    velm::Model m_model = velm::Model::create();
    testsupport::ChangeLog m_log{m_model};
    std::vector<ModelElement> m_pool; // every element made, alive or not
    std::vector<Level> m_levels;      // the open transactions, outermost first
    // The model when it was last outside every transaction, and after the last step; proxies seen through.
    ModelDigest m_settled{m_model, ModelDigest::Proxies::SeenThrough};
    ModelDigest m_current{m_model, ModelDigest::Proxies::SeenThrough};
    std::map<ModelElement::Impl const*, std::size_t> m_positions;
    std::map<std::pair<std::u16string, std::size_t>, sdl::typedaccess::Entry const*> m_typed;
    std::vector<Creator> m_creators;
    std::string m_step;
    std::deque<std::string> m_trail; // the latest steps
    std::size_t const m_trailLength = fromEnvironment("SDL_PROOF_TRAIL", 40);
    // The UUIDs that proxies were made for before any element had them, with the creator of the
    // proxies' class: making the element resolves them.
    std::vector<std::pair<std::string, Creator>> m_unmade;
};

TEST(RandomModel, RollbacksRestoreAndChangeSetsNameWhatChanged) {
    std::uint64_t const seed = fromEnvironment("SDL_PROOF_SEED", 19);
    std::size_t const steps = fromEnvironment("SDL_PROOF_STEPS", defaultSteps);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (SDL_PROOF_SEED)");
    RandomRun run(seed);
    for (std::size_t i = 0; i < steps; ++i) {
        bool const good = run.step(i);
        if (!good || ::testing::Test::HasFailure()) {
            ADD_FAILURE() << "stopped at step " << i << "; the latest steps:\n" << run.trail();
            return;
        }
    }
    EXPECT_TRUE(run.finish()) << run.trail();
    if (std::getenv("SDL_PROOF_SHOW"))
        std::cout << run.trail();
}

} // namespace
