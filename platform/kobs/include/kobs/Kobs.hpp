#pragma once

// The host class-object system: packages of classes, class infos that define classes on demand,
// classes with superclasses, properties, methods and enumeration members, method dispatch with the
// invoke convention, host objects bound to native objects, and the type repository.
//
// The host's decisions, which every user of this layer may rely on:
// - Ownership. The host owns every package info, class info, method, property and enumeration
//   member once an add operation accepted it, and deletes it with `delete` (an object that was made
//   with calloc gives its class an operator delete that frees with utFree). An add operation that
//   refuses raises and takes nothing over: the caller still owns the object.
// - Names. A package is known by its dotted name (its parents' names and its own, joined by '.');
//   a second package of a name already known is refused through the parent's
//   throwErrorForDefinitionOfExistingName ("DuplicateDefinition"), as is a second class info of a
//   dotted class name already known.
// - Initialisation. A package is initialised (its info's initializePackage) once, on the first
//   lookup of a class under it; a class is defined (its info's defineClass) once, on its first lookup.
//   A lookup during the class's own definition answers the class under definition.
// - Inheritance. A class's members are its own, in the order they were added, followed by those of
//   its superclass chain; a lookup by name finds the nearest. A superclass name that names no class
//   leaves the class without superclass.
// - Dispatch (kobs::invoke*): the method is found by name on the class or its superclasses; the
//   input count must lie between the signature's required inputs (all minus the optional ones) and
//   all of them ("NotEnoughInputs", "TooManyInputs"); a method without signature takes any count.
//   Outputs that the caller asked for and the method left empty are refused ("OutputNotSet").
// - Objects. A host object of a handle class is shared by every array that holds it; when the last
//   such array is destroyed, its binding goes away and the class info of the class it was announced
//   under gets releaseInstance once.
// - Conversions. The repository holds at most one conversion per (source, target) pair; adding a
//   second one is refused ("DuplicateConversion").
// - The builtin class "int32" is a value class over int32 arrays. Its constructor "int32" takes one
//   input: a numeric array (rounded to nearest, halves away from zero, saturated; NaN gives 0), an
//   int32-based object, or nothing (the scalar 0); text, cells and structs are refused
//   ("InvalidConversion").

#include "kobs/Errors.hpp"
#include "kobs/Interned.hpp"
#include "kobs/kva.hpp"
#include "kobs/om.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kobs {

class KOBClass;
class KOBPackage;
class KOBMethodInfo;
class KOBPropInfo;
class KOBEnumInfo;
class KOBClassInfo;

// The host's client of a class definition: who asked for the class. The host passes its own.
struct KOBClient {
    char const* name = "host";
};
KOBClient const* defaultClient() noexcept;

// --- method signatures ---------------------------------------------------------------------------

class KOBMethodSignature;
struct KOBMethodSignatureDeleter {
    void operator()(KOBMethodSignature* signature) const noexcept;
};
using KOBMethodSignaturePtr = std::unique_ptr<KOBMethodSignature, KOBMethodSignatureDeleter>;

class KOBMethodSignature {
public:
    static KOBMethodSignaturePtr createMethodSignature();
    virtual ~KOBMethodSignature() = default;
    // Releases the signature (what the owning pointer calls).
    virtual void destroy() noexcept { delete this; }

    void setArgumentNames(std::string names) { m_argumentNames = std::move(names); }
    std::string const& getArgumentNames() const noexcept { return m_argumentNames; }
    void addInputType(KOBInterned type) { m_inputs.push_back(type); }
    void addOutputType(KOBInterned type) { m_outputs.push_back(type); }
    // Replaces every output type by `type`.
    void setOutputType(KOBInterned type) { m_outputs.assign(1, type); }
    // How many of the last inputs may be left out; refused beyond the input count ("InvalidSignature").
    void setOptionalInputCount(std::size_t count);
    std::vector<KOBInterned> const& getInputTypes() const noexcept { return m_inputs; }
    std::vector<KOBInterned> const& getOutputTypes() const noexcept { return m_outputs; }
    std::size_t getOptionalInputCount() const noexcept { return m_optional; }
    std::size_t getRequiredInputCount() const noexcept { return m_inputs.size() - m_optional; }

private:
    std::string m_argumentNames;
    std::vector<KOBInterned> m_inputs;
    std::vector<KOBInterned> m_outputs;
    std::size_t m_optional = 0;
};

