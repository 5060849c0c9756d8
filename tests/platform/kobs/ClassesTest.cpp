#include "HostTest.hpp"

#include <bit>
#include <cstdint>

using namespace kobs_test;
using kobs::KOBClass;
using kobs::KOBPackage;
using kobs::factory::MethodAttributes;
using kobs::factory::impl::Invoker;
using kobs::factory::impl::MethodImpl;

namespace {

// A property whose getter answers a fixed number and whose setter, if any, stores one.
struct NumberGetter : kobs::factory::impl::Getter {
    explicit NumberGetter(double* v)
        : value(v) {}
    kvaArray_tag* get(kobs::KOBInterface*) const override { return kvaCreateDoubleScalar(*value); }
    char const* getTypeName() const override { return "double scalar"; }
    double* value;
};
struct NumberSetter : kobs::factory::impl::Setter {
    explicit NumberSetter(double* v)
        : value(v) {}
    void set(kobs::KOBInterface*, kvaArray_tag const* in) const override { *value = kvaGetNumber(in, 0); }
    char const* getTypeName() const override { return "double scalar"; }
    double* value;
};

// Answers its input count as a raw "int32 scalar" and raises the output count from 0 to 1.
void countInputs(Invoker const&, void*, int* outputCount, kvaArray_tag** outputs, int inputCount,
                 kvaArray_tag**) {
    outputs[0] =
        std::bit_cast<kvaArray_tag*>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(inputCount)));
    if (*outputCount == 0)
        *outputCount = 1;
}
// Leaves its output empty.
void leaveEmpty(Invoker const&, void*, int*, kvaArray_tag**, int, kvaArray_tag**) {}

MethodImpl* method(char const* methodName, char const* result, kobs::factory::impl::InvokerFunction fn,
                   std::size_t optional, char const* in1 = nullptr, char const* in2 = nullptr,
                   char const* in3 = nullptr) {
    auto* m = new MethodImpl(methodName, MethodAttributes{0}, "");
    m->setSignature(Invoker::createSignature("", result, in1, in2, in3));
    m->signature()->setOptionalInputCount(optional);
    m->invoker().invoker = fn;
    return m;
}

struct Tree {
    TestClassInfo* base = nullptr;
    TestClassInfo* derived = nullptr;
    double number = 1.5;
};

// A package "t" with a handle class t.Base (a property "n" and a method "count" with two optional
// inputs) and t.Derived under it (a read-only property "r" and a method "count" of its own).
TestPackageInfo* makeTree(Tree& tree) {
    return new TestPackageInfo("t", [&tree](KOBPackage* package) {
        tree.base = new TestClassInfo("Base", "t.Base", true, [&tree](KOBClass* cls) {
            cls->addProperty(new kobs::factory::impl::PropertyImpl("n", "", 0, new NumberGetter(&tree.number),
                                                                   new NumberSetter(&tree.number)));
            cls->addMethod(method("count", "int32 scalar", &countInputs, 2, "t.Base", "any", "any"));
            cls->addMethod(method("empty", "t.Base", &leaveEmpty, 0, "t.Base"));
        });
        tree.derived = new TestClassInfo("Derived", "t.Derived", true, [&tree](KOBClass* cls) {
            cls->addSuperclass(name("t.Base"), 1, 0, 1);
            cls->addReadOnlyProperty(
                new kobs::factory::impl::PropertyImpl("r", "", 0, new NumberGetter(&tree.number), nullptr));
        });
        package->addClassInfo(tree.base, 2);
        package->addClassInfo(tree.derived, 2);
    });
}

std::int32_t int32Of(kvaArray_tag const* array) {
    return kvaGetInt32Data(array)[0];
}

} // namespace

class Packages : public HostFixture {};

