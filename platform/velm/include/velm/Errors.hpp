#pragma once

// The framework reports misuse with the message identifiers of the catalog "velm:messages"; the
// library raises the same messages, whose classes are header-only.
#include "values/Exceptions.hpp"

namespace velm::messages {

// A change asked of a frozen model that no thaw allows.
class ModelIsFrozen : public resource_core::BaseMsgID {
public:
    ModelIsFrozen() : BaseMsgID(catalogName, "ModelIsFrozen", 0) {}
};

// An element that would become its own container, directly or through its descendants.
class CannotCreateCircularContainment : public resource_core::BaseMsgID {
public:
    CannotCreateCircularContainment() : BaseMsgID(catalogName, "CannotCreateCircularContainment", 0) {}
};

// A new element under the UUID of an element that is alive in the same model. The argument is the
// UUID's text.
class DuplicateElementId : public resource_core::BaseMsgID {
public:
    explicit DuplicateElementId(std::string const& uuid) : BaseMsgID(catalogName, "DuplicateElementId", 1) {
        setArgument(0, uuid);
    }
};

// A transaction committed or ended out of nesting order, or committed twice.
class TransactionOrder : public resource_core::BaseMsgID {
public:
    TransactionOrder() : BaseMsgID(catalogName, "TransactionOrder", 0) {}
};

} // namespace velm::messages
