// The programming button with the real connection and programming windows, against kor-sim.

#include "app/application_steps.h"
#include "app/customers.h"
#include "app/main_form.h"
#include "programming/program_form_new.h"
#include "reading/applications.h"
#include "tests/app/shell_fixture.h"
#include "tests/support/sim_process.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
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
                // A window still busy with what it was told last time is left alone.
                if (modal == lastHandled) return;
                lastHandled = modal;
                modalsClosed << QLatin1String(modal->metaObject()->className());
                // The Customers dialog is answered as it opened (no option: no profile); its question
                // gets the scripted operator's No, so programming follows without reading.
                // The clicks come after the poll has returned: a window they open must find the poll
                // running (a timer does not fire again inside its own slot).
                if (auto* customers = qobject_cast<Customers*>(modal)) {
                    QTimer::singleShot(0, customers->cmdOK, &QPushButton::click);
                } else if (auto* reading = qobject_cast<Applications*>(modal)) {
                    for (QRadioButton* option : reading->Option1)
                        option->setChecked(option->text() == deviceType);
                    QTimer::singleShot(0, reading->cmdOK, &QPushButton::click);
                } else {
                    // The application's "Save as recipe…" is wired into the programming window it opens.
                    if (auto* program = qobject_cast<ProgramFormNEW*>(modal))
                        saveRecipeOffered = program->CmdSaveRecipe->isEnabled();
                    modal->close();
                }
            }
        });
        modalPoll.start(kModalPollMs);
    }
    QTimer modalPoll;
    QStringList modalsClosed;
    QWidget* lastHandled = nullptr;
    QString deviceType; // chosen in the reading window
    bool saveRecipeOffered = false;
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
    EXPECT_TRUE(saveRecipeOffered);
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

// The typical update up to the programming window: NORDAX confirmed, the general model read and backed up,
// the NORDAX adjustments made, then the connection check finds the bootloader.
TEST_F(ProgrammingEntryTest, TheReadingPathLeadsToTheProgrammingWindow) {
    settings.set(kAppKORRireveze, QStringLiteral("Customer"), QStringLiteral("7477"));
    const QString backups = dir.filePath(QStringLiteral("backups"));
    settings.set(kAppKORupgrader, QStringLiteral("BackupFolder"), backups);
    const QDir bin(QCoreApplication::applicationDirPath());
    for (const QString& name : bin.entryList({"config.cfg", "*.lst"}, QDir::Files))
        ASSERT_TRUE(QFile::copy(bin.filePath(name), dir.filePath(name))) << name.toStdString();
    kor::test::SimProcess sim(QStringLiteral("reading.ini"));
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    bind(1, sim.device());
    deviceType = QStringLiteral("GP 300");
    op.queueAnswer(Answer::Yes); // "Read the calibration parameters before updating?"
    MainForm main(ctx, ApplicationSteps(ctx, 0));
    main.load();
    main.show();
    main.CmdProg->click();
    EXPECT_EQ(modalsClosed, QStringList({"kor::Customers", "kor::Applications", "kor::ProgramFormNEW"}));
    EXPECT_EQ(main.lastSequenceEnd(), End::ProgrammingShown);
    EXPECT_EQ(pub.ProgrammingOption, 1);
    EXPECT_EQ(pub.DeviceType, QStringLiteral("GP 300"));
    EXPECT_EQ(pub.CalParamValues[0], QStringLiteral("1.2345"));
    EXPECT_EQ(pub.BootType, QStringLiteral("NEWBOOT"));
    EXPECT_EQ(QDir(backups).entryList(QDir::Files).size(), 1);
    EXPECT_TRUE(op.texts().contains(QStringLiteral("Backup Calibration OK")))
        << op.texts().join(" | ").toStdString();
    const kor::test::SimMemory m = sim.stop();
    EXPECT_EQ(m.state.value("window.108"), QStringLiteral("000004"));
}
