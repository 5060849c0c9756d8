#pragma once

#include "velm/Fwd.hpp"

#include <string>

namespace velm {

namespace detail {
struct UncountedModel;
}

// A counted handle to a model. A model lives while a handle refers to it; when the last handle goes,
// its elements are cut loose (no longer alive) and it leaves the registry of live models.
class Model {
public:
    class Impl;
    class Freezer;
    class Thawer;

    Model() noexcept = default;
    explicit Model(Impl* impl) noexcept;
    Model(Model const& other) noexcept;
    Model(Model&& other) noexcept
        : m_impl(other.m_impl) {
        other.m_impl = nullptr;
    }
    Model& operator=(Model other) noexcept {
        Impl* const held = m_impl;
        m_impl = other.m_impl;
        other.m_impl = held;
        return *this;
    }
    // An empty handle, the usual one that a moved-from handle or a builder leaves, ends without a call.
    ~Model() {
        if (m_impl)
            release();
    }

    // A new, empty model registered under `identity` (a generated identity when empty).
    static Model create(std::u16string identity = {});

    Impl* get() const noexcept { return m_impl; }
    Impl* operator->() const noexcept { return m_impl; }
    explicit operator bool() const noexcept { return m_impl != nullptr; }

    friend bool operator==(Model const& a, Model const& b) noexcept { return a.m_impl == b.m_impl; }

private:
    friend struct detail::UncountedModel;
    // Lets go of the model's reference.
    void release() const noexcept;

    Impl* m_impl = nullptr;
};

namespace detail {
// Points a handle at a model, or at none, without counting: for a holder that keeps its model alive
// by other means (a builder, see Model::Impl::holdForBuilder) and shows it to callers as a handle.
// The handle must point at none again before it is destroyed.
struct UncountedModel {
    static void point(Model& handle, Model::Impl* impl) noexcept { handle.m_impl = impl; }
};
} // namespace detail

} // namespace velm
