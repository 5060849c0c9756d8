#include "velm/kbi/HostClasses.hpp"

#include "velm/kbi/Kbi.hpp"

#include <kobs/Factory.hpp>
#include <kobs/om.hpp>
#include <velm/Model.hpp>

#include <array>
#include <string>

namespace velm::kbi {
namespace {

enum class Holds { Element, Model, CollectionOwner };

// The class info of one framework class: a handle class whose bindings hold one reference.
class FrameworkClassInfo : public kobs::factory::HandleClassInfo<void, false> {
public:
    FrameworkClassInfo(std::string shortName, std::string dottedName, Holds holds)
        : HandleClassInfo(std::move(shortName), std::move(dottedName))
        , m_holds(holds) {}

    void defineClass(kobs::KOBClass*, kobs::KOBClient const*) override {}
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

kobs::KOBInterned interned(char const* text) {
    return kobs::internal::makeInterned(std::string(text));
}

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
    if (array == nullptr || !omIsKOBS(array) || kvaGetNumberOfElements(array) == 0)
        return Model();
    kobs::KOBInterface const* object = omGetArrayElement(array, 0);
    void* const native = object != nullptr ? object->getBoundObject(interned(modelClassName)) : nullptr;
    return Model(static_cast<Model::Impl*>(native));
}

} // namespace velm::kbi