// --- member interfaces ---------------------------------------------------------------------------

// What a member's access reports: its access and the classes that may reach it besides.
struct KOBAccess {
    int access = 0;
    std::set<std::string> friends;
    std::set<std::string> granted;
};

class KOBMethodInfo {
public:
    virtual ~KOBMethodInfo() = default;
    virtual char const* getName() const = 0;
    virtual char const* getDescription() const { return nullptr; }
    virtual bool isLookupScope() const { return true; }
    virtual char const* getDetailedDescription() const { return nullptr; }
    virtual int getMemberAccess() const { return 0; }
    virtual KOBAccess getExtendedAccess() const { return KOBAccess{getMemberAccess(), {}, {}}; }
    virtual KOBMethodSignature const* getMethodSignature() const = 0;
    // The invoke convention: `host` is the host's own argument, `outputCount` the number of outputs
    // asked for (a method may raise it), then the outputs, the input count and the inputs. For an
    // instance method input 0 is the object the method is called on.
    virtual void invoke(void* host, int* outputCount, kvaArray_tag** outputs, int inputCount,
                        kvaArray_tag** inputs) = 0;
    virtual bool isFirstArgDispatch() const { return true; }
    virtual bool isStatic() const { return false; }
    virtual bool isAbstract() const { return false; }
    virtual bool isSealed() const { return false; }
    virtual bool isVisible() const { return true; }
    virtual bool isDestructible() const { return true; }
    virtual bool isLocked() const { return true; }
    virtual bool isExplicit() const { return false; }
    virtual bool doesMethodOverrideAllSignatures() const { return false; }
};

class KOBInterface;

class KOBPropInfo {
public:
    virtual ~KOBPropInfo() = default;
    virtual char const* getName() const = 0;
    virtual char const* getDescription() const { return nullptr; }
    // The declared type of the property's values.
    virtual char const* getTypeName() const = 0;
    virtual bool isReadOnly() const = 0;
    // A new array holding the property's value of `self`.
    virtual kvaArray_tag* get(KOBInterface* self) const = 0;
    virtual void set(KOBInterface* self, kvaArray_tag const* value) const = 0;
};

class KOBEnumInfo {
public:
    virtual ~KOBEnumInfo() = default;
    virtual char const* getName() const = 0;
    virtual char const* getDescription() const { return nullptr; }
    virtual char const* getDetailedDescription() const { return nullptr; }
    // The object that stands for the member; the member keeps it.
    virtual kvaArray_tag* getValueObject() = 0;
    virtual bool isDestructible() const { return true; }
    virtual bool isHidden() const { return false; }
};

// --- iteration over members ----------------------------------------------------------------------

struct KOBMember {
    enum class Kind { Property, Method, EnumMember } kind;
    void* member;
    KOBClass const* owner;
};

class KOBIterator {
public:
    explicit KOBIterator(std::vector<KOBMember> members)
        : m_members(std::move(members)) {}
    // The next member, or null after the last.
    KOBMember const* nextElement() noexcept {
        return m_next < m_members.size() ? &m_members[m_next++] : nullptr;
    }

private:
    std::vector<KOBMember> m_members;
    std::size_t m_next = 0;
};

// The method of a member that the iteration gave; null for another kind of member.
KOBMethodInfo* kobiToMethod(KOBMember const* member) noexcept;

// --- classes -------------------------------------------------------------------------------------

