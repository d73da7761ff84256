// The programming button with the real connection and programming windows, against kor-sim.

#include "app/application_steps.h"
#include "app/customers.h"
#include "app/main_form.h"
#include "tests/app/shell_fixture.h"
#include "tests/support/sim_process.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

using namespace kor;
using kor::test::ShellTest;
using End = ProgrammingSequence::End;

namespace {

// How often the test looks for a modal window to close, as an operator would.
constexpr int kModalPollMs = 50;

class ProgrammingEntryTest : public ShellTest {
protected:
    void SetUp() override {
        settings.set(kAppKORRireveze, QStringLiteral("Customer"), QStringLiteral("3030"));
        settings.set(kAppKORupgrader, QStringLiteral("Port"), QStringLiteral("1"));
        connect();
    }
    void connect() {
        QObject::connect(&modalPoll, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                modalsClosed << QLatin1String(modal->metaObject()->className());
                // The Customers dialog is answered as it opened (no option: no profile); its question
                // gets the scripted operator's No, so programming follows without reading.
                if (auto* customers = qobject_cast<Customers*>(modal))
                    customers->cmdOK->click();
                else
                    modal->close();
            }
        });
        modalPoll.start(kModalPollMs);
    }
    QTimer modalPoll;
    QStringList modalsClosed;
};

} // namespace

TEST_F(ProgrammingEntryTest, ANewBootloaderOpensTheProgrammingWindow) {
    kor::test::SimProcess sim(QStringLiteral("new-bootloader.ini"));
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    bind(1, sim.device());
    MainForm main(ctx, ApplicationSteps(ctx, 0));
    main.load();
    main.show();
    main.CmdProg->click();
    EXPECT_EQ(pub.BootType, QStringLiteral("NEWBOOT"));
    EXPECT_EQ(pub.ProgrammingOption, 0);
    EXPECT_EQ(main.lastSequenceEnd(), End::ProgrammingShown);
    EXPECT_EQ(modalsClosed, QStringList({"kor::Customers", "kor::ProgramFormNEW"}));
    EXPECT_TRUE(main.isVisible());
}

// The port of the connection window fails: no programming window, even though an earlier sequence had found
// a bootloader, and the stored profile is back.
TEST_F(ProgrammingEntryTest, AFailedConnectionCheckGoesBackToTheMainWindow) {
    bind(1, dir.filePath(QStringLiteral("ttyMissing")));
    MainForm main(ctx, ApplicationSteps(ctx, 0));
    main.load();
    main.show();
    pub.BootType = QStringLiteral("NEWBOOT");
    pub.CustomerCode = QStringLiteral("9806");
    main.CmdProg->click();
    EXPECT_EQ(main.lastSequenceEnd(), End::NoBootloader);
    EXPECT_EQ(modalsClosed, QStringList({"kor::Customers"}));
    EXPECT_EQ(pub.CustomerCode, QStringLiteral("3030"));
    EXPECT_FALSE(op.shown.empty()); // the connection window told the operator
    EXPECT_TRUE(main.isVisible());
}
