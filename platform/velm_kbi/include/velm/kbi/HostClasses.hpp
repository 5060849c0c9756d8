#pragma once

// The framework's own host classes, in the host package "velm": "velm.ModelElement" (the root of
// every element class) and "velm.meta.Class" (metaclass objects), "velm.Model", and the classes of
// collection objects ("velm.Sequence", "velm.Set", "velm.Map", "velm.Multimap",
// "velm.PrimitiveSequence", "velm.PrimitiveSet", "velm.PrimitiveAssociativeCollection").
//
// The framework's decisions:
// - Every binding under one of these classes holds one reference: on the element (element and
//   metaclass objects), on the model (model objects), or on the collection's owning element
//   (collection objects, bound to their `velm::AbstractOwnedCollection`). The host's release of the
//   object gives it back, once.
// - The classes have no members of their own but one: the element collections ("velm.Sequence",
//   "velm.Set", "velm.Map", "velm.Multimap") have "add" (collection, element), which hands the
//   element to the collection's generic add, so that a script can put an element it constructed
//   into a collection that has no creating method for its class (a containment makes the owner the
//   element's container). An unbound collection raises "KORVA:class" / "InvalidHandle", an element
//   input that holds no live element "InvalidValue". Scripts reach models and collections through
//   the library's classes and through `modelObject`.

#include <kobs/Kobs.hpp>
#include <velm/Collections.hpp>
#include <velm/ModelHandle.hpp>

namespace velm::kbi {

// The dotted host names of the framework's classes.
inline constexpr char const modelElementClassName[] = "velm.ModelElement";
inline constexpr char const modelClassName[] = "velm.Model";

// Registers the package "velm" with its classes, unless the host knows it already.
void registerFrameworkPackage();

// An array holding the host object bound to `model` (the existing one, or a new one that holds a
// reference on the model); an empty handle gives an empty array of "velm.Model".
kvaArray_tag* modelObject(Model const& model);

// The model bound to the first object of `array`, or an empty handle (an empty array, another class).
Model modelOf(kvaArray_tag const* array);

} // namespace velm::kbi
