// The run-log record of a unit's run that no person may answer (a Station row): a question that nothing
// answered is that unit's FAIL, with the question as its reason; with a standing answer it is not.

#include "cli/cli_options.h"
#include "cli/cli_session.h"
#include "core/run_log.h"
#include "tests/support/qt_app.h"
#include "unit/unit_record.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kor::cli {
namespace {

TEST(UnitRecord, AnUnansweredQuestionFailsARunThatNoPersonAnswers) {
    kor::test::qtApp();
    const struct {
        bool noQuestions;
        std::optional<bool> answerYes;
        const char* result;
        const char* failure;
    } cases[] = {
        {true, std::nullopt, "FAIL", "question: Write the parameters anyway? (CRC mismatch)"},
        {true, true, "PASS", ""},
        {false, std::nullopt, "PASS", ""},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        CliOptions o;
        o.settingsFile = dir.filePath(QStringLiteral("s.ini"));
        o.runLog = dir.filePath(QStringLiteral("runs.csv"));
        o.noQuestions = c.noQuestions;
        o.answerYes = c.answerYes;
        o.slot = 2;
        {
            CliSession session(o, {}, std::make_shared<SlotOutput>(2, false, [](bool, const QByteArray&) {}));
            session.op().askYesNo(QStringLiteral("Write the parameters anyway?\r\n(CRC mismatch)"));
            session.runRecord().outcome(RunColumn::FlashErase) = QStringLiteral("PASS");
            appendRunRecord(session, QDateTime::currentDateTime(), 1.0);
        }
        const auto records = RunLog(o.runLog).records();
        ASSERT_EQ(records.size(), 1);
        const int result = int(runLogColumns().indexOf(QStringLiteral("result")));
        EXPECT_EQ(records[0][result], QLatin1String(c.result)) << c.noQuestions;
        EXPECT_EQ(records[0][result - 1], QLatin1String(c.failure)) << c.noQuestions;
        EXPECT_EQ(records[0][int(runLogColumns().indexOf(QStringLiteral("slot")))], QStringLiteral("2"));
    }
}

} // namespace
} // namespace kor::cli
