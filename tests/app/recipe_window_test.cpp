// "Save as recipe…" of the programming window: the window's settings saved as an approved recipe equal to the
// one "kor-cli recipe create" makes of the same settings, field by field (but the time of approval).

#include "app/window_recipe.h"
#include "core/run_log.h"
#include "programming/program_form_new.h"
#include "programming/programming_run.h"
#include "programming/srecord_writer.h"
#include "tests/app/layout_check.h"
#include "tests/app/shell_fixture.h"
#include "tests/support/cli_process.h"
#include "unit/recipe.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <memory>

using namespace kor;
using kor::test::ShellTest;

namespace {

const QByteArray kParameters = "256\r\n2,VREF,4096\r\n2,VE,250\r\n2,crc_fp,4660\r\n";
// A listing without VE: the run takes 500, as the window shows it.
const QByteArray kParametersWithoutVe = "256\r\n2,VREF,4096\r\n2,crc_fp,4660\r\n";

// The "key = value" lines of a recipe file.
QMap<QString, QString> recipeFields(const QString& path) {
    QMap<QString, QString> fields;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return fields;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || eq < 0) continue;
        fields.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return fields;
}

class RecipeWindowTest : public ShellTest {
protected:
    RecipeWindowTest() {
        app = write(QStringLiteral("listings/app.s19"), programListing(0x4000));
        hv = write(QStringLiteral("listings/hv.s19"), programListing(0x8000));
    }
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    static QByteArray programListing(quint32 address) {
        QByteArray out = SRecordWriter::header("app") + "\r\n";
        for (const auto& r : SRecordWriter::dataRecords(address, QByteArray(64, '\x5a')))
            out += r + "\r\n";
        return out + SRecordWriter::end('9', 0) + "\r\n";
    }
    std::unique_ptr<ProgramFormNEW> open(const QString& deviceType, bool bootloaderEeprom) {
        pub.DeviceType = deviceType;
        pub.BootOffersEeprom = bootloaderEeprom;
        pub.PortSettings = QStringLiteral("9600,N,8,1");
        auto form = std::make_unique<ProgramFormNEW>(ctx);
        form->setSaveAsRecipe(SaveAsRecipeFor(ctx, *form));
        form->show();
        QCoreApplication::processEvents();
        return form;
    }
    // A listing chosen with its Select button, as the operator does.
    void choose(QPushButton* select, const QString& path) {
        op.queueFile(path);
        select->click();
    }
    static void tick(QCheckBox* box, bool want) {
        if (box->isChecked() != want) box->click();
    }
    // "Save as recipe…" answered with a name, a revision and the file.
    void save(ProgramFormNEW& form, const QString& name, const QString& revision, const QString& path) {
        op.queueText(name);
        op.queueText(revision);
        op.queueFile(path);
        form.CmdSaveRecipe->click();
    }
    // kor-cli recipe create with `options`, in a settings store of its own.
    test::CliResult create(const QStringList& options) {
        test::CliProcess cli(dir.filePath(QStringLiteral("cli.ini")), options);
        return cli.finish(60000);
    }

    QString app, hv;
};

