#include <tqnsv/Diagnostics.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

class Message : public resource_core::BaseMsgID {
public:
    Message(std::string_view key, std::uint32_t count)
        : BaseMsgID("test:catalog", key, count) {}
    void set(std::size_t position, Argument value) { setArgument(position, std::move(value)); }
};

TEST(Diagnostics, TheInnermostCollectorReceivesCopiesInOrder) {
    tqnsv::WarningCollector outer;
    tqnsvReportAsWarning(tqnsvCreateDiagnostic(Message("First", 0), ""));
    {
        tqnsv::WarningCollector inner;
        Message message("Second", 1);
        message.set(0, std::u16string(u"x"));
        tqnsvDiagnosticImpl const diagnostic = tqnsvCreateDiagnostic(message, "text");
        tqnsvReportAsWarning(diagnostic);
        tqnsvReportAsWarning(diagnostic);
        ASSERT_EQ(inner.warnings().size(), 2u);
        EXPECT_EQ(inner.warnings()[1].message().key(), "Second");
        EXPECT_EQ(inner.warnings()[1].text(), "text");
        EXPECT_EQ(std::get<std::u16string>(inner.warnings()[1].message().arguments().at(0)), u"x");
    }
    tqnsvReportAsWarning(tqnsvCreateDiagnostic(Message("Third", 0), ""));
    std::vector<tqnsvDiagnosticImpl> const taken = outer.take();
    ASSERT_EQ(taken.size(), 2u) << "the inner collector's warnings stay with it";
    EXPECT_EQ(taken[0].message().key(), "First");
    EXPECT_EQ(taken[1].message().key(), "Third");
    EXPECT_EQ(taken[0].message().catalog(), "test:catalog");
    EXPECT_TRUE(outer.warnings().empty());
}

TEST(Diagnostics, ACollectorEndedOutOfOrderLeavesTheChain) {
    tqnsv::WarningCollector outer;
    auto middle = std::make_unique<tqnsv::WarningCollector>();
    auto inner = std::make_unique<tqnsv::WarningCollector>();
    middle.reset();
    inner.reset();
    tqnsvReportAsWarning(tqnsvCreateDiagnostic(Message("After", 0), ""));
    ASSERT_EQ(outer.warnings().size(), 1u);
}

TEST(Diagnostics, WithoutCollectorAWarningGoesToTheErrorStream) {
    tqnsv::WarningCollector collector;
    std::thread([] {
        // This thread has no collector of its own: the warning is written, not collected elsewhere.
        testing::internal::CaptureStderr();
        Message message("Alone", 2);
        message.set(0, 7L);
        message.set(1, std::string("y"));
        tqnsvReportAsWarning(tqnsvCreateDiagnostic(message, "said"));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: test:catalog/Alone (7, y): said\n");
    }).join();
    EXPECT_TRUE(collector.warnings().empty());
}

} // namespace
