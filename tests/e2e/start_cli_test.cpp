// kor-cli start against kor-sim on a throttled line: what a station script runs last, after `check`, so
// that the pump is not left in its bootloader.

#include "check_fixture.h"
#include "tests/support/cli_process.h"

#include <csignal>

namespace kor {
namespace {

using test::CliProcess;
using test::CliResult;

// Every scenario starts from this throttled controller section; the cases below append their own
// bootloader, windows or faults sections to it.
const QString kThrottled = QStringLiteral("[controller]\nthrottle = true\n");

// Every case on a simulator of its own, all side by side: the time of the slowest one.
TEST(StartCli, StartsTheApplicationOnlyWhereItIsNeeded) {
    QTemporaryDir dir;
    // Each case gives the simulator scenario, whether `check` runs first, and what `start` must
    // produce: exit status, standard output, the simulator's final app_starts count and mode, and
    // a standard error fragment.
    const struct {
        const char* what;
        QString scenario;
        bool checkFirst;
        int status;
        QString out;
        QString appStarts;
        QString mode;
        QString err; // a fragment of standard error; empty: no message at all
    } cases[] = {
        {"after check, bootloader raised to 38400", kThrottled + "[windows]\n999 = 000000\n", true, 0,
         "run: PASS\n", "1", "application", ""},
        {"after check, customer bootloader at 9600",
         kThrottled + "[bootloader]\nname = NORDAX\nspeed_offer = c\noffer_38400 = false\n", true, 0,
         "run: PASS\n", "1", "application", ""},
        {"controller that powers up in its bootloader", "[controller]\nthrottle = true\nstart = bootloader\n",
         false, 0, "run: PASS\n", "1", "application", ""},
        {"application already running: no z", kThrottled, false, 0, "run: PASS\n", "0", "application", ""},
        {"invalid application: still the bootloader after z",
         kThrottled + "[windows]\n999 = 000000\n[faults]\ninvalid_application = true\n", true, 1,
         "run: FAIL\n", "0", "bootloader",
         "KOR upgrader (critical): The controller stays in its bootloader after \"z\""},
    };
    // Three passes keep the cases parallel: launch every simulator and its optional check, wait
    // for all checks, then launch all starts before collecting any.
    std::vector<std::unique_ptr<test::SimProcess>> sims;
    std::vector<QString> stores;
    std::vector<std::unique_ptr<CliProcess>> checks;
    for (const auto& c : cases) {
        sims.push_back(test::SimProcess::fromText(c.scenario));
        ASSERT_TRUE(sims.back()->started()) << qPrintable(sims.back()->error());
        // The store is named after sims.size() once the push is done, so the cases get s1.ini to
        // s5.ini, each bound to its own simulator's device.
        stores.push_back(
            test::boundStore(dir, QStringLiteral("s%1.ini").arg(sims.size()), sims.back()->device()));
        // A null entry keeps checks index-aligned with cases, so checks[i] and cases[i] always
        // describe the same line.
        checks.push_back(c.checkFirst ? std::make_unique<CliProcess>(stores.back(), QStringList{"check"})
                                      : nullptr);
    }
    for (size_t i = 0; i < checks.size(); ++i)
        if (checks[i]) {
            const CliResult r = checks[i]->finish(90000);
            ASSERT_EQ(r.status, 0) << cases[i].what << "\n" << qPrintable(r.err);
        }
    // No start is launched until every check has finished, so a start never overlaps the check on
    // its own line.
    std::vector<std::unique_ptr<CliProcess>> starts;
    for (const QString& store : stores)
        starts.push_back(std::make_unique<CliProcess>(store, QStringList{"start"}));
    for (size_t i = 0; i < starts.size(); ++i) {
        const auto& c = cases[i];
        const CliResult r = starts[i]->finish(90000);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << qPrintable(r.err);
        EXPECT_EQ(r.out, c.out) << c.what;
        // An empty fragment means silence: the run must not write any message carrying the
        // upgrader prefix, not merely avoid a particular one.
        if (c.err.isEmpty())
            EXPECT_FALSE(r.err.contains(QLatin1String("KOR upgrader"))) << c.what << "\n"
                                                                        << qPrintable(r.err);
        else
            EXPECT_TRUE(r.err.contains(c.err)) << c.what << "\n" << qPrintable(r.err);
        // The simulator is stopped only after its start has ended, so app_starts and mode are the
        // final state.
        const test::SimMemory m = sims[i]->stop();
        EXPECT_EQ(m.state.value("app_starts"), c.appStarts) << c.what;
        EXPECT_EQ(m.state.value("mode"), c.mode) << c.what;
    }
}

// A present port that nothing answers on (the controller stopped): one message naming the COM number and
// its device, with what to check, and no value.
TEST(StartCli, ASilentLineIsToldOnce) {
    QTemporaryDir dir;
    auto sim = test::SimProcess::fromText(kThrottled);
    ASSERT_TRUE(sim->started()) << qPrintable(sim->error());
    const QString store = test::boundStore(dir, sim->device());
    // SIGSTOP freezes the simulator while its device stays present, so the line exists but nothing
    // answers; SIGCONT follows the run so the later stop() can end it.
    ASSERT_EQ(::kill(sim->pid(), SIGSTOP), 0);
    const CliResult r = CliProcess(store, {"start"}).finish(60000);
    ::kill(sim->pid(), SIGCONT);
    EXPECT_EQ(r.status, 1) << qPrintable(r.err);
    EXPECT_EQ(r.out, QStringLiteral("run: FAIL\n"));
    const QString text =
        QStringLiteral("No controller answers on COM1 (%1). Check the cable, the adapter and "
                       "the controller's power supply.")
            .arg(sim->device());
    // Exactly one occurrence each: the silent line must be reported once, as one critical message,
    // however many attempts the run makes.
    EXPECT_EQ(r.err.count(text), 1) << qPrintable(r.err);
    EXPECT_EQ(r.err.count(QLatin1String("KOR upgrader (critical)")), 1) << qPrintable(r.err);
    const test::SimMemory m = sim->stop();
    EXPECT_EQ(m.state.value("app_starts"), QStringLiteral("0"));
}

// Under --json the result is one object like every other line.
TEST(StartCli, JsonCarriesTheResult) {
    QTemporaryDir dir;
    auto sim = test::SimProcess::fromText(QStringLiteral("[controller]\nstart = bootloader\n"));
    ASSERT_TRUE(sim->started()) << qPrintable(sim->error());
    // The scenario starts in the bootloader, so the JSON run must actually raise the application,
    // which app_starts = 1 confirms below.
    const CliResult r = CliProcess(test::boundStore(dir, sim->device()), {"--json", "start"}).finish(60000);
    EXPECT_EQ(r.status, 0) << qPrintable(r.err);
    // The PASS result must be the first line, in exactly this object form; the action field only
    // has to appear somewhere in the output.
    EXPECT_TRUE(r.out.startsWith(QLatin1String("{\"key\":\"run\",\"value\":\"PASS\"}\n")))
        << qPrintable(r.out);
    EXPECT_TRUE(r.out.contains(QLatin1String("\"action\":\"start\""))) << qPrintable(r.out);
    EXPECT_EQ(sim->stop().state.value("app_starts"), QStringLiteral("1"));
}

} // namespace
} // namespace kor
