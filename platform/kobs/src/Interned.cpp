#include "kobs/Interned.hpp"

#include <mutex>
#include <unordered_set>

namespace kobs::internal {

namespace {
struct Pool {
    std::mutex mutex;
    std::unordered_set<std::string> names; // nodes stay put, so entries keep their address
};
Pool& pool() {
    static Pool* const instance = new Pool(); // lives until the process ends, past every static user
    return *instance;
}
} // namespace

KOBInterned makeInterned(std::string&& name) {
    if (name.empty())
        return KOBInterned();
    Pool& p = pool();
    std::lock_guard const lock(p.mutex);
    return KOBInterned(&*p.names.insert(std::move(name)).first);
}

std::string const& emptyName() noexcept {
    static std::string const empty;
    return empty;
}

} // namespace kobs::internal
