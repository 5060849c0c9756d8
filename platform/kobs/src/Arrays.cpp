// Host arrays and the object functions over them.

#include "ArrayImpl.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

using kobs::detail::OwnedArray;

namespace kobs::detail {

void checkIndex(std::size_t index, std::size_t count) {
    if (index >= count)
        raise("IndexOutOfRange", std::to_string(index) + " of " + std::to_string(count));
}

} // namespace kobs::detail

namespace {

kvaArray_tag const& checked(kvaArray_tag const* array) {
    if (array == nullptr)
        kobs::raise("NullArray", "kva");
    return *array;
}

bool isNumericClass(int classId) noexcept {
    return classId == kvaDOUBLE_CLASS || classId == kvaINT32_CLASS || classId == kvaUINT32_CLASS ||
           classId == kvaUINT64_CLASS;
}

OwnedArray makeArray(int classId, std::size_t rows, std::size_t columns) {
    OwnedArray array(new kvaArray_tag());
    array->classId = classId;
    array->rows = rows;
    array->columns = columns;
    return array;
}

void copyInto(kvaArray_tag& to, kvaArray_tag const& from) {
    to.classId = from.classId;
    to.rows = from.rows;
    to.columns = from.columns;
    to.trailing = from.trailing;
    to.opaqueDimensions = from.opaqueDimensions;
    to.int32s = from.int32s;
    to.doubles = from.doubles;
    to.uint32s = from.uint32s;
    to.uint64s = from.uint64s;
    to.chars = from.chars;
    to.fields = from.fields;
    to.cells.clear();
    for (auto const& cell : from.cells)
        to.cells.emplace_back(kvaDuplicateArray(cell.get()));
    to.isString = from.isString;
    to.strings = from.strings;
    to.objectClass = from.objectClass;
    to.underlying.reset(from.underlying ? kvaDuplicateArray(from.underlying.get()) : nullptr);
    to.objects = from.objects;
    if (from.valueView)
        to.valueView = std::make_unique<kobs::KOBInterface>(from.objectClass, &to);
}

std::size_t fieldPosition(kvaArray_tag const& structs, std::string const& field) {
    for (std::size_t f = 0; f < structs.fields.size(); ++f)
        if (structs.fields[f] == field)
            return f;
    kobs::raise("NoSuchField", field);
}

} // namespace

kvaArray_tag* kvaCreateNumericMatrix(std::size_t rows, std::size_t columns, int classId, int complexity) {
    if (!isNumericClass(classId))
        kobs::raise("UnsupportedClass", std::to_string(classId));
    if (complexity != 0)
        kobs::raise("UnsupportedComplexity", std::to_string(complexity));
    OwnedArray array = makeArray(classId, rows, columns);
    std::size_t const n = rows * columns;
    switch (classId) {
    case kvaDOUBLE_CLASS:
        array->doubles.assign(n, 0.0);
        break;
    case kvaINT32_CLASS:
        array->int32s.assign(n, 0);
        break;
    case kvaUINT32_CLASS:
        array->uint32s.assign(n, 0);
        break;
    default:
        array->uint64s.assign(n, 0);
        break;
    }
    return array.release();
}

kvaArray_tag* kvaCreateNumericScalar(int classId, int complexity) {
    return kvaCreateNumericMatrix(1, 1, classId, complexity);
}

kvaArray_tag* kvaCreateDoubleScalar(double value) {
    kvaArray_tag* array = kvaCreateNumericScalar(kvaDOUBLE_CLASS, 0);
    array->doubles[0] = value;
    return array;
}

kvaArray_tag* kvaCreateString_UTF16(char16_t const* text) {
    return kvaCreateCharArray(text == nullptr ? std::u16string() : std::u16string(text));
}

kvaArray_tag* kvaCreateCharArray(std::u16string const& text) {
    OwnedArray array = makeArray(kvaCHAR_CLASS, text.empty() ? 0 : 1, text.size());
    array->chars = text;
    return array.release();
}

