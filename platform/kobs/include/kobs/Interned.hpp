#pragma once

// Interned names: one word per name, equal names share one entry for the whole process, so that
// names compare and hash as pointers. The null handle stands for no name.

#include <cstddef>
#include <functional>
#include <string>

namespace kobs {

namespace internal {
// The policy of the interned names that the class-object system hands out: the null handle is the
// empty name.
struct IdEmptyPolicy {};
} // namespace internal

template <class Policy>
class KOBInternedBase {
public:
    KOBInternedBase() noexcept = default;
    explicit KOBInternedBase(std::string const* entry) noexcept
        : m_entry(entry) {}

    bool isNull() const noexcept { return m_entry == nullptr; }
    explicit operator bool() const noexcept { return m_entry != nullptr; }
    // The name's text; the empty string for the null handle.
    std::string const& str() const noexcept;
    char const* c_str() const noexcept { return str().c_str(); }
    std::string const* entry() const noexcept { return m_entry; }

    friend bool operator==(KOBInternedBase a, KOBInternedBase b) noexcept { return a.m_entry == b.m_entry; }

private:
    std::string const* m_entry = nullptr;
};

using KOBInterned = KOBInternedBase<internal::IdEmptyPolicy>;

namespace internal {
// Interns `name` for the rest of the process; the empty name gives the null handle. Thread-safe.
KOBInterned makeInterned(std::string&& name);
// The empty name that the null handle reads as.
std::string const& emptyName() noexcept;
} // namespace internal

template <class Policy>
std::string const& KOBInternedBase<Policy>::str() const noexcept {
    return m_entry != nullptr ? *m_entry : internal::emptyName();
}

} // namespace kobs

template <class Policy>
struct std::hash<kobs::KOBInternedBase<Policy>> {
    std::size_t operator()(kobs::KOBInternedBase<Policy> name) const noexcept {
        return std::hash<void const*>()(name.entry());
    }
};
