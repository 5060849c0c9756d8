/*
 * Connects packages, types and enumerations with the host. A package with a dotted name is
 * attached below its parent package, which is created first when the host has none. Marshalers sit
 * in one process-wide map behind a mutex, keyed by the address of a type's implementation, so a
 * lookup finds one only between its registration and its removal. The converter for enumerations
 * uses neither: it reads texts from a host array, looks each up in its enumeration and wraps the
 * literals' int32 values in an object of its class.
 */
#include "velm/kbi/Kbi.hpp"

#include <fl/i18n/convert.hpp>
#include <foundation/core/except/Exception.hpp>
#include <kobs/om.hpp>
#include <velm/Errors.hpp>

#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>

namespace velm::kbi {

bool ValueMarshaler::isCorrectType(kvaArray_tag const* array) const {
    return array != nullptr && omIsKOBS(array) && kvaIsA(array, getClassName());
}

// --- package objects -----------------------------------------------------------------------------

EmptyParentPackage::EmptyParentPackage(std::string const& dottedName) {
    // The last dot splits the name: "a.b.c" gives the own name "c" and the parent "a.b". Without a
    // dot m_parentName stays empty, which registerPackage takes as a top-level package.
    std::size_t const dot = dottedName.rfind('.');
    if (dot == std::string::npos) {
        m_ownName = dottedName;
    } else {
        m_ownName = dottedName.substr(dot + 1);
        m_parentName = dottedName.substr(0, dot);
    }
}

void EmptyParentPackage::operator delete(void* memory) noexcept {
    utFree(memory);
}

void* EmptyParentPackage::allocate(std::size_t size) {
    // The memory comes zeroed, and a failure is thrown, so callers need no null test.
    void* const memory = std::calloc(1, size);
    if (memory == nullptr)
        throw foundation::core::except::bad_alloc();
    return memory;
}

namespace {
kobs::KOBInterned internedOrNull(std::string const& text) {
    return text.empty() ? kobs::KOBInterned() : kobs::internal::makeInterned(std::string(text));
}
} // namespace

void EmptyParentPackage::registerPackage() {
    if (m_parentName.empty()) {
        kobs::KOBPackage::addPackage(this);
        return;
    }
    kobs::KOBInterned const parentName = internedOrNull(m_parentName);
    kobs::KOBPackage* parent = kobs::KOBPackage::getPackage(parentName);
    // The parent is looked up again after its creation, because the pointer needed below has to be
    // the one the host knows.
    if (parent == nullptr) {
        createAndRegister<EmptyParentPackage>(m_parentName);
        parent = kobs::KOBPackage::getPackage(parentName);
        if (parent == nullptr)
            throw std::runtime_error("the host did not keep the registered package " + m_parentName);
    }
    parent->addSubPackage(this);
}

// --- the registrar -------------------------------------------------------------------------------

namespace {
// The mutex guards byType. The keys are plain addresses that keep no type alive, so an entry has
// to be removed while its type still exists.
struct Marshalers {
    std::mutex mutex;
    std::map<ModelElement::Impl const*, std::unique_ptr<ValueMarshaler>> byType;
};
Marshalers& marshalers() {
    // Lives until the process ends: libraries unregister from their static destructors.
    static Marshalers* const instance = new Marshalers();
    return *instance;
}
} // namespace

void EmptyParentPackage::Registrar::registerTypeMarshaler(meta::Type const& type,
                                                          std::unique_ptr<ValueMarshaler>& marshaler) {
    if (!type || !marshaler)
        reportException(messages::InvalidValue());
    Marshalers& m = marshalers();
    std::lock_guard const lock(m.mutex);
    // The first registration wins: the marshaler is moved from only when the slot is empty, so on
    // a duplicate the caller still owns the one it passed.
    auto& slot = m.byType[type.elementImpl()];
    if (!slot)
        slot = std::move(marshaler);
}

void EmptyParentPackage::Registrar::unregisterTypeMarshaler(meta::Type const& type) {
    // Declared outside the locked block so that the marshaler is destroyed after the mutex is
    // released; its destructor could otherwise not call the registrar without blocking on itself.
    std::unique_ptr<ValueMarshaler> removed;
    {
        Marshalers& m = marshalers();
        std::lock_guard const lock(m.mutex);
        auto const found = m.byType.find(type.elementImpl());
        if (!type || found == m.byType.end())
            reportException(messages::InvalidValue());
        removed = std::move(found->second);
        m.byType.erase(found);
    }
}

// Null means that no marshaler is registered. The map keeps ownership and the lock ends with the
// call, so the pointer is good only until the type is unregistered.
ValueMarshaler* EmptyParentPackage::Registrar::getTypeMarshaler(meta::Type const& type) {
    Marshalers& m = marshalers();
    std::lock_guard const lock(m.mutex);
    auto const found = m.byType.find(type.elementImpl());
    return found == m.byType.end() ? nullptr : found->second.get();
}

std::size_t EmptyParentPackage::Registrar::size() {
    Marshalers& m = marshalers();
    std::lock_guard const lock(m.mutex);
    return m.byType.size();
}

// --- text to enumeration objects -----------------------------------------------------------------

FromAnyAsStringTypeConverter::FromAnyAsStringTypeConverter(kobs::KOBClass* cls, meta::Enum enumeration)
    : m_className(cls != nullptr ? cls->getInternedName() : kobs::KOBInterned())
    , m_enum(std::move(enumeration)) {
    if (cls == nullptr || !m_enum)
        reportException(messages::InvalidValue());
}

namespace {
// A character array is one text, even when it is empty, while an empty string array or cell array
// gives no texts at all. A cell must hold character arrays; a "string" inside a cell is refused.
std::vector<std::u16string> textsOf(kvaArray_tag const* input) {
    std::vector<std::u16string> texts;
    if (input == nullptr)
        reportException(messages::InvalidValue());
    if (kvaGetClassID(input) == kvaCHAR_CLASS) {
        texts.push_back(kvaGetChars(input));
    } else if (kvaIsA(input, "string")) {
        for (std::size_t i = 0; i < kvaGetNumberOfElements(input); ++i)
            texts.push_back(kvaGetString(input, i));
    } else if (kvaGetClassID(input) == kvaCELL_CLASS) {
        for (std::size_t i = 0; i < kvaGetNumberOfElements(input); ++i) {
            kvaArray_tag const* cell = kvaGetCell(input, i);
            if (kvaGetClassID(cell) != kvaCHAR_CLASS)
                reportException(messages::InvalidValue());
            texts.push_back(kvaGetChars(cell));
        }
    } else {
        reportException(messages::InvalidValue());
    }
    return texts;
}
} // namespace

kvaArray_tag* FromAnyAsStringTypeConverter::convert(kvaArray_tag const* input) const {
    std::vector<std::u16string> const texts = textsOf(input);
    struct Destroy {
        void operator()(kvaArray_tag* a) const noexcept { kvaDestroyArray(a); }
    };
    // The owner frees the matrix also when a later text matches no literal and the loop raises.
    std::unique_ptr<kvaArray_tag, Destroy> values(kvaCreateNumericMatrix(1, texts.size(), kvaINT32_CLASS, 0));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The name is tried before the public id, so a text that fits both takes the literal of
        // that name. Two texts whose literals have the values 1 and 3 fill the 1-by-2 matrix with
        // 1 and 3.
        meta::EnumLiteral literal = m_enum->getLiteralByName(texts[i]);
        if (!literal)
            literal = m_enum->getLiteralByPublicId(texts[i]);
        if (!literal)
            reportException(messages::InvalidValue());
        kvaGetInt32Data(values.get())[i] = literal->getValue();
    }
    if (texts.empty())
        return omCreateKOBSEmpty(m_className);
    return omCreateBuiltinBasedArrayFromUnderlyingArray(m_className, values.get());
}

} // namespace velm::kbi
