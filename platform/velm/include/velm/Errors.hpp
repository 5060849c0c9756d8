#pragma once

// The framework's messages, the catalog "velm:messages", and the function that raises them. The
// framework reports misuse with these, and so do the components built on it.

#include <foundation/core/except/Exception.hpp>
#include <resource_core/BaseMsgID.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace velm::messages {

inline constexpr std::string_view catalogName = "velm:messages";

// A message of the framework catalog that carries no argument.
#define VELM_PLAIN_MESSAGE(Name)                                                                             \
    class Name : public resource_core::BaseMsgID {                                                           \
    public:                                                                                                  \
        Name()                                                                                               \
            : BaseMsgID(catalogName, #Name, 0) {}                                                            \
    };

// A value, position or handle that the operation does not accept.
VELM_PLAIN_MESSAGE(InvalidValue)
// A change asked of an unresolved proxy.
VELM_PLAIN_MESSAGE(CannotModifyProxy)
// A member put a second time into a collection of unique members.
VELM_PLAIN_MESSAGE(CannotAddSecondObject)
// An empty handle put into a collection.
VELM_PLAIN_MESSAGE(CannotAddNonExistentObject)
// Containment, or a proxy held by a set, that would reach into another model.
VELM_PLAIN_MESSAGE(CannotCreateCrossModelAssociation)
// An element asked for without a model to live in.
VELM_PLAIN_MESSAGE(CannotCreateWithoutModel)
// A change asked of a frozen model that no thaw allows.
VELM_PLAIN_MESSAGE(ModelIsFrozen)
// An element that would become its own container, directly or through its descendants.
VELM_PLAIN_MESSAGE(CannotCreateCircularContainment)
// A transaction committed or ended out of nesting order, or committed twice.
VELM_PLAIN_MESSAGE(TransactionOrder)

#undef VELM_PLAIN_MESSAGE

// A type the framework's registry does not know; the argument is its UTF-16 name.
class NoSuchType : public resource_core::BaseMsgID {
public:
    // From a NUL-terminated array: the name ends at the first NUL (or at the array's end).
    template <std::size_t N>
    explicit NoSuchType(char16_t const (&name)[N])
        : BaseMsgID(catalogName, "NoSuchType", 1) {
        std::u16string_view const whole(name, N);
        setArgument(0, std::u16string(whole.substr(0, whole.find(u'\0'))));
    }
    // From a name known only at run time.
    explicit NoSuchType(std::u16string const& name)
        : BaseMsgID(catalogName, "NoSuchType", 1) {
        setArgument(0, name);
    }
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

// A new element under the UUID of an element that is alive in the same model. The argument is the
// UUID's text.
class DuplicateElementId : public resource_core::BaseMsgID {
public:
    explicit DuplicateElementId(std::string const& uuid)
        : BaseMsgID(catalogName, "DuplicateElementId", 1) {
        setArgument(0, uuid);
    }
};

} // namespace velm::messages

namespace velm {
template <class K>
void reportException(K const& message) {
    throw foundation::core::except::Exception<K, std::exception, void>(message);
}
} // namespace velm
