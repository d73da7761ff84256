// The CRC button of the programming window and its log window MonitorForm, offscreen, against a scripted
// monitor: the lines of both lists exactly, the result label, "LOG" and "RESTART THE CONTROLLER", and
// the presses that must be refused while a pass runs.

#include "platform/stop_signals.h"
#include "programming/monitor_form.h"
#include "programming/program_form_new.h"
#include "run_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>

using namespace kor;
using namespace kor::test;

namespace {

// "C000A" answered CR; "E" stored and answered "*"; "R" answered from what was stored.
struct Monitor {
    QMap<quint32, quint8> eeprom;
    int silentAfter = -1;
    int answered = 0;
    std::function<void(const QByteArray&)> onCommand;

    QByteArray answer(const QByteArray& w) {
        if (onCommand) onCommand(w);
        if (silentAfter >= 0 && answered >= silentAfter) return {};
        ++answered;
        if (w == "C000A\r") return "\r";
        if (w.startsWith('E')) {
            eeprom[w.mid(1, 4).toUInt(nullptr, 16)] = quint8(w.mid(5, 2).toUInt(nullptr, 16));
            return "*";
        }
        if (w.startsWith('R'))
            return QByteArray::number(eeprom.value(w.mid(1, 4).toUInt(nullptr, 16), 0xFF), 16)
                       .toUpper()
                       .rightJustified(2, '0') +
                   "\r\n";
        return "?\r";
    }
};

class CrcCommandFormTest : public RunFixture {
protected:
    CrcCommandFormTest() { pub_.BootOffersEeprom = false; }

    // The window as the monitor path leaves it: the CRC controls shown with the listing's CRC.
    std::unique_ptr<ProgramFormNEW> open(const QByteArray& listing) {
        setSetting("Parameter", file("par.txt", listing));
        auto f = std::make_unique<ProgramFormNEW>(ctx_);
        scripted_->responder = [this](const QByteArray& w) { return monitor_.answer(w); };
        f->show();
        f->CRCParText->setText(QStringLiteral("000A"));
        for (QWidget* w : {static_cast<QWidget*>(f->CRCParLabel), static_cast<QWidget*>(f->CRCParText),
                           static_cast<QWidget*>(f->CRCCommand)})
            w->show();
        return f;
    }
    static QStringList lines(const QListWidget* l) { return MonitorForm::lines(l); }
    static QColor back(QLabel* l) { return l->palette().color(QPalette::Window); }

    Monitor monitor_;
};

const QByteArray kListing = "256\r\n2,VREF,1000\r\n4,NEGATIVE,-1\r\n1,GAIN_TRIM,1.5\r\n1,ZERO,0\r\n";

} // namespace

TEST_F(CrcCommandFormTest, PassFillsBothListsAndTheButtonBecomesLog) {
    auto f = open("256\r\n2,VREF,1000\r\n4,NEGATIVE,-1\r\n1,TRIM_ONE,200\r\n1,ZERO,0\r\n");
    EXPECT_EQ(f->monitorFormIfLoaded(), nullptr) << "created on first use";
    f->CRCCommand->click();

    EXPECT_TRUE(op_.shown.empty()) << op_.texts().join('|').toStdString();
    MonitorForm* log = f->monitorFormIfLoaded();
    ASSERT_NE(log, nullptr);
    EXPECT_FALSE(log->isVisible()) << "filled, not shown";
    EXPECT_EQ(lines(log->ListPar),
              QStringList({"Indirizzo base = 100", "0100\t 2\tVREF\t\t\t 1000", "0102\t 4\tNEGATIVE\t\t\t-1",
                           "0106\t 1\tTRIM_ONE\t\t\t 200", "0107\t 1\tZERO\t\t\t 0"}));
    EXPECT_EQ(lines(log->ListParError), QStringList({"Parameter\tParameter file value \tController Value"}));

    EXPECT_EQ(f->EsitoEEpromProgramMonitor->text(), QStringLiteral("PASS"));
    EXPECT_TRUE(f->EsitoEEpromProgramMonitor->isVisible());
    EXPECT_EQ(back(f->EsitoEEpromProgramMonitor), QColor(0, 255, 0));
    EXPECT_EQ(f->CRCCommand->text(), QStringLiteral("LOG"));
    EXPECT_FALSE(f->CRCParText->isEnabled());
    EXPECT_FALSE(f->StartCommand->isEnabled());
    EXPECT_EQ(f->Operation->text(), QStringLiteral("Restart the controller..."));
    EXPECT_EQ(f->TextOperation->text(), QStringLiteral("RESTART THE CONTROLLER"));
    EXPECT_TRUE(f->TextOperation->isVisible());
    EXPECT_FALSE(f->PBarOperation->isVisible());
    EXPECT_TRUE(f->Timer1->isActive());
    EXPECT_EQ(op_.beeps, 0);
    EXPECT_FALSE(f->line().isOpen());

    // "LOG": the log window, modally; nothing goes on the line.
    const size_t writes = scripted_->writes.size();
    QString shownTitle;
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        shownTitle = modal->windowTitle();
        modal->close();
    });
    f->CRCCommand->click();
    EXPECT_EQ(shownTitle, QStringLiteral("Parameter Listing"));
    EXPECT_EQ(scripted_->writes.size(), writes);
    EXPECT_EQ(lines(log->ListPar).size(), 5);
}

