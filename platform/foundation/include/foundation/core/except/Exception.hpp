#pragma once

#include <foundation/core/except/IException.hpp>
#include <resource_core/BaseMsgID.hpp>

#include <boost/exception/exception.hpp>

#include <exception>
#include <new>
#include <string>

namespace foundation::core::except {
template <class K, class StdBase, class Tag = void>
class Exception;
}

// The two functions that build an exception from a message: the framework's and the host's. They
// are defined by those layers; they are named here because only they may build one.
namespace velm {
// Throws the exception of message class K with a copy of `message`. Never returns.
template <class K>
[[noreturn]] void reportException(K const& message);
} // namespace velm

// Hands the host message key to the host's error function; should that return, throws the
// key's exception itself. Never returns.
template <class K>
[[noreturn]] void kvaErrMsgId(K const& key);

namespace foundation::core::except {

// The exception of one message class K. It owns a copy of the message and the error identifier
// computed once, when the exception is built; copies, clone() and rethrow() keep both unchanged.
template <class K>
class Exception<K, std::exception, void> : public IMsgIDException, public std::exception {
public:
    Exception(Exception const& other)
        : IMsgIDException(other)
        , std::exception(other)
        , m_message(other.m_message)
        , m_id(other.m_id) {}
    Exception& operator=(Exception const&) = delete;
    ~Exception() noexcept override = default;

    boost::exception_detail::clone_base const* clone() const override { return new Exception(*this); }
    void rethrow() const override { throw Exception(*this); }
    char const* what() const noexcept override { return IException::what(); }
    std::string GetID() const override { return m_id; }
    resource_core::BaseMsgID const& GetBaseMsgIDObj() const override { return m_message; }

private:
    friend void velm::reportException<K>(K const&);
    friend void ::kvaErrMsgId<K>(K const&);

    // Only the raising functions build an exception from a message.
    explicit Exception(K const& message)
        : m_message(message) {
        m_id = this->get_error_id(m_message);
    }

    K m_message;
    std::string m_id;
};

// The foundation library's out-of-memory error; its text is that of std::bad_alloc.
template <>
class Exception<IInternalException, std::bad_alloc, void> : public IInternalException, public std::bad_alloc {
public:
    Exception() = default;
    Exception(Exception const&) = default;
    Exception& operator=(Exception const&) = delete;

    char const* what() const noexcept override { return IException::what(); }
    std::u16string ToUstringImpl() const override { return convert_str(std::string(std::bad_alloc::what())); }
};

namespace detail {

// What is thrown when the host allocator fails, wrapped in boost's clone_impl.
class bad_alloc_impl : public std::bad_alloc {
public:
    class internal : public Exception<IInternalException, std::bad_alloc, void> {
    public:
        boost::exception_detail::clone_base const* clone() const override { return new internal(*this); }
        void rethrow() const override { throw internal(*this); }
    };

    char const* what() const noexcept override { return m_internal.what(); }

private:
    internal m_internal;
};

} // namespace detail

// The out-of-memory exception to throw.
inline boost::exception_detail::clone_impl<detail::bad_alloc_impl> bad_alloc() {
    return boost::exception_detail::clone_impl<detail::bad_alloc_impl>(detail::bad_alloc_impl());
}

} // namespace foundation::core::except
