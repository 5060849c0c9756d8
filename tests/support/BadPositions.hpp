#pragma once

// The positions a collection must refuse, and the rule that pairs them with the operations that take
// a position: every pair is refused except an end where the operation allows one, and another
// collection's entry where the operation only reads it.

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

template <class C>
struct BadPosition {
    using Position = typename C::iterator;
    char const* name;
    std::function<Position(C&, C&)> make; // (the collection, another one that holds an entry)
    bool isEnd;                           // allowed where an operation takes the end
    bool isOthersEntry;                   // an entry of the other collection, which a read may take
};

template <class C>
struct PositionUse {
    using Position = typename C::iterator;
    char const* name;
    std::function<void(C&, Position const&)> run;
    bool takesEnd;
    bool onlyReads;
};

// The positions every collection refuses; the collection passed to `make` holds at least two entries.
template <class C>
std::vector<BadPosition<C>> badPositions() {
    using Position = typename C::iterator;
    return {
        {"default", [](C&, C&) { return Position(); }, false, false},
        {"another's entry", [](C&, C& other) { return other.begin(); }, false, true},
        {"another's end", [](C&, C& other) { return other.end(); }, false, false},
        {"end", [](C& c, C&) { return c.end(); }, true, false},
        {"past the end after an erase",
         [](C& c, C&) {
             Position const stale = c.end();
             c.erase(c.begin());
             return stale;
         },
         false, false},
    };
}

// Calls `check(trace, position, use)` for every pair that must be refused.
template <class C, class F>
void forEachRefusal(std::vector<BadPosition<C>> const& positions, std::vector<PositionUse<C>> const& uses,
                    F&& check) {
    for (BadPosition<C> const& position : positions)
        for (PositionUse<C> const& use : uses)
            if (!(position.isEnd && use.takesEnd) && !(position.isOthersEntry && use.onlyReads))
                check(std::string(position.name) + " / " + use.name, position, use);
}

} // namespace testsupport