TEST_F(CrcCommandFormTest, MismatchFailsRedWithABeepAndIsListed) {
    auto f = open(kListing);
    f->CRCCommand->click();
    MonitorForm* log = f->monitorFormIfLoaded();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(lines(log->ListPar),
              QStringList({"Indirizzo base = 100", "0100\t 2\tVREF\t\t\t 1000", "0102\t 4\tNEGATIVE\t\t\t-1",
                           "0106\t 1\tGAIN_TRIM\t\t 1.5", "0107\t 1\tZERO\t\t\t 0"}));
    EXPECT_EQ(lines(log->ListParError), QStringList({"Parameter\tParameter file value \tController Value",
                                                     "GAIN_TRIM\t\t 1.5\t\t\t2"}));
    EXPECT_EQ(f->EsitoEEpromProgramMonitor->text(), QStringLiteral("FAIL"));
    EXPECT_EQ(back(f->EsitoEEpromProgramMonitor), QColor(255, 0, 0));
    EXPECT_EQ(op_.beeps, 1);
    EXPECT_EQ(pub_.VerifyErrorCount, 1);
    EXPECT_EQ(f->CRCCommand->text(), QStringLiteral("LOG"));
    f->onTimer1Tick();
    EXPECT_EQ(f->TextOperation->palette().color(QPalette::Base), QColor(255, 0, 0)) << "blinks red";
}

TEST_F(CrcCommandFormTest, SilentMonitorFailsWithinTheBoundAndLeavesTheWindowUsable) {
    auto f = open(kListing);
    f->verification().setLimits({50, 50});
    monitor_.silentAfter = 1 + 3; // the CRC query and the first three writes
    f->CRCCommand->click();
    ASSERT_EQ(op_.shown.size(), 1u);
    EXPECT_EQ(op_.shown[0].icon, Icon::Critical);
    EXPECT_TRUE(op_.shown[0].text.contains(QLatin1String("at parameter NEGATIVE.")))
        << op_.shown[0].text.toStdString();
    EXPECT_EQ(lines(f->monitorFormIfLoaded()->ListParError),
              QStringList({"Parameter\tParameter file value \tController Value", "NEGATIVE\t\t-1\t\t\t"}));
    EXPECT_EQ(f->EsitoEEpromProgramMonitor->text(), QStringLiteral("FAIL"));
    EXPECT_EQ(f->CRCCommand->text(), QStringLiteral("LOG"));
    EXPECT_EQ(f->TextOperation->text(), QStringLiteral("RESTART THE CONTROLLER"));
    EXPECT_TRUE(f->ExitCommand->isEnabled());
    EXPECT_FALSE(f->line().isOpen());
    f->ExitCommand->click();
    EXPECT_FALSE(f->isVisible()) << "EXIT closes the window after the pass";
}