kvaArray_tag* kvaCreateStringArray(std::vector<std::u16string> const& texts) {
    OwnedArray array = makeArray(kvaOBJECT_CLASS, texts.empty() ? 0 : 1, texts.size());
    array->isString = true;
    array->strings = texts;
    return array.release();
}

kvaArray_tag* kvaCreateCellMatrix(std::size_t rows, std::size_t columns) {
    OwnedArray array = makeArray(kvaCELL_CLASS, rows, columns);
    for (std::size_t i = 0; i < rows * columns; ++i)
        array->cells.emplace_back(kvaCreateNumericMatrix(0, 0, kvaDOUBLE_CLASS, 0));
    return array.release();
}

kvaArray_tag* kvaCreateStructMatrix(std::size_t rows, std::size_t columns,
                                    std::vector<std::string> const& fields) {
    OwnedArray array = makeArray(kvaSTRUCT_CLASS, rows, columns);
    array->fields = fields;
    for (std::size_t i = 0; i < rows * columns * fields.size(); ++i)
        array->cells.emplace_back(kvaCreateNumericMatrix(0, 0, kvaDOUBLE_CLASS, 0));
    return array.release();
}

kvaArray_tag* kvaDuplicateArray(kvaArray_tag const* array) {
    OwnedArray copy(new kvaArray_tag());
    copyInto(*copy, checked(array));
    return copy.release();
}

void kvaDestroyArray(kvaArray_tag* array) noexcept {
    delete array;
}

int kvaGetClassID(kvaArray_tag const* array) {
    return checked(array).classId;
}
std::size_t kvaGetM(kvaArray_tag const* array) {
    return checked(array).rows;
}
std::size_t kvaGetN(kvaArray_tag const* array) {
    return checked(array).columns;
}
std::size_t kvaGetNumberOfElements(kvaArray_tag const* array) {
    return checked(array).count();
}
bool kvaIsEmpty(kvaArray_tag const* array) {
    return checked(array).count() == 0;
}

std::vector<std::size_t> kvaGetDimensions(kvaArray_tag const* array) {
    kvaArray_tag const& a = checked(array);
    if (a.opaqueDimensions)
        return {};
    std::vector<std::size_t> dimensions{a.rows, a.columns};
    dimensions.insert(dimensions.end(), a.trailing.begin(), a.trailing.end());
    return dimensions;
}

void kvaSetDimensions(kvaArray_tag* array, std::vector<std::size_t> const& dimensions) {
    kvaArray_tag& a = const_cast<kvaArray_tag&>(checked(array));
    std::size_t product = 1;
    for (std::size_t d : dimensions)
        product *= d;
    if (dimensions.size() < 2 || product != a.count())
        kobs::raise("InvalidDimensions", std::to_string(dimensions.size()) + " dimensions of " +
                                             std::to_string(product) + " for " + std::to_string(a.count()) +
                                             " elements");
    a.rows = dimensions[0];
    a.columns = dimensions[1];
    a.trailing.assign(dimensions.begin() + 2, dimensions.end());
    a.opaqueDimensions = false;
    if (a.underlying)
        kvaSetDimensions(a.underlying.get(), dimensions);
}

bool kvaHasOpaqueDimensions(kvaArray_tag const* array) {
    return checked(array).opaqueDimensions;
}

void kvaCompleteOpaqueDimensions(kvaArray_tag* array) {
    const_cast<kvaArray_tag&>(checked(array)).opaqueDimensions = false;
}

std::string kvaGetClassName(kvaArray_tag const* array) {
    kvaArray_tag const& a = checked(array);
    switch (a.classId) {
    case kvaCELL_CLASS:
        return "cell";
    case kvaSTRUCT_CLASS:
        return "struct";
    case kvaCHAR_CLASS:
        return "char";
    case kvaDOUBLE_CLASS:
        return "double";
    case kvaINT32_CLASS:
        return "int32";
    case kvaUINT32_CLASS:
        return "uint32";
    case kvaUINT64_CLASS:
        return "uint64";
    case kvaOBJECT_CLASS:
        return a.isString ? "string" : a.objectClass.str();
    default:
        return "";
    }
}