// A call handed to KOBClass::invokeMethod: the method's name and object, and the call's outputs and
// inputs as in the invoke convention.
struct KOBCallRecord {
    KOBInterned name;
    KOBMethodInfo* method = nullptr;
    int outputCount = 0;
    kvaArray_tag** outputs = nullptr;
    int inputCount = 0;
    kvaArray_tag** inputs = nullptr;
};

class KOBClass {
public:
    // The class of that dotted name, defined on first lookup; null when no class has the name. The
    // function handle is the host's own and may be null.
    static KOBClass* getClass(KOBInterned name, void const* functionHandle = nullptr);

    KOBClass(KOBInterned name, KOBClassInfo* info);
    virtual ~KOBClass();
    KOBClass(KOBClass const&) = delete;
    KOBClass& operator=(KOBClass const&) = delete;

    // --- the class under definition ---
    // The flags are the host's: (1, 0, 1) for handle classes, (0, 0, 1) for builtin-based ones.
    virtual void addSuperclass(KOBInterned name, int first, int second, int third);
    virtual void addProperty(KOBPropInfo* property);
    // A property without setter; one that is writable is refused ("InvalidProperty").
    virtual void addReadOnlyProperty(KOBPropInfo* property);
    virtual void addMethod(KOBMethodInfo* method);
    virtual void addEnumMember(KOBEnumInfo* member);

    // --- queries ---
    KOBInterned getInternedName() const noexcept { return m_name; }
    // The last segment of the dotted name.
    char const* getName() const noexcept { return m_shortName.c_str(); }
    KOBClassInfo* getClassInfo() const noexcept { return m_info; }
    KOBInterned getSuperclassName() const noexcept { return m_superclass; }
    KOBClass* getSuperclass() const;
    // Whether this class is `name` or inherits from it.
    bool conformsTo(KOBInterned name) const;
    bool isValueClass() const;
    // Own members in the order added, then inherited ones.
    std::unique_ptr<KOBIterator> getMemberIterator() const;
    // The methods of that name, nearest class first.
    std::unique_ptr<KOBIterator> getMethodsByName(KOBInterned name) const;
    KOBPropInfo* findProperty(std::string const& name) const;
    KOBMethodInfo* findMethod(std::string const& name) const;
    std::vector<KOBEnumInfo*> getEnumMembers() const;
    std::vector<KOBPropInfo*> getOwnProperties() const;
    std::vector<KOBMethodInfo*> getOwnMethods() const;
    // Runs the record's method on `object` (which the method finds as its object under
    // construction or its self); the flags are the host's.
    virtual void invokeMethod(KOBInterface* object, int first, KOBCallRecord record, int last);

private:
    friend class HostState;
    KOBInterned m_name;
    std::string m_shortName;
    KOBClassInfo* m_info; // owned by its package; null for builtins
    KOBInterned m_superclass;
    std::vector<std::unique_ptr<KOBPropInfo>> m_properties;
    std::vector<std::unique_ptr<KOBMethodInfo>> m_methods;
    std::vector<std::unique_ptr<KOBEnumInfo>> m_enumMembers;
    std::vector<KOBMember> m_order;
};

// The interface of a class info: what a class is and how it is defined. The answers below are the
// host's defaults.
class KOBClassInfo {
public:
    virtual ~KOBClassInfo() = default;
    virtual char const* getName() const = 0;
    virtual char const* getFullName() const = 0;
    virtual char const* getClassName() const { return getFullName(); }
    virtual int getAccess() const { return 0; }
    virtual void defineClass(KOBClass* cls, KOBClient const* client) = 0;
    // Gives back what the binding of `native` to `object` held; answers whether it held anything.
    virtual bool releaseInstance(KOBInterface* object, void* native) {
        (void)object;
        (void)native;
        return false;
    }
    virtual void updateInstance(KOBInterface* object) { (void)object; }
    virtual bool isHidden() const { return false; }
    virtual bool isHandleClass() const { return false; }
    virtual bool isEnumeration() const { return false; }
    virtual bool isAbstract() const { return false; }
    virtual bool isSealed() const { return false; }
    virtual bool isConstructedOnLoad() const { return true; }
    virtual int getConnectivity() const { return 0; }
    virtual bool isInstanceLeaf() const { return getConnectivity() == 0 || getConnectivity() == 2; }
    virtual bool isDestructible() const { return true; }
    virtual bool isLocked() const { return true; }
    virtual void const* getModule() const { return nullptr; }
};

