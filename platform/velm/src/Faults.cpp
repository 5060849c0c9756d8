/*
 * Makes chosen points of the program fail on demand, to exercise error paths. A run starts with
 * count or failAt, which zero the tallies; reach then tallies each arrival by kind and raises that
 * kind's error at the selected one.
 */
#include "velm/Faults.hpp"

#include "velm/Errors.hpp"

#include <array>
#include <new>

namespace velm::faults {

namespace {
std::array<std::size_t, kinds> g_reached{};
Kind g_kind = Kind::Modifying;
std::size_t g_failAt = 0; // 0: count only
bool g_failed = false;
} // namespace

namespace detail {
bool g_armed = false;

void reach(Kind kind) {
    std::size_t const n = ++g_reached[static_cast<std::size_t>(kind)];
    // Arrivals count from 1, so a g_failAt of 0 matches none. With failAt(kind, 3), two arrivals
    // pass, the third fails and the fourth passes again.
    if (kind != g_kind || n != g_failAt)
        return;
    g_failed = true;
    switch (kind) {
    case Kind::Modifying:
        reportException(messages::ModelIsFrozen());
        break;
    case Kind::ContainerLink:
        reportException(messages::CannotCreateCrossModelAssociation());
        break;
    case Kind::Upkeep:
    case Kind::Listener:
        reportException(messages::InvalidValue());
        break;
    case Kind::Allocation:
        throw std::bad_alloc();
    }
}
} // namespace detail

void count() {
    g_reached.fill(0);
    g_failAt = 0;
    g_failed = false;
    detail::g_armed = true;
}

void failAt(Kind kind, std::size_t k) {
    count();
    g_kind = kind;
    g_failAt = k;
}

std::size_t reached(Kind kind) {
    return g_reached[static_cast<std::size_t>(kind)];
}

bool failed() {
    return g_failed;
}

void disarm() {
    // The tallies and the failed flag stay readable until the next run.
    detail::g_armed = false;
    g_failAt = 0;
}

} // namespace velm::faults
