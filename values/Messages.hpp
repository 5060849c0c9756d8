#pragma once

#include <resource_core/BaseMsgID.hpp>

#include <string>
#include <string_view>

namespace velm::messages {

inline constexpr std::string_view catalogName = "velm:messages";

// A message of the framework catalog that carries no argument.
#define SDL_PLAIN_VELM_MESSAGE(Name)                                                                         \
    class Name : public resource_core::BaseMsgID {                                                           \
    public:                                                                                                  \
        Name() : BaseMsgID(catalogName, #Name, 0) {}                                                             \
    };

SDL_PLAIN_VELM_MESSAGE(InvalidValue)
SDL_PLAIN_VELM_MESSAGE(CannotModifyProxy)
SDL_PLAIN_VELM_MESSAGE(CannotAddSecondObject)
SDL_PLAIN_VELM_MESSAGE(CannotAddNonExistentObject)
SDL_PLAIN_VELM_MESSAGE(CannotCreateCrossModelAssociation)
SDL_PLAIN_VELM_MESSAGE(CannotCreateWithoutModel)

#undef SDL_PLAIN_VELM_MESSAGE

// A type the framework's registry does not know; the argument is its UTF-16 name.
class NoSuchType : public resource_core::BaseMsgID {
public:
    // From a NUL-terminated array: the name ends at the first NUL (or at the array's end).
    template <std::size_t N>
    explicit NoSuchType(char16_t const (&name)[N]) : BaseMsgID(catalogName, "NoSuchType", 1) {
        std::u16string_view const whole(name, N);
        setArgument(0, std::u16string(whole.substr(0, whole.find(u'\0'))));
    }
    // From a name known only at run time.
    explicit NoSuchType(std::u16string const& name) : BaseMsgID(catalogName, "NoSuchType", 1) { setArgument(0, name); }
};

// A value that does not hold the requested type. The argument is the UTF-16 qualified name of the
// offered value's type, or, from the scripting enumerations, the 8-bit dotted class name.
class CannotCastIncompatibleTypes : public resource_core::BaseMsgID {
public:
    explicit CannotCastIncompatibleTypes(std::u16string const& offeredType)
        : BaseMsgID(catalogName, "CannotCastIncompatibleTypes", 1) {
        setArgument(0, offeredType);
    }
    explicit CannotCastIncompatibleTypes(std::string const& dottedClassName)
        : BaseMsgID(catalogName, "CannotCastIncompatibleTypes", 1) {
        setArgument(0, dottedClassName);
    }
};

// An element offered to a collection whose element class it does not conform to. Arguments, both
// UTF-16 qualified names: the offered element's class, then the collection's element class.
class CannotAddIncompatibleTypes : public resource_core::BaseMsgID {
public:
    CannotAddIncompatibleTypes(std::u16string const& offeredClass, std::u16string const& collectionClass)
        : BaseMsgID(catalogName, "CannotAddIncompatibleTypes", 2) {
        setArgument(0, offeredClass);
        setArgument(1, collectionClass);
    }
};

} // namespace velm::messages

namespace component_KORVA::catalog_class {

// The host's error for a scripting object that is not bound to an element of the expected class.
class key_InvalidHandle : public resource_core::BaseMsgID {
public:
    key_InvalidHandle() : BaseMsgID("KORVA:class", "InvalidHandle", 0) {}
};

} // namespace component_KORVA::catalog_class

// Every message class the library raises through velm::reportException.
#define SDL_VELM_MESSAGE_CLASSES(X)                                                                          \
    X(velm::messages::InvalidValue)                                                                          \
    X(velm::messages::NoSuchType)                                                                            \
    X(velm::messages::CannotCastIncompatibleTypes)                                                           \
    X(velm::messages::CannotModifyProxy)                                                                     \
    X(velm::messages::CannotAddSecondObject)                                                                 \
    X(velm::messages::CannotAddNonExistentObject)                                                            \
    X(velm::messages::CannotAddIncompatibleTypes)                                                            \
    X(velm::messages::CannotCreateCrossModelAssociation)                                                     \
    X(velm::messages::CannotCreateWithoutModel)
