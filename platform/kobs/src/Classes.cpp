// Packages, classes and their members, the type repository and the host's dispatch.

#include "ArrayImpl.hpp"
#include "HostState.hpp"
#include "kobs/Factory.hpp"

#include <bit>
#include <cstring>
#include <utility>

namespace kobs {

using internal::makeInterned;

namespace {

std::string lastSegment(std::string const& dotted) {
    std::size_t const dot = dotted.rfind('.');
    return dot == std::string::npos ? dotted : dotted.substr(dot + 1);
}

constexpr int maxDepth = 256; // deeper superclass chains are taken as cycles

} // namespace

KOBClient const* defaultClient() noexcept {
    static KOBClient const client;
    return &client;
}

// --- signatures ----------------------------------------------------------------------------------

void KOBMethodSignatureDeleter::operator()(KOBMethodSignature* signature) const noexcept {
    if (signature != nullptr)
        signature->destroy();
}

KOBMethodSignaturePtr KOBMethodSignature::createMethodSignature() {
    return KOBMethodSignaturePtr(new KOBMethodSignature());
}

void KOBMethodSignature::setOptionalInputCount(std::size_t count) {
    if (count > m_inputs.size())
        raise("InvalidSignature", std::to_string(count) + " optional of " + std::to_string(m_inputs.size()));
    m_optional = count;
}

KOBMethodInfo* kobiToMethod(KOBMember const* member) noexcept {
    return member != nullptr && member->kind == KOBMember::Kind::Method
               ? static_cast<KOBMethodInfo*>(member->member)
               : nullptr;
}

// --- classes -------------------------------------------------------------------------------------

KOBClass::KOBClass(KOBInterned name, KOBClassInfo* info)
    : m_name(name)
    , m_shortName(lastSegment(name.str()))
    , m_info(info) {}

KOBClass::~KOBClass() = default;

KOBClass* KOBClass::getClass(KOBInterned name, void const* functionHandle) {
    (void)functionHandle;
    if (!name)
        return nullptr;
    HostState& s = state();
    if (auto const found = s.classes.find(name); found != s.classes.end())
        return found->second.get();
    std::string const& dotted = name.str();
    std::size_t const dot = dotted.rfind('.');
    if (dot == std::string::npos)
        return nullptr;
    KOBPackage* package = KOBPackage::getPackage(makeInterned(dotted.substr(0, dot)));
    if (package == nullptr)
        return nullptr;
    package->ensureInitialized();
    if (auto const found = s.classes.find(name); found != s.classes.end())
        return found->second.get(); // defined while the package initialised
    auto const info = s.classInfos.find(name);
    if (info == s.classInfos.end())
        return nullptr;
    KOBClass* const cls =
        s.classes.emplace(name, std::make_unique<KOBClass>(name, info->second)).first->second.get();
    try {
        info->second->defineClass(cls, defaultClient());
    } catch (...) {
        s.classes.erase(name); // the next lookup defines it afresh
        throw;
    }
    return cls;
}

void KOBClass::addSuperclass(KOBInterned name, int first, int second, int third) {
    (void)first;
    (void)second;
    (void)third;
    m_superclass = name;
}

void KOBClass::addProperty(KOBPropInfo* property) {
    std::unique_ptr<KOBPropInfo> owned(property);
    if (!owned)
        raise("InvalidProperty", m_name.str());
    m_order.push_back({KOBMember::Kind::Property, owned.get(), this});
    m_properties.push_back(std::move(owned));
}

void KOBClass::addReadOnlyProperty(KOBPropInfo* property) {
    if (property == nullptr || !property->isReadOnly())
        raise("InvalidProperty", m_name.str() + (property ? std::string(".") + property->getName() : ""));
    addProperty(property);
}

void KOBClass::addMethod(KOBMethodInfo* method) {
    if (method == nullptr)
        raise("InvalidMethod", m_name.str());
    std::unique_ptr<KOBMethodInfo> owned(method);
    m_order.push_back({KOBMember::Kind::Method, owned.get(), this});
    m_methods.push_back(std::move(owned));
}

void KOBClass::addEnumMember(KOBEnumInfo* member) {
    if (member == nullptr)
        raise("InvalidEnumMember", m_name.str());
    std::unique_ptr<KOBEnumInfo> owned(member);
    m_order.push_back({KOBMember::Kind::EnumMember, owned.get(), this});
    m_enumMembers.push_back(std::move(owned));
}

KOBClass* KOBClass::getSuperclass() const {
    KOBClass* const super = getClass(m_superclass);
    return super == this ? nullptr : super;
}

bool KOBClass::conformsTo(KOBInterned name) const {
    KOBClass const* cls = this;
    for (int depth = 0; cls != nullptr && depth < maxDepth; ++depth, cls = cls->getSuperclass())
        if (cls->m_name == name)
            return true;
    return false;
}

bool KOBClass::isValueClass() const {
    return m_info == nullptr || !m_info->isHandleClass();
}

std::unique_ptr<KOBIterator> KOBClass::getMemberIterator() const {
    std::vector<KOBMember> members;
    KOBClass const* cls = this;
    for (int depth = 0; cls != nullptr && depth < maxDepth; ++depth, cls = cls->getSuperclass())
        members.insert(members.end(), cls->m_order.begin(), cls->m_order.end());
    return std::make_unique<KOBIterator>(std::move(members));
}

std::unique_ptr<KOBIterator> KOBClass::getMethodsByName(KOBInterned name) const {
    std::vector<KOBMember> members;
    KOBClass const* cls = this;
    for (int depth = 0; cls != nullptr && depth < maxDepth; ++depth, cls = cls->getSuperclass())
        for (auto const& method : cls->m_methods)
            if (name.str() == method->getName())
                members.push_back({KOBMember::Kind::Method, method.get(), cls});
    return std::make_unique<KOBIterator>(std::move(members));
}

KOBPropInfo* KOBClass::findProperty(std::string const& name) const {
    KOBClass const* cls = this;
    for (int depth = 0; cls != nullptr && depth < maxDepth; ++depth, cls = cls->getSuperclass())
        for (auto const& property : cls->m_properties)
            if (name == property->getName())
                return property.get();
    return nullptr;
}

KOBMethodInfo* KOBClass::findMethod(std::string const& name) const {
    auto methods = getMethodsByName(makeInterned(std::string(name)));
    return kobiToMethod(methods->nextElement());
}

std::vector<KOBEnumInfo*> KOBClass::getEnumMembers() const {
    std::vector<KOBEnumInfo*> members;
    for (auto const& member : m_enumMembers)
        members.push_back(member.get());
    return members;
}

std::vector<KOBPropInfo*> KOBClass::getOwnProperties() const {
    std::vector<KOBPropInfo*> properties;
    for (auto const& property : m_properties)
        properties.push_back(property.get());
    return properties;
}

std::vector<KOBMethodInfo*> KOBClass::getOwnMethods() const {
    std::vector<KOBMethodInfo*> methods;
    for (auto const& method : m_methods)
        methods.push_back(method.get());
    return methods;
}

void KOBClass::invokeMethod(KOBInterface* object, int first, KOBCallRecord record, int last) {
    (void)object;
    (void)first;
    (void)last;
    if (record.method == nullptr)
        raise("UndefinedMethod", m_name.str() + "." + record.name.str());
    record.method->invoke(nullptr, &record.outputCount, record.outputs, record.inputCount, record.inputs);
}

// --- packages ------------------------------------------------------------------------------------

void KOBPackageInfo::throwErrorForDefinitionOfExistingName(char const* name) {
    raise("DuplicateDefinition", name == nullptr ? "" : name);
}

KOBPackage::KOBPackage(std::string dottedName, KOBPackage* parent, KOBPackageInfo* info)
    : m_dottedName(std::move(dottedName))
    , m_parent(parent)
    , m_info(info) {}

KOBPackage::~KOBPackage() {
    for (KOBClassInfo* info : m_classInfos)
        delete info;
}

namespace {
// Checks a new package's name and takes its info over.
KOBPackage& adopt(std::string const& dotted, KOBPackage* parent, KOBPackageInfo* info) {
    HostState& s = state();
    auto package = std::make_unique<KOBPackage>(dotted, parent, info);
    KOBPackage& added = *package;
    s.packages.emplace(dotted, std::move(package));
    s.log.push_back("package " + dotted);
    return added;
}
std::string ownName(KOBPackageInfo const* info) {
    if (info == nullptr)
        raise("InvalidName", "(no package)");
    char const* const name = info->getName();
    if (name == nullptr || *name == '\0' || std::strchr(name, '.') != nullptr)
        raise("InvalidName", name == nullptr ? "" : name);
    return name;
}
} // namespace

void KOBPackage::addPackage(KOBPackageInfo* info) {
    std::string const name = ownName(info);
    HostState& s = state();
    if (s.packages.count(name) != 0)
        raise("DuplicateDefinition", name);
    s.topLevel.push_back(&adopt(name, nullptr, info));
}

KOBPackage* KOBPackage::getPackage(KOBInterned dottedName) {
    HostState& s = state();
    auto const found = s.packages.find(dottedName.str());
    return found == s.packages.end() ? nullptr : found->second.get();
}

std::vector<KOBPackage*> KOBPackage::getTopLevelPackages() {
    return state().topLevel;
}

void KOBPackage::addSubPackage(KOBPackageInfo* info) {
    std::string const name = ownName(info);
    std::string const dotted = m_dottedName + "." + name;
    if (state().packages.count(dotted) != 0)
        m_info->throwErrorForDefinitionOfExistingName(name.c_str());
    m_children.push_back(&adopt(dotted, this, info));
}

void KOBPackage::addClassInfo(KOBClassInfo* info, int flag) {
    (void)flag;
    if (info == nullptr || info->getFullName() == nullptr)
        raise("InvalidName", m_dottedName);
    std::string const full = info->getFullName();
    if (full.rfind(m_dottedName + ".", 0) != 0 || full.size() == m_dottedName.size() + 1)
        raise("InvalidName", full);
    KOBInterned const name = makeInterned(std::string(full));
    HostState& s = state();
    if (s.classInfos.count(name) != 0 || s.classes.count(name) != 0)
        m_info->throwErrorForDefinitionOfExistingName(full.c_str());
    m_classInfos.push_back(info);
    s.classInfos.emplace(name, info);
    s.log.push_back("class " + full);
}

std::vector<KOBPackage*> KOBPackage::getSubPackages() const {
    return m_children;
}

std::vector<KOBClassInfo*> KOBPackage::getClassInfos() {
    ensureInitialized();
    return m_classInfos;
}

void KOBPackage::ensureInitialized() {
    if (m_initialized || m_initializing)
        return;
    m_initializing = true;
    try {
        m_info->initializePackage(this);
    } catch (...) {
        m_initializing = false;
        throw;
    }
    m_initializing = false;
    m_initialized = true;
}

// --- the type repository -------------------------------------------------------------------------

KOBTypeConversion* KOBTypeRepository::getConversion(KOBInterned from, KOBInterned to) {
    auto const found = state().conversions.find({from, to});
    return found == state().conversions.end() ? nullptr : found->second.get();
}

KOBTypeConversion* KOBTypeRepository::removeConversion(KOBInterned from, KOBInterned to) {
    auto const found = state().conversions.find({from, to});
    if (found == state().conversions.end())
        return nullptr;
    KOBTypeConversion* const conversion = found->second.release();
    state().conversions.erase(found);
    return conversion;
}

void KOBTypeRepository::addConversion(KOBInterned from, KOBInterned to, KOBTypeConversion* conversion) {
    if (conversion == nullptr || !from || !to)
        raise("InvalidConversion", from.str() + " to " + to.str());
    if (state().conversions.count({from, to}) != 0)
        raise("DuplicateConversion", from.str() + " to " + to.str());
    state().conversions.emplace(std::make_pair(from, to), std::unique_ptr<KOBTypeConversion>(conversion));
}

std::size_t KOBTypeRepository::conversionCount(KOBInterned from, KOBInterned to) {
    return state().conversions.count({from, to});
}

// --- dispatch ------------------------------------------------------------------------------------

namespace {

bool isRawScalarType(KOBInterned type) {
    std::string const& t = type.str();
    return t == "int32 scalar" || t == "double scalar" || t == "uint32 scalar" || t == "uint64 scalar";
}

// The array for an output slot that a method filled with the raw value of a numeric scalar type.
kvaArray_tag* fromRawSlot(KOBInterned type, kvaArray_tag* slot) {
    auto const raw = static_cast<std::uint64_t>(std::bit_cast<std::uintptr_t>(slot));
    std::string const& t = type.str();
    if (t == "double scalar")
        return kvaCreateDoubleScalar(std::bit_cast<double>(raw));
    if (t == "int32 scalar") {
        kvaArray_tag* array = kvaCreateNumericScalar(kvaINT32_CLASS, 0);
        array->int32s[0] = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw & 0xffffffffu));
        return array;
    }
    if (t == "uint32 scalar") {
        kvaArray_tag* array = kvaCreateNumericScalar(kvaUINT32_CLASS, 0);
        array->uint32s[0] = static_cast<std::uint32_t>(raw & 0xffffffffu);
        return array;
    }
    kvaArray_tag* array = kvaCreateNumericScalar(kvaUINT64_CLASS, 0);
    array->uint64s[0] = raw;
    return array;
}

