// Calls the scripting classes of the package with host arrays built from the input: every method
// of every class (constructors included) through the host's dispatch and through the invoke
// convention directly, and every property through the host's get and set. The classes are found in
// the package tree, so that every scripting class the package registers joins by the row it has
// there; the objects that calls hand out feed later calls.

#include "fuzz/Guard.hpp"

#include "scripting/Package.hpp"

#include <kobs/Kobs.hpp>

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// One class of the package and what may be called on it.
struct Row {
    kobs::KOBClass* cls;
    std::vector<kobs::KOBMethodInfo*> methods;
    std::vector<std::string> properties;
};

void collect(kobs::KOBPackage* package, std::vector<Row>& rows) {
    for (kobs::KOBClassInfo* info : package->getClassInfos()) {
        kobs::KOBClass* const cls =
            kobs::KOBClass::getClass(kobs::internal::makeInterned(info->getFullName()));
        if (cls == nullptr)
            continue;
        Row row{cls, {}, {}};
        auto members = cls->getMemberIterator();
        while (kobs::KOBMember const* member = members->nextElement()) {
            if (kobs::KOBMethodInfo* method = kobs::kobiToMethod(member))
                row.methods.push_back(method);
            else if (member->kind == kobs::KOBMember::Kind::Property)
                row.properties.emplace_back(static_cast<kobs::KOBPropInfo*>(member->member)->getName());
        }
        rows.push_back(std::move(row));
    }
    for (kobs::KOBPackage* sub : package->getSubPackages())
        collect(sub, rows);
}

std::vector<Row>& rows() {
    static std::vector<Row> found;
    return found;
}

// Host arrays owned by one input's run: what it built and what calls handed out.
class Arrays {
public:
    explicit Arrays(FuzzedDataProvider& input)
        : m_input(input) {
        // The members of the enumerations are the first objects at hand.
        for (Row const& row : rows())
            for (kobs::KOBEnumInfo* member : row.cls->getEnumMembers())
                keep(kvaDuplicateArray(member->getValueObject()));
    }
    ~Arrays() {
        for (kvaArray_tag* array : m_owned)
            kvaDestroyArray(array);
    }
    Arrays(Arrays const&) = delete;
    Arrays& operator=(Arrays const&) = delete;

    // Takes `array` over; past the pool's limit it is released at once.
    void keep(kvaArray_tag* array) {
        if (array == nullptr)
            return;
        if (m_owned.size() < limit)
            m_owned.push_back(array);
        else
            kvaDestroyArray(array);
    }

    // An array built from the input, or one held already (always one held while the pool is full).
    // The pool owns it.
    kvaArray_tag* next(int depth = 0) {
        if (m_owned.size() < limit) {
            if (kvaArray_tag* const made = build(depth)) {
                m_owned.push_back(made);
                return made;
            }
        }
        return held();
    }

private:
    std::u16string text() {
        std::string const bytes = m_input.ConsumeRandomLengthString(16);
        std::u16string result;
        for (char const c : bytes)
            result.push_back(m_input.ConsumeBool()
                                 ? static_cast<char16_t>(static_cast<unsigned char>(c))
                                 : static_cast<char16_t>(0xD800 + static_cast<unsigned char>(c)));
        return result;
    }

    kvaArray_tag* numbers() {
        constexpr std::array<int, 4> classes{kvaDOUBLE_CLASS, kvaINT32_CLASS, kvaUINT32_CLASS,
                                             kvaUINT64_CLASS};
        int const classId = classes[m_input.ConsumeIntegralInRange<std::size_t>(0, classes.size() - 1)];
        std::size_t const rowsCount = m_input.ConsumeIntegralInRange<std::size_t>(0, 3);
        std::size_t const columns = m_input.ConsumeIntegralInRange<std::size_t>(0, 3);
        kvaArray_tag* const array = kvaCreateNumericMatrix(rowsCount, columns, classId, 0);
        std::size_t const n = rowsCount * columns;
        for (std::size_t i = 0; i < n; ++i) {
            if (double* d = kvaGetDoubleData(array))
                d[i] = m_input.ConsumeBool() ? m_input.ConsumeFloatingPoint<double>()
                                             : static_cast<double>(m_input.ConsumeIntegralInRange(-2, 8));
            else if (std::int32_t* i32 = kvaGetInt32Data(array))
                i32[i] = m_input.ConsumeIntegral<std::int32_t>();
            else if (std::uint32_t* u32 = kvaGetUInt32Data(array))
                u32[i] = m_input.ConsumeIntegral<std::uint32_t>();
            else if (std::uint64_t* u64 = kvaGetUInt64Data(array))
                u64[i] = m_input.ConsumeIntegral<std::uint64_t>();
        }
        return array;
    }

