#include "app/programming_sequence.h"
#include "tests/app/shell_fixture.h"

using namespace kor;
using kor::test::ShellTest;
using End = ProgrammingSequence::End;

namespace {

// Each step records itself and does what the case says.
class ProgrammingSequenceTest : public ShellTest {
protected:
    ProgrammingSequence::Steps scripted(int optionAfterCustomers, const QString& bootTypeFound) {
        ProgrammingSequence::Steps s;
        s.customers = [=, this] {
            calls << QStringLiteral("customers");
            optionSeenByCustomers = pub.ProgrammingOption;
            pub.CustomerCode = QStringLiteral("9806"); // the dialog narrows the profile
            pub.ProgrammingOption = quint8(optionAfterCustomers);
        };
        s.connectionCheck = [=, this] {
            calls << QStringLiteral("connection");
            if (!bootTypeFound.isNull()) pub.BootType = bootTypeFound;
        };
        s.programmingWindow = [this] { calls << QStringLiteral("programming"); };
        s.showMainWindow = [this] { calls << QStringLiteral("main"); };
        return s;
    }
    QStringList calls;
    int optionSeenByCustomers = -1;
};

} // namespace

TEST_F(ProgrammingSequenceTest, PathsThroughTheSequence) {
    const struct {
        const char* name;
        int optionAfterCustomers;
        const char* bootTypeBefore;
        const char* bootTypeFound; // nullptr: the check leaves BootType alone
        End end;
        QStringList calls;
        const char* customerAfter;
    } cases[] = {
        // Closed, or the reading path ended without a request to program: the stored profile again.
        {"nothing chosen", 2, "", nullptr, End::NothingChosen, {"customers", "main"}, "3030"},
        {"without reading, new bootloader",
         0,
         "",
         "NEWBOOT",
         End::ProgrammingShown,
         {"customers", "connection", "programming", "main"},
         "9806"},
        {"after reading, new bootloader",
         1,
         "",
         "NEWBOOT",
         End::ProgrammingShown,
         {"customers", "connection", "programming", "main"},
         "9806"},
        {"no bootloader", 0, "", "", End::NoBootloader, {"customers", "connection", "main"}, "3030"},
        {"other bootloader",
         1,
         "",
         "OLDBOOT",
         End::NoBootloader,
         {"customers", "connection", "main"},
         "3030"},
        // A check that ends early (its port failed) leaves BootType alone: the NEWBOOT of an earlier
        // sequence must not open the programming window.
        {"stale bootloader",
         0,
         "NEWBOOT",
         nullptr,
         End::NoBootloader,
         {"customers", "connection", "main"},
         "3030"},
    };
    for (const auto& c : cases) {
        settings.set(kAppKORRireveze, QStringLiteral("Customer"), QStringLiteral("3030"));
        pub = Public();
        pub.CustomerCode = QStringLiteral("3030");
        pub.BootType = QLatin1String(c.bootTypeBefore);
        calls.clear();
        const End end =
            ProgrammingSequence(ctx, scripted(c.optionAfterCustomers,
                                              c.bootTypeFound ? QLatin1String(c.bootTypeFound) : QString()))
                .run();
        EXPECT_EQ(end, c.end) << c.name;
        EXPECT_EQ(calls, c.calls) << c.name;
        EXPECT_EQ(optionSeenByCustomers, 2) << c.name;
        EXPECT_EQ(pub.CustomerCode, QLatin1String(c.customerAfter)) << c.name;
        EXPECT_TRUE(op.shown.empty()) << c.name;
    }
}

// A window that fails with an error nobody caught must not take the program down nor leave it without a
// window: the operator is told once and the main window comes back.
TEST_F(ProgrammingSequenceTest, AFailingStepIsReportedAndTheMainWindowComesBack) {
    settings.set(kAppKORRireveze, QStringLiteral("Customer"), QStringLiteral("7477"));
    for (int which = 0; which < 2; ++which) {
        op.clear();
        calls.clear();
        auto steps = scripted(0, QStringLiteral("NEWBOOT"));
        if (which == 0)
            steps.connectionCheck = [] { throw PortError(PortError::Kind::Busy, 4, QStringLiteral("held")); };
        else
            steps.programmingWindow = [] { throw std::runtime_error("listing unreadable"); };
        EXPECT_EQ(ProgrammingSequence(ctx, steps).run(), End::Failed);
        ASSERT_EQ(op.shown.size(), 1u);
        EXPECT_EQ(op.shown[0].icon, Icon::Critical);
        EXPECT_EQ(op.shown[0].text, which == 0 ? PortError(PortError::Kind::Busy, 4, QString()).hint()
                                               : QStringLiteral("listing unreadable"));
        EXPECT_EQ(calls.last(), QStringLiteral("main"));
        EXPECT_EQ(pub.CustomerCode, QStringLiteral("7477"));
    }
}
