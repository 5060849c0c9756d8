#pragma once

// Host arrays. Every value of the scripting environment is an m-by-n array of one class: numbers
// (double, int32, uint32, uint64), characters (UTF-16 text), cells (arrays of arrays), structs
// (named fields per element), strings (one UTF-16 text per element, the class "string") and objects
// of the class-object system (see om.hpp). An array is made by one of the kvaCreate functions and
// owned by whoever holds the pointer until kvaDestroyArray; functions that read an array never
// take it over, functions that store one into another (kvaSetCell, kvaSetField) do.
//
// The host's decisions:
// - Numeric arrays are real: a complexity other than 0 is refused ("UnsupportedComplexity").
// - Creating a numeric array of a non-numeric class is refused ("UnsupportedClass").
// - Positions are checked: reading or writing past an array's end is refused ("IndexOutOfRange").
// - Data pointers are typed: kvaGetInt32Data and the like answer null for an array of another class.
// - An array has two or more dimensions (rows, columns, then any further ones). An array whose
//   dimension list is opaque knows its element count but answers an empty dimension list until
//   kvaCompleteOpaqueDimensions; the binding registry hands out its arrays that way.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct kvaArray_tag;

// The class identifiers of host arrays.
enum kvaClassID : int {
    kvaUNKNOWN_CLASS = 0,
    kvaCELL_CLASS = 1,
    kvaSTRUCT_CLASS = 2,
    kvaCHAR_CLASS = 4,
    kvaDOUBLE_CLASS = 6,
    kvaINT32_CLASS = 12,
    kvaUINT32_CLASS = 13,
    kvaUINT64_CLASS = 15,
    kvaOBJECT_CLASS = 18, // objects of the class-object system and "string" arrays
};

// --- creation and destruction --------------------------------------------------------------------

kvaArray_tag* kvaCreateNumericMatrix(std::size_t rows, std::size_t columns, int classId, int complexity);
kvaArray_tag* kvaCreateNumericScalar(int classId, int complexity);
kvaArray_tag* kvaCreateDoubleScalar(double value);
// A 1-by-N character array of the NUL-terminated UTF-16 text (null gives 0-by-0).
kvaArray_tag* kvaCreateString_UTF16(char16_t const* text);
kvaArray_tag* kvaCreateCharArray(std::u16string const& text);
// A 1-by-N array of the class "string".
kvaArray_tag* kvaCreateStringArray(std::vector<std::u16string> const& texts);
// An m-by-n cell array of empty cells.
kvaArray_tag* kvaCreateCellMatrix(std::size_t rows, std::size_t columns);
// An m-by-n struct array with the given fields, each holding an empty array.
kvaArray_tag* kvaCreateStructMatrix(std::size_t rows, std::size_t columns,
                                    std::vector<std::string> const& fields);
// A deep copy; an object array's copy refers to the same objects.
kvaArray_tag* kvaDuplicateArray(kvaArray_tag const* array);
// Releases an array and what it holds; null is ignored.
void kvaDestroyArray(kvaArray_tag* array) noexcept;

// --- reading -------------------------------------------------------------------------------------

int kvaGetClassID(kvaArray_tag const* array);
std::size_t kvaGetM(kvaArray_tag const* array);
std::size_t kvaGetN(kvaArray_tag const* array);
std::size_t kvaGetNumberOfElements(kvaArray_tag const* array);
bool kvaIsEmpty(kvaArray_tag const* array);
// The dimension list: empty while opaque.
std::vector<std::size_t> kvaGetDimensions(kvaArray_tag const* array);
// Reshapes the array (at least two dimensions, the same element count; "InvalidDimensions").
void kvaSetDimensions(kvaArray_tag* array, std::vector<std::size_t> const& dimensions);
bool kvaHasOpaqueDimensions(kvaArray_tag const* array);
void kvaCompleteOpaqueDimensions(kvaArray_tag* array);
// Whether the array is of the named builtin class ("double", "int32", "uint32", "uint64", "char",
// "cell", "struct", "string") or of the class-system class of that dotted name or one of its
// subclasses.
bool kvaIsA(kvaArray_tag const* array, char const* className);
// Whether the array is an object array of exactly the class of that dotted name.
bool kvaIsClass(kvaArray_tag const* array, char const* dottedName);
// The name of the array's class: a builtin name or the dotted class name of its objects.
std::string kvaGetClassName(kvaArray_tag const* array);

std::int32_t* kvaGetInt32Data(kvaArray_tag* array);
std::int32_t const* kvaGetInt32Data(kvaArray_tag const* array);
double* kvaGetDoubleData(kvaArray_tag* array);
double const* kvaGetDoubleData(kvaArray_tag const* array);
std::uint32_t* kvaGetUInt32Data(kvaArray_tag* array);
std::uint64_t* kvaGetUInt64Data(kvaArray_tag* array);
std::uint32_t const* kvaGetUInt32Data(kvaArray_tag const* array);
std::uint64_t const* kvaGetUInt64Data(kvaArray_tag const* array);
// Element `index` of a numeric array as a double (refused for other classes and out of range).
double kvaGetNumber(kvaArray_tag const* array, std::size_t index);

// The text of a character array, or of element `index` of a "string" array.
std::u16string kvaGetChars(kvaArray_tag const* array);
std::u16string kvaGetString(kvaArray_tag const* array, std::size_t index);

// Cells: reading answers the cell's array (still owned by the cell array); writing takes `value`
// over and destroys what the cell held.
kvaArray_tag const* kvaGetCell(kvaArray_tag const* cells, std::size_t index);
void kvaSetCell(kvaArray_tag* cells, std::size_t index, kvaArray_tag* value);

// Struct fields, by element and name; an unknown field is refused ("NoSuchField").
std::vector<std::string> kvaGetFieldNames(kvaArray_tag const* structs);
kvaArray_tag const* kvaGetField(kvaArray_tag const* structs, std::size_t index, std::string const& field);
void kvaSetField(kvaArray_tag* structs, std::size_t index, std::string const& field, kvaArray_tag* value);