// --- packages ------------------------------------------------------------------------------------

class KOBPackageInfo {
public:
    virtual ~KOBPackageInfo() = default;
    virtual char const* getName() const = 0;
    virtual char const* getDescription() const { return nullptr; }
    virtual char const* getDetailedDescription() const { return nullptr; }
    // The host asks a package for a sub-package, class, function or type it does not hold; none is
    // loaded by default.
    virtual KOBPackageInfo* attemptToLoadSubPackage(char const* name) {
        (void)name;
        return nullptr;
    }
    // Refuses a second definition of `name` in this package ("DuplicateDefinition").
    virtual void throwErrorForDefinitionOfExistingName(char const* name);
    virtual KOBClassInfo* attemptToLoadClass(char const* name) {
        (void)name;
        return nullptr;
    }
    virtual void const* attemptToLoadFunction(char const* name) {
        (void)name;
        return nullptr;
    }
    virtual void const* attemptToLoadType(char const* name) {
        (void)name;
        return nullptr;
    }
    virtual void const* getMethodSelector() const { return nullptr; }
    virtual void initializePackage(KOBPackage* package) { (void)package; }
    virtual bool isDestructible() const { return true; }
    virtual bool isLocked() const { return true; }
    virtual char const* getH1Line() const { return nullptr; }
    virtual char const* getHelpText() const { return nullptr; }
};

class KOBPackage {
public:
    // Adds a top-level package; the host owns the info from then on.
    static void addPackage(KOBPackageInfo* info);
    // The registered package of that dotted name, or null; never initialises it.
    static KOBPackage* getPackage(KOBInterned dottedName);
    // The top-level packages in the order they were added.
    static std::vector<KOBPackage*> getTopLevelPackages();

    KOBPackage(std::string dottedName, KOBPackage* parent, KOBPackageInfo* info);
    virtual ~KOBPackage();
    KOBPackage(KOBPackage const&) = delete;
    KOBPackage& operator=(KOBPackage const&) = delete;

    virtual void addSubPackage(KOBPackageInfo* info);
    // Adds a class info; its full name is the class's dotted name. The flag is the host's.
    virtual void addClassInfo(KOBClassInfo* info, int flag);

    std::string const& getDottedName() const noexcept { return m_dottedName; }
    KOBPackageInfo* getInfo() const noexcept { return m_info.get(); }
    KOBPackage* getParent() const noexcept { return m_parent; }
    std::vector<KOBPackage*> getSubPackages() const;
    // The class infos in the order added (after initialising the package).
    std::vector<KOBClassInfo*> getClassInfos();
    // Initialises the package once.
    void ensureInitialized();
    bool isInitialized() const noexcept { return m_initialized; }

private:
    friend class HostState;
    std::string m_dottedName;
    KOBPackage* m_parent;
    std::unique_ptr<KOBPackageInfo> m_info;
    std::vector<KOBPackage*> m_children; // owned by the host state
    std::vector<KOBClassInfo*> m_classInfos;
    bool m_initialized = false;
    bool m_initializing = false;
};

// --- host objects and their bindings -------------------------------------------------------------

// One object of the class-object system. A handle-class object may be bound to a native object;
// a value-class object is a view of its object array.
class KOBInterface {
public:
    KOBInterface(KOBInterned className, kvaArray_tag* valueArray) noexcept
        : m_className(className)
        , m_valueArray(valueArray) {}