void checkInputCount(KOBMethodInfo const& method, std::string const& where, std::size_t count) {
    KOBMethodSignature const* signature = method.getMethodSignature();
    if (signature == nullptr)
        return;
    if (count < signature->getRequiredInputCount())
        raise("NotEnoughInputs", where);
    if (count > signature->getInputTypes().size())
        raise("TooManyInputs", where);
}

std::vector<kvaArray_tag*> call(KOBMethodInfo& method, std::string const& where,
                                std::vector<kvaArray_tag*> inputs, int outputCount) {
    checkInputCount(method, where, inputs.size());
    KOBMethodSignature const* signature = method.getMethodSignature();
    std::size_t const declared = signature != nullptr ? signature->getOutputTypes().size() : 0;
    std::size_t const slots =
        std::max<std::size_t>({std::size_t(1), declared, static_cast<std::size_t>(std::max(outputCount, 0))});
    std::vector<kvaArray_tag*> outputs(slots, nullptr);
    int count = std::max(outputCount, 0);
    auto const typeOf = [&](std::size_t i) {
        return signature != nullptr && i < declared ? signature->getOutputTypes()[i] : KOBInterned();
    };
    auto const dropAll = [&] {
        for (std::size_t i = 0; i < outputs.size(); ++i)
            if (!isRawScalarType(typeOf(i)))
                kvaDestroyArray(outputs[i]);
    };
    try {
        method.invoke(nullptr, &count, outputs.data(), static_cast<int>(inputs.size()), inputs.data());
    } catch (...) {
        dropAll();
        throw;
    }
    std::size_t const delivered = std::min(static_cast<std::size_t>(std::max(count, 0)), outputs.size());
    std::vector<kvaArray_tag*> results;
    for (std::size_t i = 0; i < delivered; ++i) {
        if (isRawScalarType(typeOf(i)))
            results.push_back(fromRawSlot(typeOf(i), outputs[i]));
        else if (outputs[i] != nullptr)
            results.push_back(outputs[i]);
        else {
            for (kvaArray_tag* r : results)
                kvaDestroyArray(r);
            for (std::size_t j = i; j < outputs.size(); ++j)
                if (!isRawScalarType(typeOf(j)))
                    kvaDestroyArray(outputs[j]);
            raise("OutputNotSet", where);
        }
    }
    for (std::size_t i = delivered; i < outputs.size(); ++i)
        if (!isRawScalarType(typeOf(i)))
            kvaDestroyArray(outputs[i]);
    return results;
}

