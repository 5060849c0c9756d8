#pragma once

// An element class, and its change record, whose reflective chain, opposite upkeep and record levels
// all run on the slots of its own class level. `Impl` names its level as `Impl::Level::Slots` (an
// `anatomy::Slots` over `Impl` and its record `Impl::Storage`) where the level is complete before any
// of these operations is used; `Up` is the superclass implementation and its record.
//
//   class Box::Impl : public anatomy::SlotsElement<Box::Impl, velm::ModelElement::Impl> { ... };
//   class Box::Impl::Storage : public anatomy::SlotsRecord<Box::Impl, velm::ModelElement::Impl> { ... };
//   struct Box::Impl::Level { using Slots = anatomy::Slots<Box::Impl, Box::Impl::Storage, ...>; };

#include "model/anatomy/Anatomy.hpp"
#include "model/anatomy/Destruction.hpp"
#include "model/anatomy/Properties.hpp"

namespace sequencediagram::lang::syntax::anatomy {

template <class Impl, class Up>
class SlotsElement : public Up {
public:
    using Up::Up;
    ~SlotsElement() override { markDeleting(this->m_refCount); }

    using Tag = velm::ModelElement::Impl::ReflectionPrivateTag;
    using Storage = velm::ModelElement::Impl::Storage;

    bool hasPropertyValue(velm::meta::Property const& property, Tag const& tag) const override {
        return slots<>::hasPropertyValue(self(), property, tag);
    }
    velm::Value getPropertyValue(velm::meta::Property const& property, Tag const& tag) const override {
        return slots<>::getPropertyValue(self(), property, tag);
    }
    void setPropertyValue(velm::meta::Property const& property, velm::Value const& value,
                          Tag const& tag) override {
        slots<>::setPropertyValue(self(), property, value, tag);
    }
    velm::meta::Property getPropertyByIndex(unsigned long index) const override {
        return slots<>::getPropertyByIndex(self(), index);
    }
    // The readers of the chain's properties, for the table of a subclass's level.
    static void enterReaders(ReadTable& table) { slots<>::enterReaders(table); }
    // Opposite upkeep and letting go run on the class's teardown rules (`Impl::Teardown`), where it
    // has any; a class without them leaves both to the level above.
    void basicDisassociateAll() override {
        if constexpr (hasTeardown<>)
            teardown<>::basicDisassociateAll(self());
        else
            Up::basicDisassociateAll();
    }
    void inverseAdd(velm::ModelElement const& other, velm::meta::Property const& property) override {
        if constexpr (hasTeardown<>)
            teardown<>::inverseAdd(self(), other, property);
        else
            Up::inverseAdd(other, property);
    }
    void inverseRemove(velm::ModelElement const& other, velm::meta::Property const& property) override {
        if constexpr (hasTeardown<>)
            teardown<>::inverseRemove(self(), other, property);
        else
            Up::inverseRemove(other, property);
    }

    // The plain record takes the highest index of the chain, the record with old values one more.
    velm::ModelElement::Impl::Changes* createChanges() const override {
        return new velm::ModelElement::Impl::Changes(this->uuid(), this->m_model, this->getMetaClass(),
                                                     slots<>::last);
    }
    Storage* createStorage() const override {
        return new
            typename Impl::Storage(this->uuid(), this->m_model, this->getMetaClass(), slots<>::last + 1);
    }
    void copyValue(Storage* storage, unsigned long index) const override {
        slots<>::copyValue(self(), storage, index);
    }
    void copyStateFromStorage(Storage* storage) override { slots<>::copyStateFromStorage(self(), storage); }
    bool saveValue(unsigned long index, velm::SavedValue& slot) const override {
        return slots<>::saveValue(self(), index, slot);
    }
    bool takeValue(unsigned long index, velm::SavedValue& slot) override {
        return slots<>::takeValue(self(), index, slot);
    }

private:
    // Named only inside the bodies, where the level is complete.
    template <class I = Impl>
    using slots = typename I::Level::Slots;
    template <class I = Impl>
    using teardown = typename I::Teardown;
    template <class I = Impl>
    static constexpr bool hasTeardown = requires {
        typename I::Teardown;
    };
    Impl& self() noexcept { return static_cast<Impl&>(*this); }
    Impl const& self() const noexcept { return static_cast<Impl const&>(*this); }
};

template <class Impl, class Up>
class SlotsRecord : public Up::Storage {
public:
    using Up::Storage::Storage;

    // The own level trims what ended as it began, then the level above.
    void revertUnchanged(velm::ModelElement::Impl* element) override {
        if (auto const* const self = dynamic_cast<Impl const*>(element))
            Impl::Level::Slots::revertUnchanged(record(), *self);
        Up::Storage::revertUnchanged(element);
    }
    velm::Value getOldValue(velm::meta::Property const& property,
                            velm::ModelElement::Impl::ReflectionPrivateTag const& tag) const override {
        velm::Value result;
        if (Impl::Level::Slots::getOldValue(record(), property, tag, result))
            return result;
        return Up::Storage::getOldValue(property, tag);
    }

private:
    typename Impl::Storage& record() noexcept { return static_cast<typename Impl::Storage&>(*this); }
    typename Impl::Storage const& record() const noexcept {
        return static_cast<typename Impl::Storage const&>(*this);
    }
};

} // namespace sequencediagram::lang::syntax::anatomy
