#include "velm/kbi/HostClasses.hpp"

#include "velm/kbi/Kbi.hpp"

#include <kobs/Errors.hpp>
#include <kobs/Factory.hpp>
#include <kobs/om.hpp>
#include <velm/Errors.hpp>
#include <velm/Model.hpp>

#include <array>
#include <string>

namespace velm::kbi {
namespace {

enum class Holds { Element, Model, CollectionOwner };

kobs::KOBInterned interned(char const* text) {
    return kobs::internal::makeInterned(std::string(text));
}

// The native object bound to the first object of `array` under `className` or a subclass; null for
// an empty array, an array of no objects, or nothing bound.
void* boundTo(kvaArray_tag const* array, kobs::KOBInterned className) {
    if (array == nullptr || !omIsKOBS(array) || kvaGetNumberOfElements(array) == 0)
        return nullptr;
    kobs::KOBInterface const* object = omGetArrayElement(array, 0);
    return object != nullptr ? object->getBoundObject(className) : nullptr;
}

// "add" of an element collection (collection, element): the element joins the collection through
// its generic add, which tests the element's class and, for a containment, makes the collection's
// owner its container. A collection object bound to nothing raises "KORVA:class" / "InvalidHandle";
// an element input that holds no live element "InvalidValue", before anything changes.
class AddElement : public kobs::factory::KobsMethod {
public:
    explicit AddElement(char const* collectionClass)
        : KobsMethod("add", kobs::factory::MethodAttributes{0}, "")
        , m_class(interned(collectionClass)) {}

    void invoke(void*, int* outputCount, kvaArray_tag**, int inputCount, kvaArray_tag** inputs) override {
        void* const native = inputCount >= 1 && inputs != nullptr ? boundTo(inputs[0], m_class) : nullptr;
        auto* const collection =
            dynamic_cast<ReferenceCollection*>(static_cast<AbstractOwnedCollection*>(native));
        if (collection == nullptr)
            kvaErrMsgId(component_KORVA::catalog_class::key_InvalidHandle());
        ModelElement const element(inputCount >= 2 ? static_cast<ModelElement::Impl*>(
                                                         boundTo(inputs[1], interned(modelElementClassName)))
                                                   : nullptr);
        if (!element)
            reportException(messages::InvalidValue());
        collection->genericAdd(element);
        if (outputCount != nullptr)
            *outputCount = 0;
    }

private:
    kobs::KOBInterned m_class;
};

// The class info of one framework class: a handle class whose bindings hold one reference.
class FrameworkClassInfo : public kobs::factory::HandleClassInfo<void, false> {
public:
    FrameworkClassInfo(std::string shortName, std::string dottedName, Holds holds)
        : HandleClassInfo(std::move(shortName), std::move(dottedName))
        , m_holds(holds) {}

    void defineClass(kobs::KOBClass* cls, kobs::KOBClient const*) override {
        // Scripts add an element they made to an element collection through "add".
        std::string const name = this->getFullName();
        if (m_holds != Holds::CollectionOwner || name.rfind("velm.Primitive", 0) == 0)
            return;
        auto method = std::make_unique<AddElement>(name.c_str());
        method->setSignature(
            kobs::factory::impl::Invoker::createSignature("", "void", name.c_str(), modelElementClassName));
        cls->addMethod(method.get());
        method.release(); // the class's from here on
    }
    bool isAbstract() const override { return m_holds == Holds::Element; }
    // The host has already unbound the object; what the binding held is given back here.
    bool releaseInstance(kobs::KOBInterface*, void* native) override {
        if (native == nullptr)
            return false;
        switch (m_holds) {
        case Holds::Element:
            static_cast<ModelElement::Impl*>(native)->removeRef();
            break;
        case Holds::Model:
            static_cast<Model::Impl*>(native)->removeRef();
            break;
        case Holds::CollectionOwner:
            if (ModelElement::Impl* owner = static_cast<AbstractOwnedCollection*>(native)->getOwner())
                owner->removeRef();
            break;
        }
        return true;
    }

private:
    Holds m_holds;
};

struct ClassSpec {
    char const* shortName;
    char const* dottedName;
    Holds holds;
};

constexpr std::array<ClassSpec, 9> CLASSES{{
    {"ModelElement", modelElementClassName, Holds::Element},
    {"Model", modelClassName, Holds::Model},
    {"Sequence", "velm.Sequence", Holds::CollectionOwner},
    {"Set", "velm.Set", Holds::CollectionOwner},
    {"Map", "velm.Map", Holds::CollectionOwner},
    {"Multimap", "velm.Multimap", Holds::CollectionOwner},
    {"PrimitiveSequence", "velm.PrimitiveSequence", Holds::CollectionOwner},
    {"PrimitiveSet", "velm.PrimitiveSet", Holds::CollectionOwner},
    {"PrimitiveAssociativeCollection", "velm.PrimitiveAssociativeCollection", Holds::CollectionOwner},
}};

class FrameworkPackage : public EmptyParentPackage {
public:
    FrameworkPackage()
        : EmptyParentPackage("velm") {}
    void initializePackage(kobs::KOBPackage* package) override {
        for (ClassSpec const& spec : CLASSES)
            addClass(package, spec.shortName, spec.dottedName, spec.holds);
        addClass(package, "Class", "velm.meta.Class", Holds::Element);
    }

private:
    static void addClass(kobs::KOBPackage* package, char const* shortName, char const* dottedName,
                         Holds holds) {
        auto info = std::make_unique<FrameworkClassInfo>(shortName, dottedName, holds);
        package->addClassInfo(info.get(), 2);
        info.release(); // the package's from here on
    }
};

} // namespace

void registerFrameworkPackage() {
    if (kobs::KOBPackage::getPackage(interned("velm")) == nullptr)
        EmptyParentPackage::createAndRegister<FrameworkPackage>();
    // The host gives a binding back through the class info of its class, which it must know by then.
    if (kobs::KOBPackage* package = kobs::KOBPackage::getPackage(interned("velm")))
        package->ensureInitialized();
}

kvaArray_tag* modelObject(Model const& model) {
    bool isNew = false;
    kvaArray_tag* const array =
        kobs::factory::basic::BindingRegistry::announce(model.get(), interned(modelClassName), isNew);
    if (isNew && model)
        model->addRef(); // the binding's reference
    return array;
}

Model modelOf(kvaArray_tag const* array) {
    return Model(static_cast<Model::Impl*>(boundTo(array, interned(modelClassName))));
}

} // namespace velm::kbi