TEST_F(Packages, SubPackagesAreFoundByDottedNameAndDuplicatesAreRefusedWithoutTakingThem) {
    int deleted = 0;
    KOBPackage::addPackage(new TestPackageInfo("a", {}, &deleted));
    KOBPackage* a = KOBPackage::getPackage(name("a"));
    ASSERT_NE(a, nullptr);
    a->addSubPackage(new TestPackageInfo("b", {}, &deleted));
    ASSERT_NE(KOBPackage::getPackage(name("a.b")), nullptr);
    EXPECT_EQ(KOBPackage::getPackage(name("a.b"))->getParent(), a);
    EXPECT_EQ(KOBPackage::getPackage(name("b")), nullptr);

    // A refused info still belongs to the caller.
    auto duplicate = std::make_unique<TestPackageInfo>("b", nullptr, &deleted);
    expectHostError([&] { a->addSubPackage(duplicate.get()); }, "DuplicateDefinition");
    auto top = std::make_unique<TestPackageInfo>("a", nullptr, &deleted);
    expectHostError([&] { KOBPackage::addPackage(top.get()); }, "DuplicateDefinition");
    auto empty = std::make_unique<TestPackageInfo>("", nullptr, &deleted);
    expectHostError([&] { KOBPackage::addPackage(empty.get()); }, "InvalidName");
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(kobs::hooks::registrationLog(), (std::vector<std::string>{"package a", "package a.b"}));

    kobs::hooks::resetHost();
    EXPECT_EQ(deleted, 2); // the host deletes what it took over
}

TEST_F(Packages, APackageInitialisesAndAClassDefinesOnceOnFirstLookup) {
    Tree tree;
    auto* info = makeTree(tree);
    KOBPackage::addPackage(info);
    EXPECT_EQ(info->initializations, 0);
    KOBClass* derived = KOBClass::getClass(name("t.Derived"));
    ASSERT_NE(derived, nullptr);
    EXPECT_EQ(KOBClass::getClass(name("t.Derived")), derived);
    EXPECT_EQ(info->initializations, 1);
    EXPECT_EQ(tree.derived->definitions, 1);
    EXPECT_EQ(KOBClass::getClass(name("t.Missing")), nullptr);
    EXPECT_EQ(KOBClass::getClass(name("u.Missing")), nullptr);
    // A second class info of a known name is refused and stays the caller's.
    auto again = std::make_unique<TestClassInfo>("Base", "t.Base", true, nullptr);
    expectHostError([&] { KOBPackage::getPackage(name("t"))->addClassInfo(again.get(), 2); },
                    "DuplicateDefinition");
    auto outside = std::make_unique<TestClassInfo>("X", "u.X", true, nullptr);
    expectHostError([&] { KOBPackage::getPackage(name("t"))->addClassInfo(outside.get(), 2); },
                    "InvalidName");
}

TEST_F(Packages, AFailedDefinitionIsTriedAgainOnTheNextLookup) {
    bool fail = true;
    TestClassInfo* info = nullptr;
    KOBPackage::addPackage(new TestPackageInfo("p", [&](KOBPackage* package) {
        info = new TestClassInfo("C", "p.C", true, [&](KOBClass*) {
            if (fail)
                kobs::raise("Broken", "p.C");
        });
        package->addClassInfo(info, 2);
    }));
    expectHostError([] { KOBClass::getClass(name("p.C")); }, "Broken");
    fail = false;
    EXPECT_NE(KOBClass::getClass(name("p.C")), nullptr);
    EXPECT_EQ(info->definitions, 2);
}

class Classes : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        KOBPackage::addPackage(makeTree(tree));
        derived = KOBClass::getClass(name("t.Derived"));
        ASSERT_NE(derived, nullptr);
    }
    Tree tree;
    KOBClass* derived = nullptr;
};

