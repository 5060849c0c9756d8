#include "model/anatomy/Destruction.hpp"

#include <cstddef>
#include <utility>
#include <vector>

namespace sequencediagram::lang::syntax::anatomy::teardown {

namespace {

// How many destructions of children may be nested on the stack before the deeper ones are queued.
constexpr int nestingLimit = 32;

struct Pending {
    Element child; // keeps the child alive after its container has let go of it
    bool first;
    bool second;
};

struct Destructions {
    int nesting = 0;
    std::vector<Pending> queue;
};

thread_local Destructions destructions;

// Leaves one level of nesting on every path; the outermost level drops what is still queued when a
// destruction failed, which the failing transaction then puts back.
struct Nested {
    Nested() { ++destructions.nesting; }
    Nested(Nested const&) = delete;
    Nested& operator=(Nested const&) = delete;
    ~Nested() {
        if (--destructions.nesting == 0)
            destructions.queue.clear();
    }
};

} // namespace

void destroyChild(ElementImpl* child, bool first, bool second) {
    if (!child)
        return;
    if (destructions.nesting >= nestingLimit) {
        destructions.queue.push_back({Element(child), first, second});
        return;
    }
    Nested const nested;
    child->destroyRecursively(first, false, second);
    if (destructions.nesting != 1)
        return;
    // The outermost level works off the queue in order; each destruction there may queue more.
    for (std::size_t i = 0; i < destructions.queue.size(); ++i) {
        Pending const pending = std::move(destructions.queue[i]);
        pending.child->destroyRecursively(pending.first, false, pending.second);
    }
}

} // namespace sequencediagram::lang::syntax::anatomy::teardown
