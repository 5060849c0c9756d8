// The class-object system's state: packages, class infos, classes, bindings and conversions, and
// the dispatch of methods, properties and constructors.

#include "ArrayImpl.hpp"
#include "HostState.hpp"
#include "kobs/Factory.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>
#include <utility>

namespace kobs {

using internal::makeInterned;

namespace {

// --- the builtin "int32" -------------------------------------------------------------------------

std::int32_t toInt32(double value) noexcept {
    // NaN compares false with both limits below and would reach the cast, which is undefined for
    // it.
    if (std::isnan(value))
        return 0;
    // Halves round away from zero, 2.5 to 3 and -2.5 to -3. Rounding comes before the limit tests
    // so that the cast sees only whole values in range; 3e9 and infinity become 2147483647.
    double const rounded = std::round(value);
    if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(rounded);
}

detail::OwnedArray int32From(kvaArray_tag const* input) {
    if (input == nullptr)
        raise("InvalidConversion", "int32");
    // A wrapped value converts by its underlying array, which may be null; the error still names
    // the class of the input as the caller passed it.
    kvaArray_tag const* source = omIsKOBS(input) ? omGetUnderlyingArray(input) : input;
    if (source == nullptr || kvaGetClassID(source) == kvaCELL_CLASS ||
        kvaGetClassID(source) == kvaSTRUCT_CLASS || kvaGetClassID(source) == kvaCHAR_CLASS ||
        kvaGetClassID(source) == kvaOBJECT_CLASS)
        raise("InvalidConversion", kvaGetClassName(input) + " to int32");
    detail::OwnedArray result(kvaCreateNumericMatrix(kvaGetM(source), kvaGetN(source), kvaINT32_CLASS, 0));
    result->trailing = source->trailing;
    // The matrix was made from two dimensions; once the trailing ones are copied, its storage must
    // have the source's full count before the loop writes to it.
    result->int32s.resize(source->count());
    for (std::size_t i = 0; i < source->count(); ++i)
        result->int32s[i] = toInt32(kvaGetNumber(source, i));
    return result;
}

class Int32Constructor final : public KOBMethodInfo {
public:
    Int32Constructor()
        : m_signature(KOBMethodSignature::createMethodSignature()) {
        m_signature->addInputType(makeInterned("any"));
        m_signature->setOutputType(makeInterned("int32"));
        m_signature->setOptionalInputCount(1);
    }
    char const* getName() const override { return "int32"; }
    KOBMethodSignature const* getMethodSignature() const override { return m_signature.get(); }
    void invoke(void*, int* outputCount, kvaArray_tag** outputs, int inputCount,
                kvaArray_tag** inputs) override {
        if (outputs == nullptr)
            raise("OutputNotSet", "int32");
        detail::OwnedArray value;
        if (inputCount <= 0 || inputs == nullptr) {
            value.reset(kvaCreateNumericScalar(kvaINT32_CLASS, 0));
        } else {
            value = int32From(inputs[0]);
        }
        kvaArray_tag* target = outputs[0];
        // A value object already in the output slot is filled in place, dimensions included, so
        // pointers to it stay valid. Anything else in the slot gives way to the new array, which
        // the caller then owns.
        if (target != nullptr && omIsKOBS(target) && target->valueView) {
            target->rows = value->rows;
            target->columns = value->columns;
            target->trailing = value->trailing;
            target->underlying = std::move(value);
        } else {
            kvaDestroyArray(target);
            outputs[0] = value.release();
        }
        if (outputCount != nullptr && *outputCount == 0)
            *outputCount = 1;
    }

private:
    KOBMethodSignaturePtr m_signature;
};

} // namespace

void HostState::addBuiltins() {
    auto int32 = std::make_unique<KOBClass>(makeInterned("int32"), nullptr);
    int32->addMethod(new Int32Constructor());
    // The name is read before the class moves: std::move is only a cast, and the pointer leaves
    // int32 inside emplace.
    classes.emplace(int32->getInternedName(), std::move(int32));
}

HostState& state() {
    // Lives until the process ends: class infos and conversions of libraries that are still loaded
    // at exit point into them, and their destruction order is not ours to know.
    static HostState* const instance = new HostState();
    return *instance;
}

// --- bindings ------------------------------------------------------------------------------------

class BindingState {
public:
    static std::unordered_map<void const*, std::weak_ptr<KOBInterface>>& map() {
        static auto* const bindings = new std::unordered_map<void const*, std::weak_ptr<KOBInterface>>();
        return *bindings;
    }
    // Sets both directions together, object to native pointer and native pointer to object.
    // Callers first make sure that the native pointer has no live object, since an existing entry
    // is overwritten.
    static void bind(detail::SharedObject const& object, void* native, KOBInterned className) {
        object->m_native = native;
        object->m_boundClass = className;
        map()[native] = object;
    }
    // Unbinds and gives the binding back; answers whether there was one.
    static bool release(KOBInterface& object) {
        void* const native = object.m_native;
        if (native == nullptr)
            return false;
        KOBInterned const cls = object.m_boundClass;
        // Both directions are cleared before the class info is called, so a releaseInstance that
        // throws or leads back here leaves no binding that could be released twice.
        object.m_native = nullptr;
        object.m_boundClass = KOBInterned();
        map().erase(native);
        auto const found = state().classInfos.find(cls);
        if (found != state().classInfos.end())
            found->second->releaseInstance(&object, native);
        return true;
    }
    static void forgetAll() {
        for (auto& [native, weak] : map()) {
            if (detail::SharedObject const object = weak.lock()) {
                // Clearing the pointer also protects this loop: should the lock be the last
                // reference, the deleter's release finds null and returns before it erases from
                // the map being walked.
                object->m_native = nullptr;
                object->m_boundClass = KOBInterned();
            }
        }
        map().clear();
    }
};

namespace detail {

void releaseHandleObject(KOBInterface* object) noexcept {
    try {
        BindingState::release(*object);
    } catch (...) {
        // A release that fails still lets the object go; the binding is already gone.
    }
    delete object;
}

// Objects to be bound are made here because their deleter is what gives the binding back when the
// last reference goes.
SharedObject makeHandleObject(KOBInterned className) {
    return SharedObject(new KOBInterface(className, nullptr), HandleObjectDeleter());
}

} // namespace detail

void HostState::reset() {
    // Goes first, so that an object destroyed by the clears below has no binding left and calls no
    // class info.
    BindingState::forgetAll();
    classes.clear();
    conversions.clear();
    classInfos.clear();
    topLevel.clear();
    // Children first, so that no package outlives its parent's info.
    while (!packages.empty()) {
        auto deepest = packages.begin();
        // The longest name is taken as the deepest: "a.b" with 3 characters goes before "a" with
        // 1.
        for (auto it = packages.begin(); it != packages.end(); ++it)
            if (it->first.size() > deepest->first.size())
                deepest = it;
        packages.erase(deepest);
    }
    log.clear();
    usm = false;
    addBuiltins();
}

void* KOBInterface::getBoundObject(KOBInterned className) const {
    if (m_native == nullptr)
        return nullptr;
    // An empty name asks for whatever is bound. Otherwise the bound class must be the one named or
    // conform to it; if the bound class is not registered, conformance cannot be checked and the
    // answer is null.
    if (!className || className == m_boundClass)
        return m_native;
    KOBClass const* cls = KOBClass::getClass(m_boundClass);
    return cls != nullptr && cls->conformsTo(className) ? m_native : nullptr;
}

namespace factory::basic {

kvaArray_tag* BindingRegistry::announce(void* native, KOBInterned className, bool& isNew) {
    isNew = false;
    if (native == nullptr)
        return omCreateKOBSEmpty(className);
    kobs::detail::OwnedArray array(omCreateKOBSEmpty(className));
    auto const found = BindingState::map().find(native);
    // An entry may have outlived its object; lock then gives null, and the new object made below
    // takes over the entry.
    kobs::detail::SharedObject existing = found != BindingState::map().end() ? found->second.lock() : nullptr;
    // The array takes the existing object's own class, not `className`, and isNew stays false.
    if (existing) {
        // Another array already holds the object: share it.
        array->objectClass = existing->getClassName();
        array->objects.push_back(std::move(existing));
    } else {
        kobs::detail::SharedObject object = kobs::detail::makeHandleObject(className);
        BindingState::bind(object, native, className);
        array->objects.push_back(std::move(object));
        isNew = true;
    }
    array->rows = 1;
    array->columns = 1;
    array->opaqueDimensions = true;
    return array.release();
}

void BindingRegistry::announceForConstructor(void* native, KOBInterned className, kvaArray_tag* object) {
    if (object == nullptr || !omIsKOBS(object) || object->objects.empty())
        raise("NotAnObject", className.str());
    kobs::detail::SharedObject const& target = object->objects.front();
    // One native pointer goes with one object, so a binding on either side refuses the call, as
    // does a null pointer.
    if (native == nullptr || target->getBoundObject(KOBInterned()) != nullptr ||
        BindingState::map().count(native) != 0)
        raise("AlreadyBound", className.str());
    BindingState::bind(target, native, className);
}

bool BindingRegistry::remove(void* native) {
    auto const found = BindingState::map().find(native);
    if (found == BindingState::map().end())
        return false;
    // The lock keeps the object alive through release; `found` must not be used after that call,
    // which erases its entry.
    kobs::detail::SharedObject const object = found->second.lock();
    if (!object) {
        BindingState::map().erase(found);
        return false;
    }
    return BindingState::release(*object);
}

bool BindingRegistry::isBound(void const* native) {
    return BindingState::map().count(native) != 0;
}

std::size_t BindingRegistry::size() {
    return BindingState::map().size();
}

} // namespace factory::basic

} // namespace kobs