// Each way the window can be set, and the command line that says the same.
TEST_F(RecipeWindowTest, SaveAsRecipeWritesTheRecipeRecipeCreateMakesOfTheSameSettings) {
    struct Case {
        const char* what;
        QString deviceType;
        QString customer;
        bool bootloaderEeprom;
        quint8 programmingOption; // 1: the sequence read the pump's calibration
        QByteArray parameters;    // empty: no parameter listing chosen
        bool flash, eeprom, run, hvFlash, hvRun;
        QString vrefTyped, veTyped; // empty: as the window shows them
        QStringList cli;            // kor-cli's options; %app, %par, %hv stand for the listings
    };
    const Case cases[] = {
        {"flash, EEPROM and the application start, VREF typed over the listing's",
         "GP 300",
         "7477",
         true,
         0,
         kParameters,
         true,
         true,
         true,
         false,
         false,
         "4000",
         "",
         {"--device-type", "GP 300", "--customer", "7477", "recipe", "create", "--flash", "%app", "--eeprom",
          "%par", "--run", "--vref", "4000"}},
        {"EEPROM alone, VREF and VE as the listing gives them",
         "GP 300",
         "7477",
         true,
         0,
         kParameters,
         false,
         true,
         false,
         false,
         false,
         "",
         "",
         {"--device-type", "GP 300", "--customer", "7477", "recipe", "create", "--eeprom", "%par"}},
        {"a listing without VE: the window's 500 is the run's own, VE typed is the recipe's",
         "GP 300",
         "",
         true,
         0,
         kParametersWithoutVe,
         false,
         true,
         true,
         false,
         false,
         "",
         "640",
         {"--device-type", "GP 300", "recipe", "create", "--eeprom", "%par", "--run", "--ve", "640"}},
        {"after a calibration read: the calibration kept, VREF and VE the pump's",
         "GP 300",
         "7477",
         true,
         1,
         kParameters,
         true,
         true,
         true,
         false,
         false,
         "4000",
         "300",
         {"--device-type", "GP 300", "--customer", "7477", "--keep-calibration", "recipe", "create",
          "--flash", "%app", "--eeprom", "%par", "--run"}},
        {"the monitor path: the parameters written by the running application",
         "7QRM",
         "7477",
         false,
         0,
         kParameters,
         false,
         true,
         true,
         false,
         false,
         "",
         "",
         {"--device-type", "7QRM", "--customer", "7477", "recipe", "create", "--eeprom", "%par", "--run"}},
        {"a splitter box: the HV module's program and start beside the controller's",
         kDeviceSplitterBox,
         "7477",
         true,
         0,
         QByteArray(),
         true,
         false,
         true,
         true,
         true,
         "",
         "",
         {"--device-type", kDeviceSplitterBox, "--customer", "7477", "recipe", "create", "--flash", "%app",
          "--hv-flash", "%hv", "--hv-run", "--run"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        op.clear();
        op.textPrompts.clear();
        for (const char* key :
             {"Program", "Parameter", "ProgramHV", "CFEP", "CEEP", "CRAppl", "CFEPHV", "CRApplHV"})
            settings.set(kAppKORupgrader, key, QString());
        pub.CustomerCode = c.customer;
        pub.ProgrammingOption = c.programmingOption;
        const QString par = c.parameters.isEmpty()
                                ? QString()
                                : write(QStringLiteral("listings/par%1.txt").arg(n), c.parameters);

        auto form = open(c.deviceType, c.bootloaderEeprom);
        ASSERT_TRUE(form->CmdSaveRecipe->isEnabled());
        choose(form->CmdProgFile, app);
        if (!par.isEmpty()) choose(form->CmdParFile, par);
        if (c.deviceType == kDeviceSplitterBox) choose(form->CmdProgHV, hv);
        tick(form->CheckFlash, c.flash);
        tick(form->CheckEeprom, c.eeprom);
        if (c.deviceType == kDeviceSplitterBox) {
            tick(form->CheckFlashHV, c.hvFlash);
            tick(form->CheckRunHV, c.hvRun);
        }
        if (form->CheckRunAppl->isEnabled() && form->CheckRunAppl->isVisible())
            tick(form->CheckRunAppl, c.run);
        ASSERT_EQ(form->CheckRunAppl->isChecked(), c.run);
        if (!c.vrefTyped.isEmpty()) form->VREFText->setText(c.vrefTyped);
        if (!c.veTyped.isEmpty()) form->VEText->setText(c.veTyped);
        op.clear();

        const QString windowRecipe = dir.filePath(QStringLiteral("window%1.recipe").arg(n));
        save(*form, QStringLiteral("Pump line %1").arg(n), QStringLiteral("3"), windowRecipe);
        EXPECT_EQ(op.textPrompts, QStringList({QStringLiteral("Name of the recipe:"),
                                               QStringLiteral("Revision of the recipe:")}));
        ASSERT_EQ(op.shown.size(), 1u) << qPrintable(op.texts().join('\n'));
        EXPECT_EQ(op.shown[0].text, QStringLiteral("Recipe saved: ") + windowRecipe +
                                        QStringLiteral("\r\nSHA-256: ") + fileSha256(windowRecipe));
        EXPECT_EQ(op.shown[0].icon, Icon::Information);
        QString wrong;
        ASSERT_TRUE(Recipe::read(windowRecipe, &wrong)) << qPrintable(wrong);

        const QString cliRecipe = dir.filePath(QStringLiteral("cli%1.recipe").arg(n));
        QStringList args = c.cli;
        for (QString& a : args)
            a.replace(QLatin1String("%app"), app)
                .replace(QLatin1String("%par"), par)
                .replace(QLatin1String("%hv"), hv);
        args << QStringLiteral("--name") << QStringLiteral("Pump line %1").arg(n)
             << QStringLiteral("--revision") << QStringLiteral("3") << QStringLiteral("--out") << cliRecipe;
        const test::CliResult r = create(args);
        ASSERT_EQ(r.status, 0) << qPrintable(r.err);

        QMap<QString, QString> fromWindow = recipeFields(windowRecipe);
        QMap<QString, QString> fromCli = recipeFields(cliRecipe);
        EXPECT_TRUE(
            QDateTime::fromString(fromWindow.take(QStringLiteral("approved_at")), Qt::ISODate).isValid());
        fromCli.remove(QStringLiteral("approved_at"));
        EXPECT_EQ(fromWindow.keys(), fromCli.keys());
        for (auto it = fromCli.cbegin(); it != fromCli.cend(); ++it)
            EXPECT_EQ(fromWindow.value(it.key()), it.value()) << qPrintable(it.key());
        form->close();
    }
}

// A question cancelled writes nothing; what cannot be a recipe is refused in one message, and a recipe is
// never replaced.
TEST_F(RecipeWindowTest, CancelledQuestionsAndRefusalsWriteNothing) {
    auto form = open(QStringLiteral("GP 300"), true);
    const QString path = dir.filePath(QStringLiteral("line.recipe"));

    // Nothing ticked: nothing to run, said as the window's own words.
    op.clear();
    form->CmdSaveRecipe->click();
    ASSERT_EQ(op.shown.size(), 1u);
    EXPECT_TRUE(op.shown[0].text.startsWith(QLatin1String("No recipe was saved: nothing to run")))
        << qPrintable(op.shown[0].text);
    EXPECT_TRUE(op.textPrompts.isEmpty());

    // FLASH ticked while the listing's choice was cancelled: the recipe would leave it out unseen.
    tick(form->CheckFlash, true);
    ASSERT_TRUE(form->CheckFlash->isChecked());
    op.clear();
    form->CmdSaveRecipe->click();
    ASSERT_EQ(op.shown.size(), 1u);
    EXPECT_EQ(op.shown[0].text,
              QStringLiteral("No recipe was saved: FLASH is ticked and no program listing is chosen."));

    choose(form->CmdProgFile, app);
    // The name, the revision or the file cancelled: nothing written, nothing said.
    for (int answered = 0; answered < 3; ++answered) {
        op.clear();
        if (answered >= 1) op.queueText(QStringLiteral("Line A"));
        if (answered >= 2) {
            op.queueText(QStringLiteral("1"));
            op.queueFile(std::nullopt);
        }
        form->CmdSaveRecipe->click();
        EXPECT_TRUE(op.shown.empty()) << answered << qPrintable(op.texts().join('\n'));
        EXPECT_FALSE(QFileInfo::exists(path)) << answered;
    }

    // A file named without a suffix takes ".recipe"; the same file again is refused and left as it was.
    op.clear();
    save(*form, QStringLiteral("Line A"), QStringLiteral("1"), dir.filePath(QStringLiteral("line")));
    ASSERT_TRUE(QFileInfo::exists(path)) << qPrintable(op.texts().join('\n'));
    const QString sha = fileSha256(path);
    op.clear();
    save(*form, QStringLiteral("Line B"), QStringLiteral("2"), path);
    ASSERT_EQ(op.shown.size(), 1u);
    EXPECT_TRUE(op.shown[0].text.startsWith(QLatin1String("No recipe was saved: ")) &&
                op.shown[0].text.contains(QLatin1String("never replaced")))
        << qPrintable(op.shown[0].text);
    EXPECT_EQ(fileSha256(path), sha);

    // A ticked operation whose listing is gone is refused, naming it.
    QFile::remove(app);
    op.clear();
    save(*form, QStringLiteral("Line C"), QStringLiteral("1"), dir.filePath(QStringLiteral("c.recipe")));
    ASSERT_EQ(op.shown.size(), 1u);
    EXPECT_TRUE(op.shown[0].text.contains(app)) << qPrintable(op.shown[0].text);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("c.recipe"))));
}

// The button sits in the window without overlapping anything, in both widths; without the application's hook
// it does nothing, and a run holds it as it holds the other buttons.
TEST_F(RecipeWindowTest, TheButtonFitsTheWindow) {
    for (const QString& deviceType : {QStringLiteral("GP 300"), kDeviceSplitterBox}) {
        SCOPED_TRACE(deviceType.toStdString());
        auto form = open(deviceType, true);
        EXPECT_EQ(form->CmdSaveRecipe->text(), QStringLiteral("Save as recipe…"));
        EXPECT_TRUE(form->CmdSaveRecipe->isVisible());
        EXPECT_EQ(test::layoutProblems(form.get()), QStringList());
        form->close();
    }
    pub.DeviceType = QStringLiteral("GP 300");
    ProgramFormNEW bare(ctx);
    EXPECT_FALSE(bare.CmdSaveRecipe->isEnabled());
}

} // namespace