TEST_F(Classes, MembersAreOwnInOrderThenInherited) {
    EXPECT_EQ(derived->getSuperclass(), KOBClass::getClass(name("t.Base")));
    EXPECT_TRUE(derived->conformsTo(name("t.Base")));
    EXPECT_FALSE(KOBClass::getClass(name("t.Base"))->conformsTo(name("t.Derived")));
    std::vector<std::string> names;
    auto it = derived->getMemberIterator();
    while (kobs::KOBMember const* m = it->nextElement())
        names.push_back(m->kind == kobs::KOBMember::Kind::Method
                            ? kobs::kobiToMethod(m)->getName()
                            : static_cast<kobs::KOBPropInfo*>(m->member)->getName());
    EXPECT_EQ(names, (std::vector<std::string>{"r", "n", "count", "empty"}));
    EXPECT_NE(derived->findProperty("n"), nullptr);
    EXPECT_EQ(derived->findProperty("missing"), nullptr);
    // A writable property is no read-only one.
    std::unique_ptr<kobs::KOBPropInfo> writable(new kobs::factory::impl::PropertyImpl(
        "w", "", 0, new NumberGetter(&tree.number), new NumberSetter(&tree.number)));
    expectHostError([&] { derived->addReadOnlyProperty(writable.get()); }, "InvalidProperty");
}

TEST_F(Classes, DispatchChecksInputCountsAndConvertsRawScalarOutputs) {
    bool isNew = false;
    int object = 0;
    Array const self(kobs::factory::basic::BindingRegistry::announce(&object, name("t.Derived"), isNew));
    struct Case {
        std::size_t extra; // inputs after self
        char const* error; // null: accepted
    };
    Case const cases[] = {{0, nullptr}, {2, nullptr}, {3, "TooManyInputs"}};
    for (Case const& c : cases) {
        std::vector<kvaArray_tag*> inputs(c.extra, self.get());
        if (c.error != nullptr) {
            expectHostError([&] { kobs::invokeOn(self.get(), "count", inputs); }, c.error);
            continue;
        }
        // No output asked for: the method raises the count and the host still delivers it.
        std::vector<kvaArray_tag*> out = kobs::invokeOn(self.get(), "count", inputs, 0);
        ASSERT_EQ(out.size(), 1u);
        Array const result(out[0]);
        EXPECT_EQ(int32Of(result.get()), static_cast<std::int32_t>(c.extra + 1));
    }
    expectHostError([&] { kobs::invokeByClass(name("t.Derived"), "count", {}); }, "NotEnoughInputs");
    expectHostError([&] { kobs::invokeOn(self.get(), "missing"); }, "UndefinedMethod");
    expectHostError([&] { kobs::invokeOn(self.get(), "empty"); }, "OutputNotSet");
}

TEST_F(Classes, PropertiesReadAndWriteThroughTheirAdaptors) {
    bool isNew = false;
    int object = 0;
    Array const self(kobs::factory::basic::BindingRegistry::announce(&object, name("t.Derived"), isNew));
    Array const two(kvaCreateDoubleScalar(2.0));
    kobs::setProperty(self.get(), "n", two.get());
    EXPECT_EQ(tree.number, 2.0);
    Array const read(kobs::getProperty(self.get(), "r"));
    EXPECT_EQ(kvaGetNumber(read.get(), 0), 2.0);
    expectHostError([&] { kobs::setProperty(self.get(), "r", two.get()); }, "ReadOnlyProperty");
    expectHostError([&] { kobs::getProperty(self.get(), "x"); }, "NoSuchProperty");
}

