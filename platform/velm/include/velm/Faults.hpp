#pragma once

// A test switch that makes the framework's k-th call of one kind fail as that call fails in real use.
// It is always compiled in and inert until armed: every point of failure costs one test of a global
// flag, and the tests run against the library that users get. A driver counts the points an
// operation reaches with `count`, then fails each of them in turn with `failAt`.

#include <cstddef>

namespace velm::faults {

enum class Kind : unsigned {
    Modifying,     // a property's change announcement: "ModelIsFrozen"
    ContainerLink, // a container link being set: "CannotCreateCrossModelAssociation"
    Upkeep,        // a call into the other end of an opposite pair: "InvalidValue"
    Listener,      // a listener of a model's change sets: kept among the model's listener failures
    Allocation,    // a collection of the model or its undo log growing: std::bad_alloc
};
inline constexpr std::size_t kinds = 5;

namespace detail {
extern bool g_armed;
void reach(Kind kind);
} // namespace detail

// Reached at a point of `kind`: raises when the point is the one armed to fail.
inline void point(Kind kind) {
    if (detail::g_armed)
        detail::reach(kind);
}

// Counts the points of every kind from now on, failing none.
void count();
// Fails the `k`-th point of `kind` from now on (1 for the first); later points pass.
void failAt(Kind kind, std::size_t k);
// The points of `kind` reached since `count` or `failAt`.
std::size_t reached(Kind kind);
// Whether the armed point has failed.
bool failed();
// Back to inert.
void disarm();

} // namespace velm::faults
