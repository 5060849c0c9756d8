// Linked into every test program that uses the framework: after the program's last test, when every
// model and handle the tests made is gone, no element implementation may be left in memory. A leak of
// counted links (a pair of elements holding each other, a record that is never freed) shows here.

#include <velm/ModelElement.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

// Notes the first test after which more elements were alive than before it, to name a suspect when the
// program ends with elements left; a test that keeps elements on purpose until the program ends is
// named as well, so it is only a hint.
class FirstGrowth : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(::testing::TestInfo const&) override {
        m_before = velm::ModelElement::Impl::liveCount();
    }
    void OnTestEnd(::testing::TestInfo const& test) override {
        if (m_suspect.empty() && velm::ModelElement::Impl::liveCount() > m_before)
            m_suspect = std::string(test.test_suite_name()) + "." + test.name();
    }
    std::string const& suspect() const noexcept { return m_suspect; }

private:
    std::size_t m_before = 0;
    std::string m_suspect;
};

class NoElementOutlivesItsHandles : public ::testing::Environment {
public:
    NoElementOutlivesItsHandles()
        : m_growth(new FirstGrowth) {
        ::testing::UnitTest::GetInstance()->listeners().Append(m_growth);
    }
    void TearDown() override {
        std::size_t const left = velm::ModelElement::Impl::liveCount();
        EXPECT_EQ(left, 0u) << "element implementations are still in memory after the last test"
                            << (m_growth->suspect().empty()
                                    ? std::string()
                                    : "; their number first grew in " + m_growth->suspect());
    }

private:
    FirstGrowth* m_growth; // owned by the listener list
};

[[maybe_unused]] ::testing::Environment* const lifetimeCheck =
    ::testing::AddGlobalTestEnvironment(new NoElementOutlivesItsHandles);

} // namespace