bool kvaIsA(kvaArray_tag const* array, char const* className) {
    kvaArray_tag const& a = checked(array);
    if (className == nullptr)
        return false;
    std::string const name(className);
    if (kvaGetClassName(array) == name)
        return true;
    if (a.classId != kvaOBJECT_CLASS || a.isString)
        return false;
    kobs::KOBClass const* cls = kobs::KOBClass::getClass(a.objectClass);
    return cls != nullptr && cls->conformsTo(kobs::internal::makeInterned(std::string(name)));
}

bool kvaIsClass(kvaArray_tag const* array, char const* dottedName) {
    kvaArray_tag const& a = checked(array);
    return dottedName != nullptr && a.classId == kvaOBJECT_CLASS && !a.isString &&
           a.objectClass.str() == dottedName;
}

std::int32_t* kvaGetInt32Data(kvaArray_tag* array) {
    return checked(array).classId == kvaINT32_CLASS ? array->int32s.data() : nullptr;
}
std::int32_t const* kvaGetInt32Data(kvaArray_tag const* array) {
    return checked(array).classId == kvaINT32_CLASS ? array->int32s.data() : nullptr;
}
double* kvaGetDoubleData(kvaArray_tag* array) {
    return checked(array).classId == kvaDOUBLE_CLASS ? array->doubles.data() : nullptr;
}
double const* kvaGetDoubleData(kvaArray_tag const* array) {
    return checked(array).classId == kvaDOUBLE_CLASS ? array->doubles.data() : nullptr;
}
std::uint32_t* kvaGetUInt32Data(kvaArray_tag* array) {
    return checked(array).classId == kvaUINT32_CLASS ? array->uint32s.data() : nullptr;
}
std::uint32_t const* kvaGetUInt32Data(kvaArray_tag const* array) {
    return checked(array).classId == kvaUINT32_CLASS ? array->uint32s.data() : nullptr;
}
std::uint64_t* kvaGetUInt64Data(kvaArray_tag* array) {
    return checked(array).classId == kvaUINT64_CLASS ? array->uint64s.data() : nullptr;
}
std::uint64_t const* kvaGetUInt64Data(kvaArray_tag const* array) {
    return checked(array).classId == kvaUINT64_CLASS ? array->uint64s.data() : nullptr;
}

double kvaGetNumber(kvaArray_tag const* array, std::size_t index) {
    kvaArray_tag const& a = checked(array);
    kobs::detail::checkIndex(index, a.count());
    switch (a.classId) {
    case kvaDOUBLE_CLASS:
        return a.doubles[index];
    case kvaINT32_CLASS:
        return a.int32s[index];
    case kvaUINT32_CLASS:
        return a.uint32s[index];
    case kvaUINT64_CLASS:
        return static_cast<double>(a.uint64s[index]);
    default:
        kobs::raise("NotNumeric", kvaGetClassName(array));
    }
}

std::u16string kvaGetChars(kvaArray_tag const* array) {
    kvaArray_tag const& a = checked(array);
    if (a.classId != kvaCHAR_CLASS)
        kobs::raise("NotText", kvaGetClassName(array));
    return a.chars;
}

std::u16string kvaGetString(kvaArray_tag const* array, std::size_t index) {
    kvaArray_tag const& a = checked(array);
    if (!a.isString)
        kobs::raise("NotText", kvaGetClassName(array));
    kobs::detail::checkIndex(index, a.strings.size());
    return a.strings[index];
}

kvaArray_tag const* kvaGetCell(kvaArray_tag const* cells, std::size_t index) {
    kvaArray_tag const& a = checked(cells);
    if (a.classId != kvaCELL_CLASS)
        kobs::raise("NotCell", kvaGetClassName(cells));
    kobs::detail::checkIndex(index, a.cells.size());
    return a.cells[index].get();
}

