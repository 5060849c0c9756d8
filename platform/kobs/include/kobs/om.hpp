#pragma once

// Host object functions: arrays whose elements are objects of the class-object system.
//
// An object array has a class (a dotted name). Objects of a value class (such as a class built on
// the builtin "int32") live in an underlying builtin array that the object array carries; objects of
// a handle class are host objects (kobs::KOBInterface), each of which may be bound to a native
// object through the binding registry.
//
// The host's decisions:
// - omGetUnderlyingArray of an array that is no object array answers the array itself, so that
//   readers see the numbers of a plain numeric array; a handle-class array has none (null).
// - omGetNumberOfElementsInUnderlyingArray counts the elements of that underlying array, or the
//   objects of a handle-class array.
// - omCreateBuiltinBasedArrayFromUnderlyingArray copies the given array; it refuses a class that is
//   not registered ("UndefinedClass") or is no value class ("NotAValueClass").
// - omGetArrayElement answers the host object at a position, checked ("IndexOutOfRange"); for a
//   value-class array every position answers the array's own object view.

#include "kobs/Interned.hpp"
#include "kobs/kva.hpp"

#include <cstddef>

namespace kobs {
class KOBInterface;
struct KOBClient;
} // namespace kobs

bool omIsKOBS(kvaArray_tag const* array);
kvaArray_tag const* omGetUnderlyingArray(kvaArray_tag const* array);
std::size_t omGetNumberOfElementsInUnderlyingArray(kvaArray_tag const* array);
kvaArray_tag* omCreateBuiltinBasedArrayFromUnderlyingArray(kobs::KOBInterned className,
                                                           kvaArray_tag const* underlying);
// A 0-by-0 object array of the class (which need not be registered yet).
kvaArray_tag* omCreateKOBSEmpty(kobs::KOBInterned className);
kobs::KOBInterface* omGetArrayElement(kvaArray_tag const* array, std::size_t index);
// Constructs an object of the class with its constructor (the method named like the class's last
// name segment), the `count` arguments and the client; the result is a new array.
kvaArray_tag* omConstructObjectWithClient(kobs::KOBInterned className, int count, kvaArray_tag** arguments,
                                          kobs::KOBClient const* client);
// Whether the host runs its unified session mode (settable through kobs::hooks::setUsingUSM).
bool omGetKobsUsingUSM();