KOBClass& classNamed(KOBInterned name) {
    KOBClass* cls = KOBClass::getClass(name);
    if (cls == nullptr)
        raise("UndefinedClass", name.str());
    return *cls;
}

} // namespace

std::vector<kvaArray_tag*> invokeByClass(KOBInterned className, std::string const& method,
                                         std::vector<kvaArray_tag*> inputs, int outputCount) {
    KOBMethodInfo* found = classNamed(className).findMethod(method);
    if (found == nullptr)
        raise("UndefinedMethod", className.str() + "." + method);
    return call(*found, className.str() + "." + method, std::move(inputs), outputCount);
}

std::vector<kvaArray_tag*> invokeOn(kvaArray_tag* self, std::string const& method,
                                    std::vector<kvaArray_tag*> inputs, int outputCount) {
    if (self == nullptr || !omIsKOBS(self))
        raise("NotAnObject", method);
    std::vector<kvaArray_tag*> all;
    all.reserve(inputs.size() + 1);
    all.push_back(self);
    for (kvaArray_tag* input : inputs)
        all.push_back(input);
    return invokeByClass(self->objectClass, method, std::move(all), outputCount);
}

kvaArray_tag* construct(KOBInterned className, std::vector<kvaArray_tag*> inputs) {
    return omConstructObjectWithClient(className, static_cast<int>(inputs.size()), inputs.data(),
                                       defaultClient());
}