void kvaSetCell(kvaArray_tag* cells, std::size_t index, kvaArray_tag* value) {
    OwnedArray owned(value);
    kvaArray_tag& a = const_cast<kvaArray_tag&>(checked(cells));
    if (a.classId != kvaCELL_CLASS)
        kobs::raise("NotCell", kvaGetClassName(cells));
    kobs::detail::checkIndex(index, a.cells.size());
    if (!owned)
        owned.reset(kvaCreateNumericMatrix(0, 0, kvaDOUBLE_CLASS, 0));
    a.cells[index] = std::move(owned);
}

std::vector<std::string> kvaGetFieldNames(kvaArray_tag const* structs) {
    return checked(structs).fields;
}

kvaArray_tag const* kvaGetField(kvaArray_tag const* structs, std::size_t index, std::string const& field) {
    kvaArray_tag const& a = checked(structs);
    if (a.classId != kvaSTRUCT_CLASS)
        kobs::raise("NotStruct", kvaGetClassName(structs));
    kobs::detail::checkIndex(index, a.count());
    return a.cells[index * a.fields.size() + fieldPosition(a, field)].get();
}

void kvaSetField(kvaArray_tag* structs, std::size_t index, std::string const& field, kvaArray_tag* value) {
    OwnedArray owned(value);
    kvaArray_tag& a = const_cast<kvaArray_tag&>(checked(structs));
    if (a.classId != kvaSTRUCT_CLASS)
        kobs::raise("NotStruct", kvaGetClassName(structs));
    kobs::detail::checkIndex(index, a.count());
    std::size_t const position = index * a.fields.size() + fieldPosition(a, field);
    if (!owned)
        owned.reset(kvaCreateNumericMatrix(0, 0, kvaDOUBLE_CLASS, 0));
    a.cells[position] = std::move(owned);
}

// --- object functions ----------------------------------------------------------------------------

bool omIsKOBS(kvaArray_tag const* array) {
    kvaArray_tag const& a = checked(array);
    return a.classId == kvaOBJECT_CLASS && !a.isString;
}

kvaArray_tag const* omGetUnderlyingArray(kvaArray_tag const* array) {
    kvaArray_tag const& a = checked(array);
    if (!omIsKOBS(array))
        return array;
    return a.underlying.get();
}

std::size_t omGetNumberOfElementsInUnderlyingArray(kvaArray_tag const* array) {
    kvaArray_tag const& a = checked(array);
    if (!omIsKOBS(array))
        return a.count();
    return a.underlying ? a.underlying->count() : a.objects.size();
}

kvaArray_tag* omCreateBuiltinBasedArrayFromUnderlyingArray(kobs::KOBInterned className,
                                                           kvaArray_tag const* underlying) {
    kvaArray_tag const& u = checked(underlying);
    kobs::KOBClass const* cls = kobs::KOBClass::getClass(className);
    if (cls == nullptr)
        kobs::raise("UndefinedClass", className.str());
    if (!cls->isValueClass())
        kobs::raise("NotAValueClass", className.str());
    OwnedArray array = makeArray(kvaOBJECT_CLASS, u.rows, u.columns);
    array->trailing = u.trailing;
    array->objectClass = className;
    array->underlying.reset(kvaDuplicateArray(underlying));
    array->valueView = std::make_unique<kobs::KOBInterface>(className, array.get());
    return array.release();
}

kvaArray_tag* omCreateKOBSEmpty(kobs::KOBInterned className) {
    if (!className)
        kobs::raise("UndefinedClass", "");
    OwnedArray array = makeArray(kvaOBJECT_CLASS, 0, 0);
    array->objectClass = className;
    return array.release();
}

kobs::KOBInterface* omGetArrayElement(kvaArray_tag const* array, std::size_t index) {
    kvaArray_tag const& a = checked(array);
    if (!omIsKOBS(array))
        kobs::raise("NotAnObject", kvaGetClassName(array));
    if (a.valueView) {
        kobs::detail::checkIndex(index, std::max<std::size_t>(a.count(), 1));
        return a.valueView.get();
    }
    kobs::detail::checkIndex(index, a.objects.size());
    return a.objects[index].get();
}
