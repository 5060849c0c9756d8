// The enumeration marshalers' shared reading and writing of host arrays, and their registration
// with the framework at load.

#include "scripting/EnumMarshalers.hpp"

namespace sequencediagram::lang::syntax::kbi {

namespace {

[[noreturn]] void refuse(char const* dottedName) {
    velm::reportException(velm::messages::CannotCastIncompatibleTypes(std::string(dottedName)));
    throw; // unreachable: reportException always throws
}

// The values of an int32 array, every one within its end.
std::vector<std::int32_t> int32Data(kvaArray_tag const* array, char const* dottedName) {
    std::int32_t const* data = array != nullptr ? kvaGetInt32Data(array) : nullptr;
    if (data == nullptr)
        refuse(dottedName);
    return std::vector<std::int32_t>(data, data + kvaGetNumberOfElements(array));
}

bool isNumeric(int classId) noexcept {
    return classId == kvaDOUBLE_CLASS || classId == kvaINT32_CLASS || classId == kvaUINT32_CLASS ||
           classId == kvaUINT64_CLASS;
}

} // namespace

bool isTextLike(kvaArray_tag const* array) {
    return kvaGetClassID(array) == kvaCHAR_CLASS || kvaIsA(array, "string") ||
           kvaGetClassID(array) == kvaCELL_CLASS;
}

std::vector<std::int32_t> int32ValuesOf(kvaArray_tag const* array, char const* dottedName) {
    if (array == nullptr)
        refuse(dottedName);
    if (isTextLike(array)) {
        kobs::KOBTypeConversion const* conversion =
            kobs::KOBTypeRepository::getConversion(internedName("any"), internedName(dottedName));
        if (conversion == nullptr)
            refuse(dottedName);
        OwnedArray const converted(conversion->convert(array));
        if (!converted || !kvaIsClass(converted.get(), dottedName))
            refuse(dottedName);
        if (kvaIsEmpty(converted.get()))
            return {};
        return int32Data(omGetUnderlyingArray(converted.get()), dottedName);
    }
    if (kvaIsClass(array, dottedName))
        return kvaIsEmpty(array) ? std::vector<std::int32_t>()
                                 : int32Data(omGetUnderlyingArray(array), dottedName);
    if (kvaGetClassID(array) == kvaINT32_CLASS)
        return int32Data(array, dottedName);
    bool const int32Based = omIsKOBS(array) && omGetUnderlyingArray(array) != nullptr;
    if (!int32Based && !isNumeric(kvaGetClassID(array)))
        refuse(dottedName);
    std::vector<kvaArray_tag*> results;
    try {
        results = kobs::invokeByClass(internedName("int32"), "int32", {const_cast<kvaArray_tag*>(array)});
    } catch (foundation::core::except::IMsgIDException const&) {
        refuse(dottedName); // the host cannot read it as int32
    }
    OwnedArray const result(results.empty() ? nullptr : results.front());
    for (std::size_t i = 1; i < results.size(); ++i)
        kvaDestroyArray(results[i]);
    return int32Data(result.get(), dottedName);
}

kvaArray_tag* enumerationArray(kobs::KOBInterned className, std::vector<std::int32_t> const& values) {
    if (values.empty())
        return omCreateKOBSEmpty(className);
    OwnedArray const matrix(kvaCreateNumericMatrix(1, values.size(), kvaINT32_CLASS, 0));
    std::copy(values.begin(), values.end(), kvaGetInt32Data(matrix.get()));
    return omCreateBuiltinBasedArrayFromUnderlyingArray(className, matrix.get());
}

void registerEnumMarshalers() {
#define SDL_ENUM(Name, position)                                                                             \
    {                                                                                                        \
        velm::meta::Type const type = EnumScripting<Name>::metaEnum();                                       \
        std::unique_ptr<velm::kbi::ValueMarshaler> marshaler =                                               \
            std::make_unique<velm::kbi::PolicyBasedEnumValueMarshaler<Name>>(type, std::string());           \
        velm::kbi::EmptyParentPackage::Registrar::registerTypeMarshaler(type, marshaler);                    \
    }
#include "metamodel/PackageTypes.def"
}

void unregisterEnumMarshalers() noexcept {
#define SDL_ENUM(Name, position)                                                                             \
    try {                                                                                                    \
        velm::kbi::EmptyParentPackage::Registrar::unregisterTypeMarshaler(EnumScripting<Name>::metaEnum());  \
    } catch (...) {                                                                                          \
        /* Not registered (or the registry is gone): the other enumerations still go. */                     \
    }
#include "metamodel/PackageTypes.def"
}

namespace {

// Registers the marshalers when the library is loaded (the first use of the package, which builds
// it) and unregisters them when it is unloaded.
struct EnumMarshalerRegistration {
    EnumMarshalerRegistration() noexcept {
        try {
            registerEnumMarshalers();
        } catch (...) {
            // A failed package build is reported to the next user of the package, not by ending the
            // host while it loads us.
        }
    }
    ~EnumMarshalerRegistration() { unregisterEnumMarshalers(); }
    EnumMarshalerRegistration(EnumMarshalerRegistration const&) = delete;
    EnumMarshalerRegistration& operator=(EnumMarshalerRegistration const&) = delete;
};

EnumMarshalerRegistration const g_registration;

} // namespace

} // namespace sequencediagram::lang::syntax::kbi