namespace {
KOBPropInfo& propertyOf(kvaArray_tag const* self, std::string const& name, KOBInterface*& object) {
    if (self == nullptr || !omIsKOBS(self) || kvaIsEmpty(self))
        raise("NotAnObject", name);
    object = omGetArrayElement(self, 0);
    KOBPropInfo* property = classNamed(self->objectClass).findProperty(name);
    if (property == nullptr)
        raise("NoSuchProperty", self->objectClass.str() + "." + name);
    return *property;
}
} // namespace

kvaArray_tag* getProperty(kvaArray_tag const* self, std::string const& name) {
    KOBInterface* object = nullptr;
    return propertyOf(self, name, object).get(object);
}

void setProperty(kvaArray_tag const* self, std::string const& name, kvaArray_tag const* value) {
    KOBInterface* object = nullptr;
    KOBPropInfo& property = propertyOf(self, name, object);
    if (property.isReadOnly())
        raise("ReadOnlyProperty", self->objectClass.str() + "." + name);
    property.set(object, value);
}

kvaArray_tag* convertFromAny(KOBInterned target, kvaArray_tag const* input) {
    KOBTypeConversion const* conversion = KOBTypeRepository::getConversion(makeInterned("any"), target);
    if (conversion == nullptr)
        raise("NoConversion", "any to " + target.str());
    return conversion->convert(input);
}