    KOBInterned getClassName() const noexcept { return m_className; }
    // The native object bound to this object when it was announced under `className` or one of its
    // subclasses; null otherwise (also when unbound).
    void* getBoundObject(KOBInterned className) const;
    // The object array that a value-class object belongs to; null for handle objects.
    kvaArray_tag* getValueArray() const noexcept { return m_valueArray; }

private:
    friend class BindingState;
    KOBInterned m_className;
    kvaArray_tag* m_valueArray;
    void* m_native = nullptr;
    KOBInterned m_boundClass;
};

namespace factory::basic {
// The registry of bindings between host objects and native objects: one host object per native
// object at a time.
class BindingRegistry {
public:
    // An array holding the host object bound to `native`, announced under `className`: the existing
    // one (isNew false) or a new one (isNew true). Null `native` gives an empty array of the class.
    static kvaArray_tag* announce(void* native, KOBInterned className, bool& isNew);
    // Binds `native` to the object under construction (element 0 of `object`) under `className`;
    // refused when that object is already bound or `native` already has an object ("AlreadyBound").
    static void announceForConstructor(void* native, KOBInterned className, kvaArray_tag* object);
    // Unbinds the host object of `native`, giving the binding back through releaseInstance;
    // answers whether there was one.
    static bool remove(void* native);
    static bool isBound(void const* native);
    static std::size_t size();
};
} // namespace factory::basic

// --- the type repository -------------------------------------------------------------------------

class KOBTypeConversion {
public:
    virtual ~KOBTypeConversion() = default;
    // A new array of the target type made from `input`.
    virtual kvaArray_tag* convert(kvaArray_tag const* input) const = 0;
};

class KOBTypeRepository {
public:
    static KOBTypeConversion* getConversion(KOBInterned from, KOBInterned to);
    // Takes the conversion out of the repository and hands it to the caller; null when none.
    static KOBTypeConversion* removeConversion(KOBInterned from, KOBInterned to);
    // The repository owns `conversion` from then on.
    static void addConversion(KOBInterned from, KOBInterned to, KOBTypeConversion* conversion);
    static std::size_t conversionCount(KOBInterned from, KOBInterned to);
};

// --- what a host program does ------------------------------------------------------------------

// Calls the method of that name found on the class, the invoke convention's way. The results are
// new arrays owned by the caller (`outputCount` of them, or more if the method raised the count).
std::vector<kvaArray_tag*> invokeByClass(KOBInterned className, std::string const& method,
                                         std::vector<kvaArray_tag*> inputs, int outputCount = 1);
// Calls the method of that name found on the class of `self`, with `self` as input 0.
std::vector<kvaArray_tag*> invokeOn(kvaArray_tag* self, std::string const& method,
                                    std::vector<kvaArray_tag*> inputs = {}, int outputCount = 1);
// Constructs an object of the class with the host's client.
kvaArray_tag* construct(KOBInterned className, std::vector<kvaArray_tag*> inputs);
// Reads and writes a property of the object `self` (element 0 of the array).
kvaArray_tag* getProperty(kvaArray_tag const* self, std::string const& name);
void setProperty(kvaArray_tag const* self, std::string const& name, kvaArray_tag const* value);
// Converts `input` from "any" to `target` with the repository's conversion ("NoConversion" when
// none).
kvaArray_tag* convertFromAny(KOBInterned target, kvaArray_tag const* input);

namespace hooks {
// Sets what omGetKobsUsingUSM answers.
void setUsingUSM(bool value) noexcept;
// One line per registration the host accepted, in order ("package a.b", "class a.b.C"), for tests
// and listings.
std::vector<std::string> registrationLog();
// Forgets every package, class, binding and conversion, deleting what the host owns (hosts that
// end a session, and tests that start afresh).
void resetHost();
} // namespace hooks

} // namespace kobs
