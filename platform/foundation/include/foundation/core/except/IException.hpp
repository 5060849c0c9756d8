#pragma once

#include <boost/exception/exception.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace resource_core {
class BaseMsgID;
}

namespace foundation::core::except {

// Root of the foundation library's exceptions. The boost::exception part carries the optional
// error information and the throw site; clone() and rethrow() come from clone_base.
class IException : public boost::exception_detail::clone_base, public boost::exception {
public:
    IException() = default;
    IException(IException const&) = default;
    IException& operator=(IException const&) = delete;
    ~IException() noexcept override;

    // The exception's text in UTF-8: ToUstringImpl() converted once and kept with the object.
    virtual char const* what() const noexcept;
    virtual std::u16string convert_str(std::u16string const& text) const;
    virtual std::u16string convert_str(std::string const& text) const;
    virtual std::u16string ToUstringImpl() const = 0;

private:
    mutable std::string m_what;
};

// Exceptions that report a misuse to the user.
class IUserException : public IException {
public:
    IUserException() = default;
    IUserException(IUserException const&) = default;

    std::u16string convert_str(std::u16string const& text) const override;
    std::u16string convert_str(std::string const& text) const override;
    std::u16string ToUstringImpl() const override;
};

// The arguments of a message identifier, in placeholder order.
using MsgArgument = std::variant<long, std::string, std::u16string>;

// User exceptions that carry a message identifier: a catalog, a key and arguments.
class IMsgIDException : public IUserException {
public:
    IMsgIDException() = default;
    IMsgIDException(IMsgIDException const&) = default;

    // The error identifier of a message, "<catalog>:<key>". The exception under construction keeps
    // what it needs to render the message text later.
    template <class Message>
    std::string get_error_id(Message const& message) const {
        return record_message(message.catalog(), message.key(), message.arguments());
    }

    virtual std::string GetID() const = 0;
    virtual std::u16string GetUnicodeMessageTxt() const;
    virtual resource_core::BaseMsgID const& GetBaseMsgIDObj() const = 0;

private:
    std::string record_message(std::string_view catalog, std::string_view key,
                               std::vector<MsgArgument> const& arguments) const;

    mutable std::string m_catalog;
    mutable std::string m_key;
    mutable std::vector<MsgArgument> m_arguments;
};

// Internal errors of the foundation library (out of memory among them).
class IInternalException : public IException {
public:
    IInternalException() = default;
    IInternalException(IInternalException const&) = default;
};

namespace hooks {
// How many error identifiers have been computed in this process; lets a test see that copies of
// an exception reuse the identifier computed when it was first built.
std::uint64_t error_id_requests() noexcept;
} // namespace hooks

} // namespace foundation::core::except
