#pragma once

// The fault-injection driver: an operation runs once on a fresh world to count the framework calls
// it makes of each kind that can fail, then once per call on a fresh world with that call failing.
// Each failure must reach the caller as an exception and leave every model of the world as it was,
// by digest, also inside transactions the caller holds open, which must roll back to the start.

#include "tests/support/ModelDigest.hpp"

#include <velm/Faults.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <exception>
#include <string>
#include <vector>

namespace faultdriver {

using testsupport::ModelDigest;
using velm::faults::Kind;

// The kinds whose failure the operation must survive unchanged. A failing listener is heard after
// the change and is tested apart.
inline constexpr Kind failing[] = {Kind::Modifying, Kind::ContainerLink, Kind::Upkeep, Kind::Allocation};

inline char const* kindName(Kind kind) {
    switch (kind) {
    case Kind::Modifying:
        return "notifyModifying";
    case Kind::ContainerLink:
        return "container link";
    case Kind::Upkeep:
        return "upkeep";
    case Kind::Allocation:
        return "allocation";
    default:
        return "listener";
    }
}

// Disarms the switch however the scope ends.
struct Armed {
    Armed() = default;
    Armed(Armed const&) = delete;
    Armed& operator=(Armed const&) = delete;
    ~Armed() { velm::faults::disarm(); }
};

// The digests of every model of a world, in its order.
template <class World>
std::vector<ModelDigest> digestsOf(World const& world) {
    std::vector<ModelDigest> digests;
    for (velm::Model const& model : world.models())
        digests.emplace_back(model);
    return digests;
}

template <class World>
void expectDigests(World const& world, std::vector<ModelDigest> const& expected) {
    std::vector<ModelDigest> const now = digestsOf(world);
    for (std::size_t m = 0; m < expected.size(); ++m)
        EXPECT_TRUE(now[m] == expected[m]) << "model " << m << " changed:\n"
                                           << ModelDigest::difference(expected[m], now[m]);
}

// The same failure inside transactions that the caller holds open: the failed operation leaves
// their records sound, so that running it again and rolling back restores the start.
template <class World, class Run>
void failInsideTransaction(Run const& run, Kind kind, std::size_t k) {
    World world;
    std::vector<ModelDigest> const before = digestsOf(world);
    {
        std::vector<velm::Transaction> open;
        for (velm::Model const& model : world.models())
            open.push_back(model->beginTransaction(false));
        {
            Armed const armed;
            velm::faults::failAt(kind, k);
            EXPECT_ANY_THROW(run(world));
        }
        expectDigests(world, before);
        EXPECT_NO_THROW(run(world)) << "the operation fails again after a failure";
    }
    expectDigests(world, before);
}

// The points of failure that one operation reaches, by kind.
struct Points {
    std::size_t byKind[velm::faults::kinds] = {};

    std::size_t total() const {
        std::size_t sum = 0;
        for (Kind const kind : failing)
            sum += byKind[static_cast<std::size_t>(kind)];
        return sum;
    }
    std::string shown() const {
        std::string text = std::to_string(total()) + " (";
        for (Kind const kind : failing)
            text += std::string(kind == failing[0] ? "" : ", ") + kindName(kind) + " " +
                    std::to_string(byKind[static_cast<std::size_t>(kind)]);
        return text + ")";
    }
};

// The points of failure that `run` reaches on a fresh world, by kind; with `inside`, inside
// transactions that the caller holds open, where an operation may reach fewer: a change that the
// enclosing level undoes needs no level of its own.
template <class World, class Run>
Points reachedBy(Run const& run, bool inside) {
    Points points;
    World world;
    std::vector<velm::Transaction> open;
    if (inside)
        for (velm::Model const& model : world.models())
            open.push_back(model->beginTransaction(false));
    Armed const armed;
    velm::faults::count();
    run(world);
    for (Kind const kind : failing)
        points.byKind[static_cast<std::size_t>(kind)] = velm::faults::reached(kind);
    return points;
}

// Runs `run` on fresh worlds as said above, failing each point it reaches outside any transaction
// and each point it reaches inside open ones; returns the points reached outside. `World` is
// default-constructible and lists its models with `models()`.
template <class World, class Run>
Points failEveryPoint(Run const& run) {
    Points const points = reachedBy<World>(run, false);
    for (Kind const kind : failing) {
        std::size_t const n = points.byKind[static_cast<std::size_t>(kind)];
        for (std::size_t k = 1; k <= n; ++k) {
            SCOPED_TRACE(std::string(kindName(kind)) + " #" + std::to_string(k));
            World world;
            std::vector<ModelDigest> const before = digestsOf(world);
            bool raised = false;
            {
                Armed const armed;
                velm::faults::failAt(kind, k);
                try {
                    run(world);
                } catch (std::exception const&) {
                    raised = true;
                }
                EXPECT_TRUE(velm::faults::failed());
            }
            EXPECT_TRUE(raised) << "the failure did not reach the caller";
            expectDigests(world, before);
        }
    }
    Points const inside = reachedBy<World>(run, true);
    for (Kind const kind : failing) {
        std::size_t const n = inside.byKind[static_cast<std::size_t>(kind)];
        for (std::size_t k = 1; k <= n; ++k) {
            SCOPED_TRACE(std::string(kindName(kind)) + " #" + std::to_string(k) + " inside a transaction");
            failInsideTransaction<World>(run, kind, k);
        }
    }
    return points;
}

// A test name from an operation's name: letters and digits kept, the rest an 'X', and the row.
inline std::string testName(char const* name, std::size_t index) {
    std::string result;
    for (char const* c = name; *c != '\0'; ++c)
        result += (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ? *c : 'X';
    return result + std::to_string(index);
}

} // namespace faultdriver
