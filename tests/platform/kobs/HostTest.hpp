#pragma once

// Helpers of the class-object system's tests: a host error check, owned arrays, and a class info
// whose definition and answers a test chooses.

#include <kobs/Factory.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace kobs_test {

struct ArrayDeleter {
    void operator()(kvaArray_tag* array) const noexcept { kvaDestroyArray(array); }
};
using Array = std::unique_ptr<kvaArray_tag, ArrayDeleter>;

inline kobs::KOBInterned name(char const* text) {
    return kobs::internal::makeInterned(std::string(text));
}

// Runs `f` and expects an error with the message identifier `id` ("<catalog>:<key>").
template <class F>
void expectMessage(F&& f, std::string const& id) {
    try {
        f();
        ADD_FAILURE() << "no error " << id;
    } catch (foundation::core::except::IMsgIDException const& e) {
        EXPECT_EQ(e.GetID(), id);
    }
}

// Runs `f` and expects the host error "KORVA:class" / `key`.
template <class F>
void expectHostError(F&& f, std::string const& key) {
    expectMessage(std::forward<F>(f), "KORVA:class:" + key);
}

// Runs `f` and expects the framework error "velm:messages" / `key`.
template <class F>
void expectFrameworkError(F&& f, std::string const& key) {
    expectMessage(std::forward<F>(f), "velm:messages:" + key);
}

// A class info that counts what the host asks of it.
class TestClassInfo : public kobs::factory::KobsFactoryClassInfo {
public:
    TestClassInfo(std::string shortName, std::string dotted, bool handle,
                  std::function<void(kobs::KOBClass*)> define, int* deleted = nullptr)
        : KobsFactoryClassInfo(std::move(shortName), std::move(dotted))
        , m_handle(handle)
        , m_define(std::move(define))
        , m_deleted(deleted) {}
    ~TestClassInfo() override {
        if (m_deleted != nullptr)
            ++*m_deleted;
    }
    void defineClass(kobs::KOBClass* cls, kobs::KOBClient const*) override {
        ++definitions;
        if (m_define)
            m_define(cls);
    }
    bool releaseInstance(kobs::KOBInterface*, void* native) override {
        ++releases;
        lastReleased = native;
        return true;
    }
    bool isHandleClass() const override { return m_handle; }

    int definitions = 0;
    int releases = 0;
    void* lastReleased = nullptr;

private:
    bool m_handle;
    std::function<void(kobs::KOBClass*)> m_define;
    int* m_deleted;
};

// A package info that initialises through a function and counts its deletion.
class TestPackageInfo : public kobs::KOBPackageInfo {
public:
    TestPackageInfo(std::string ownName, std::function<void(kobs::KOBPackage*)> init = {},
                    int* deleted = nullptr)
        : m_name(std::move(ownName))
        , m_init(std::move(init))
        , m_deleted(deleted) {}
    ~TestPackageInfo() override {
        if (m_deleted != nullptr)
            ++*m_deleted;
    }
    char const* getName() const override { return m_name.c_str(); }
    void initializePackage(kobs::KOBPackage* package) override {
        ++initializations;
        if (m_init)
            m_init(package);
    }
    int initializations = 0;

private:
    std::string m_name;
    std::function<void(kobs::KOBPackage*)> m_init;
    int* m_deleted;
};

class HostFixture : public ::testing::Test {
protected:
    void SetUp() override { kobs::hooks::resetHost(); }
    void TearDown() override { kobs::hooks::resetHost(); }
};

} // namespace kobs_test