namespace hooks {
void setUsingUSM(bool value) noexcept {
    state().usm = value;
}
std::vector<std::string> registrationLog() {
    return state().log;
}
void resetHost() {
    state().reset();
}
} // namespace hooks

} // namespace kobs

// --- construction and the host's mode ------------------------------------------------------------

kvaArray_tag* omConstructObjectWithClient(kobs::KOBInterned className, int count, kvaArray_tag** arguments,
                                          kobs::KOBClient const* client) {
    (void)client;
    kobs::KOBClass& cls = kobs::classNamed(className);
    if (cls.getClassInfo() != nullptr && cls.getClassInfo()->isAbstract())
        kobs::raise("AbstractClass", className.str());
    kobs::KOBMethodInfo* constructor = nullptr;
    for (kobs::KOBMethodInfo* method : cls.getOwnMethods())
        if (std::string(cls.getName()) == method->getName())
            constructor = method;
    if (constructor == nullptr)
        kobs::raise("NoConstructor", className.str());
    std::size_t const n = static_cast<std::size_t>(std::max(count, 0));
    kobs::checkInputCount(*constructor, className.str(), n);
    kobs::detail::OwnedArray object(omCreateKOBSEmpty(className));
    if (cls.isValueClass()) {
        object->valueView = std::make_unique<kobs::KOBInterface>(className, object.get());
    } else {
        object->objects.push_back(kobs::detail::makeHandleObject(className));
        object->rows = object->columns = 1;
    }
    kvaArray_tag* outputs[1] = {object.get()};
    int outputCount = 1;
    std::vector<kvaArray_tag*> inputs(arguments, arguments + n);
    try {
        constructor->invoke(nullptr, &outputCount, outputs, count, inputs.data());
    } catch (...) {
        if (outputs[0] != object.get())
            kvaDestroyArray(outputs[0]);
        throw;
    }
    if (outputs[0] == nullptr)
        kobs::raise("OutputNotSet", className.str());
    if (outputs[0] != object.get())
        return outputs[0]; // the constructor made its own result; the object under construction goes
    if (cls.isValueClass() && !object->underlying)
        kobs::raise("OutputNotSet", className.str());
    return object.release();
}

bool omGetKobsUsingUSM() {
    return kobs::state().usm;
}