TEST_F(Classes, BindingsShareOneObjectAndAnswerForSuperclasses) {
    using kobs::factory::basic::BindingRegistry;
    int native = 0;
    bool isNew = false;
    Array first(BindingRegistry::announce(&native, name("t.Derived"), isNew));
    EXPECT_TRUE(isNew);
    Array second(BindingRegistry::announce(&native, name("t.Derived"), isNew));
    EXPECT_FALSE(isNew);
    kobs::KOBInterface* object = omGetArrayElement(first.get(), 0);
    EXPECT_EQ(object, omGetArrayElement(second.get(), 0));
    // Bound under a class, found when a superclass is asked for, never for an unrelated class.
    EXPECT_EQ(object->getBoundObject(name("t.Derived")), &native);
    EXPECT_EQ(object->getBoundObject(name("t.Base")), &native);
    EXPECT_EQ(object->getBoundObject(name("int32")), nullptr);
    EXPECT_TRUE(kvaIsA(first.get(), "t.Base"));
    EXPECT_FALSE(kvaIsClass(first.get(), "t.Base"));

    // The binding goes, with one release, when the last array holding the object goes.
    first.reset();
    EXPECT_EQ(tree.derived->releases, 0);
    second.reset();
    EXPECT_EQ(tree.derived->releases, 1);
    EXPECT_EQ(tree.derived->lastReleased, &native);
    EXPECT_FALSE(BindingRegistry::isBound(&native));

    // Removing a binding releases it once and leaves the object unbound.
    Array third(BindingRegistry::announce(&native, name("t.Derived"), isNew));
    EXPECT_TRUE(BindingRegistry::remove(&native));
    EXPECT_FALSE(BindingRegistry::remove(&native));
    EXPECT_EQ(omGetArrayElement(third.get(), 0)->getBoundObject(name("t.Base")), nullptr);
    third.reset();
    EXPECT_EQ(tree.derived->releases, 2);

    // Null announces as an empty array of the class.
    Array const none(BindingRegistry::announce(nullptr, name("t.Base"), isNew));
    EXPECT_TRUE(kvaIsEmpty(none.get()));
    EXPECT_FALSE(isNew);
}

TEST_F(Classes, ConstructorsBindTheObjectUnderConstruction) {
    // A class with a constructor that binds a fresh native object to what it is constructing.
    static int native = 0;
    auto bindSelf = [](Invoker const&, void*, int*, kvaArray_tag** outputs, int, kvaArray_tag**) {
        kobs::factory::basic::BindingRegistry::announceForConstructor(&native, name("t.Made"), outputs[0]);
    };
    KOBPackage::getPackage(name("t"))->addClassInfo(
        new TestClassInfo("Made", "t.Made", true,
                          [&](KOBClass* cls) {
                              cls->addSuperclass(name("t.Base"), 1, 0, 1);
                              cls->addMethod(method("Made", "t.Made", bindSelf, 1, "any"));
                          }),
        2);
    Array const made(kobs::construct(name("t.Made"), {}));
    EXPECT_EQ(omGetArrayElement(made.get(), 0)->getBoundObject(name("t.Base")), &native);
    // A second object for the same native one is refused.
    expectHostError([] { kobs::construct(name("t.Made"), {}); }, "AlreadyBound");
    expectHostError([] { kobs::construct(name("t.Base"), {}); }, "NoConstructor");
}

class Types : public HostFixture {};

TEST_F(Types, OneConversionPerPairAndRemovalHandsItBack) {
    struct Nothing : kobs::KOBTypeConversion {
        kvaArray_tag* convert(kvaArray_tag const* in) const override { return kvaDuplicateArray(in); }
    };
    using kobs::KOBTypeRepository;
    auto* first = new Nothing();
    KOBTypeRepository::addConversion(name("any"), name("x"), first);
    auto second = std::make_unique<Nothing>();
    expectHostError([&] { KOBTypeRepository::addConversion(name("any"), name("x"), second.get()); },
                    "DuplicateConversion");
    EXPECT_EQ(KOBTypeRepository::conversionCount(name("any"), name("x")), 1u);
    EXPECT_EQ(KOBTypeRepository::getConversion(name("any"), name("x")), first);
    std::unique_ptr<kobs::KOBTypeConversion> removed(
        KOBTypeRepository::removeConversion(name("any"), name("x")));
    EXPECT_EQ(removed.get(), first);
    EXPECT_EQ(KOBTypeRepository::getConversion(name("any"), name("x")), nullptr);
    Array const in(kvaCreateDoubleScalar(1));
    expectHostError([&] { kobs::convertFromAny(name("x"), in.get()); }, "NoConversion");
}