    kvaArray_tag* build(int depth) {
        switch (m_input.ConsumeIntegralInRange(0, 9)) {
        case 0:
            return kvaCreateDoubleScalar(m_input.ConsumeFloatingPoint<double>());
        case 1:
            return numbers();
        case 2:
            return kvaCreateCharArray(text());
        case 3: {
            std::vector<std::u16string> texts(m_input.ConsumeIntegralInRange<std::size_t>(0, 3));
            for (std::u16string& t : texts)
                t = m_input.ConsumeBool() ? text() : u"RISING";
            return kvaCreateStringArray(texts);
        }
        case 4: {
            std::size_t const n = m_input.ConsumeIntegralInRange<std::size_t>(0, 2);
            kvaArray_tag* const cells = kvaCreateCellMatrix(1, n);
            for (std::size_t i = 0; i < n && depth < 2; ++i)
                if (kvaArray_tag const* const inner = next(depth + 1))
                    kvaSetCell(cells, i, kvaDuplicateArray(inner));
            return cells;
        }
        case 5:
            return kvaCreateStructMatrix(1, m_input.ConsumeIntegralInRange<std::size_t>(0, 2),
                                         {"a", "value"});
        case 6:
            if (!rows().empty())
                return omCreateKOBSEmpty(
                    rows()[m_input.ConsumeIntegralInRange<std::size_t>(0, rows().size() - 1)]
                        .cls->getInternedName());
            return nullptr;
        default:
            // A copy of an array held already: an object a call handed out, or an enumeration member.
            if (m_owned.empty())
                return nullptr;
            return kvaDuplicateArray(held());
        }
    }

    kvaArray_tag* held() {
        if (m_owned.empty())
            return nullptr;
        return m_owned[m_input.ConsumeIntegralInRange<std::size_t>(0, m_owned.size() - 1)];
    }

    static constexpr std::size_t limit = 64;

    FuzzedDataProvider& m_input;
    std::vector<kvaArray_tag*> m_owned;
};

// Takes over the arrays in the output slots of a direct call. A slot of a numeric scalar output type
// holds the raw number, not an array.
void keepOutputs(kobs::KOBMethodInfo const& method, std::array<kvaArray_tag*, 16> const& outputs,
                 Arrays& arrays) {
    kobs::KOBMethodSignature const* const signature = method.getMethodSignature();
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (signature != nullptr && i < signature->getOutputTypes().size()) {
            std::string const& type = signature->getOutputTypes()[i].str();
            if (type == "int32 scalar" || type == "double scalar" || type == "uint32 scalar" ||
                type == "uint64 scalar")
                continue;
        }
        arrays.keep(outputs[i]);
    }
}

void call(FuzzedDataProvider& input, Arrays& arrays) {
    Row const& row = rows()[input.ConsumeIntegralInRange<std::size_t>(0, rows().size() - 1)];
    std::vector<kvaArray_tag*> inputs(input.ConsumeIntegralInRange<std::size_t>(0, 3));
    for (kvaArray_tag*& array : inputs)
        array = arrays.next();
    int const outputCount = input.ConsumeIntegralInRange(0, 2);
    switch (input.ConsumeIntegralInRange(0, 4)) {
    case 0:
    case 1: {
        if (row.methods.empty())
            return;
        kobs::KOBMethodInfo* const method =
            row.methods[input.ConsumeIntegralInRange<std::size_t>(0, row.methods.size() - 1)];
        if (input.ConsumeBool()) {
            for (kvaArray_tag* result :
                 kobs::invokeByClass(row.cls->getInternedName(), method->getName(), inputs, outputCount))
                arrays.keep(result);
            return;
        }
        // The convention itself: room for more outputs than asked, in case a method raises the count.
        std::array<kvaArray_tag*, 16> outputs{};
        int count = outputCount;
        try {
            method->invoke(nullptr, &count, outputs.data(), static_cast<int>(inputs.size()), inputs.data());
        } catch (...) {
            keepOutputs(*method, outputs, arrays);
            throw;
        }
        keepOutputs(*method, outputs, arrays);
        return;
    }
    case 2:
        arrays.keep(kobs::construct(row.cls->getInternedName(), inputs));
        return;
    case 3:
        if (!row.properties.empty() && !inputs.empty())
            arrays.keep(kobs::getProperty(
                inputs[0],
                row.properties[input.ConsumeIntegralInRange<std::size_t>(0, row.properties.size() - 1)]));
        return;
    default:
        if (!row.properties.empty() && inputs.size() >= 2)
            kobs::setProperty(
                inputs[0],
                row.properties[input.ConsumeIntegralInRange<std::size_t>(0, row.properties.size() - 1)],
                inputs[1]);
        return;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sequencediagram::lang::syntax::kbi::createAndRegisterPackage();
    kobs::KOBPackage* const package = kobs::KOBPackage::getPackage(
        kobs::internal::makeInterned(std::string("sequencediagram.lang.syntax")));
    if (package == nullptr)
        fuzzing::fault("set-up", "the package is not registered");
    collect(package, rows());
    if (rows().empty())
        fuzzing::fault("set-up", "the package has no scripting classes");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    Arrays arrays(input);
    fuzzing::steps(
        32, [&] { return input.remaining_bytes(); }, [&] { call(input, arrays); });
    return 0;
}