// One pass at a time on the line: a second press, START, EXIT and closing the window wait for its end.
TEST_F(CrcCommandFormTest, PressesDuringAPassAreRefused) {
    auto f = open(kListing);
    int tried = 0;
    monitor_.onCommand = [&](const QByteArray& w) {
        if (!w.startsWith('E') || tried++ > 0) return;
        f->CRCCommand->click();
        f->ExitCommand->click();
        f->close();
        // An unticked option box is enabled after the monitor entry, and its click enables START.
        f->StartCommand->setEnabled(true);
        f->StartCommand->click();
    };
    f->CRCCommand->click();
    EXPECT_EQ(tried, 8);
    EXPECT_TRUE(op_.shown.empty()) << op_.texts().join('|').toStdString();
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(lines(f->monitorFormIfLoaded()->ListPar).size(), 5) << "one pass";
    EXPECT_EQ(scripted_->writes.size(), 1u + 8 + 8);
    EXPECT_EQ(f->CRCCommand->text(), QStringLiteral("LOG"));
}

// A CRC pass is a unit's record of its own: the verification's outcome, and what stopped it.
TEST_F(CrcCommandFormTest, EachPassLeavesItsOwnRecord) {
    const RunLog log(dir_.filePath(QStringLiteral("runs.csv")));
    const int verify = int(runLogColumns().indexOf(QStringLiteral("eeprom_verify")));
    const int failure = int(runLogColumns().indexOf(QStringLiteral("first_failure")));
    {
        auto f = open("256\r\n2,VREF,1000\r\n1,ZERO,0\r\n");
        f->CRCCommand->click();
        EXPECT_EQ(f->LabelCounts->text(), QStringLiteral("Today at this station: 1 PASS, 0 FAIL"));
    }
    {
        auto f = open(kListing);
        f->verification().setLimits({50, 50});
        monitor_ = Monitor();
        monitor_.silentAfter = 1 + 3;
        f->CRCCommand->click();
        // A controller that stopped answering: the station's error, a unit not finished.
        EXPECT_EQ(f->LabelCounts->text(),
                  QStringLiteral("Today at this station: 1 PASS, 0 FAIL, 1 not finished"));
    }
    const QList<QStringList> rows = log.records();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value(verify), QStringLiteral("PASS"));
    EXPECT_EQ(rows[0].value(failure), QString());
    EXPECT_EQ(rows[1].value(verify), QStringLiteral("FAIL"));
    EXPECT_TRUE(rows[1].value(failure).startsWith(QLatin1String("eeprom_verify: ")));
    EXPECT_TRUE(rows[1].value(failure).contains(QLatin1String("at parameter NEGATIVE")))
        << rows[1].value(failure).toStdString();
}

// A signal that ends the program in the middle of a pass's writes: nothing more goes to the monitor, the
// window is left usable, and the unit's record is written: ABORTED, no failure, the verification it cut
// FAIL.
TEST_F(CrcCommandFormTest, ASignalDuringThePassEndsItWithItsRecord) {
    const RunLog log(dir_.filePath(QStringLiteral("runs.csv")));
    auto f = open(kListing);
    int writes = 0;
    monitor_.onCommand = [&](const QByteArray& w) {
        if (w.startsWith('E') && ++writes == 3) StopSignals::request(SIGTERM);
    };
    f->CRCCommand->click();
    StopSignals::reset();
    EXPECT_EQ(scripted_->writes.size(), 1u + 3) << "the CRC query and the writes before the stop";
    EXPECT_FALSE(f->line().isOpen());
    EXPECT_FALSE(f->verification().isRunning());
    const QList<QStringList> rows = log.records();
    ASSERT_EQ(rows.size(), 1);
    const auto column = [](const char* name) { return int(runLogColumns().indexOf(QLatin1String(name))); };
    EXPECT_EQ(rows[0].value(column("result")), QStringLiteral("ABORTED"));
    EXPECT_EQ(rows[0].value(column("first_failure")), QString());
    EXPECT_EQ(rows[0].value(column("eeprom_verify")), QStringLiteral("FAIL"));
    f->ExitCommand->click();
    EXPECT_FALSE(f->isVisible());
}
