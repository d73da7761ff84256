/*
 * Builds the callbacks that the programming entry sequence runs for its steps, and each one opens
 * a real window modally when it is called. The programming-window step gives the programming form
 * a calibration import. That import opens the Calibration window behind a password gate, yellows
 * the parameter field when a listing was saved, and sets a flag on the caller's stack when the
 * window ends with CalibrationDone equal to 1. After the programming window closes, that flag
 * decides whether EndAbandonedUpdate runs EXIT's path and reports, through AbandonedUpdateText,
 * which operations of the run passed.
 */
#include "application_steps.h"

#include "app/customers.h"
#include "app/window_recipe.h"
#include "calibration/calibration.h"
#include "core/context.h"
#include "link/boot_type_form.h"
#include "programming/program_form_new.h"
#include "reading/applications.h"
#include "ui/password_dialog.h"
#include "ui/window_placement.h"

#include <QApplication>
#include <QLineEdit>
#include <utility>

namespace kor {

std::function<bool()> CalibrationPasswordGate(Context& ctx) {
    // Each call builds a fresh Password dialog over the active window, so the gate can be asked
    // any number of times. ctx is captured by reference and must outlive the returned function.
    return [&ctx] {
        Password dialog(ctx, QApplication::activeWindow());
        dialog.load();
        dialog.exec();
        return dialog.passwordAccepted();
    };
}

ProgrammingRun::CalibrationImport CalibrationImportFor(Context& ctx, ProgramFormNEW& form,
                                                       std::function<bool()> passwordGate, bool* abandoned) {
    // ctx and form are held by reference, so the import may only run while the programming window
    // object exists. ApplicationSteps installs it on that same form, which keeps this true.
    // abandoned may be null.
    return [&ctx, &form, passwordGate, abandoned] {
        Calibration calibration(ctx, ctx.pub.ParameterFilePath, passwordGate, &form);
        calibration.exec();
        // CalibrationDone equal to 1 once the Calibration window has closed marks the update as
        // abandoned. With a null pointer this finding is dropped.
        if (abandoned && ctx.pub.CalibrationDone == 1) *abandoned = true;
        // The run points the window at the saved listing; yellow says it is not the one the operator
        // chose.
        if (!calibration.savedPath().isEmpty())
            form.ParTxt->setStyleSheet(QStringLiteral("background-color: #FFFF00;"));
        // An empty path tells the run that nothing was saved, and in that case the field's style
        // is left as it was.
        return calibration.savedPath();
    };
}

QString AbandonedUpdateText(const ProgrammingRun& run) {
    // This order is the order in which the names appear in the message. Any operation whose
    // outcome is not Pass is left out.
    const std::pair<ResultLabel, const char*> operations[] = {
        {ResultLabel::FlashErase, "FLASH Erase"},      {ResultLabel::FlashProgram, "FLASH Program"},
        {ResultLabel::EepromErase, "EEPROM Erase"},    {ResultLabel::EepromProgram, "EEPROM Program"},
        {ResultLabel::FlashEraseHV, "HV FLASH Erase"}, {ResultLabel::FlashProgramHV, "HV FLASH Program"},
    };
    QStringList done;
    for (const auto& [label, name] : operations)
        if (run.outcome(label) == Outcome::Pass) done << QLatin1String(name);
    QString text = QStringLiteral("The calibration update was abandoned: the parameter listing with this "
                                  "pump's calibration was not programmed.");
    text +=
        done.isEmpty()
            ? QStringLiteral("\r\nNothing was programmed; the controller keeps its program and "
                             "parameters.")
            : QStringLiteral("\r\nProgrammed before: ") + done.join(QStringLiteral(", ")) + QLatin1Char('.');
    // Example: a run where only FLASH Erase passed and OperationStarted is set ends with
    // "Programmed before: FLASH Erase." and then the bootloader sentence.
    text += run.OperationStarted
                ? QStringLiteral("\r\nThe controller stays in its bootloader: program it again.")
                : QStringLiteral("\r\nThe controller was told to start its application again.");
    return text;
}

void EndAbandonedUpdate(Context& ctx, ProgramFormNEW& form) {
    // What EXIT does: the stored customer code back, the window unloaded, which starts the controller's
    // application unless an erase or a program step was issued.
    form.onExitCommandClick();
    // The form still lives on the caller's stack after exec returns, so its run can be read after
    // the exit handler.
    ctx.op.show(AbandonedUpdateText(form.run()), Icon::Exclamation);
}

ProgrammingSequence::Steps ApplicationSteps(Context& ctx, int resultPauseMs) {
    ProgrammingSequence::Steps steps;
    // Customers receives the reading window as a callback, so Applications is built and shown only
    // when the operator's choice in Customers calls it.
    steps.customers = [&ctx] {
        Customers dialog(ctx, [&ctx] {
            Applications form(ctx);
            form.load();
            form.exec();
        });
        dialog.load();
        dialog.exec();
    };
    steps.connectionCheck = [&ctx, resultPauseMs] {
        BootTypeForm form(ctx);
        // A negative pause, which is the default, keeps the form's own pause; window tests pass 0.
        if (resultPauseMs >= 0) form.setResultPauseMs(resultPauseMs);
        form.load();
        form.unload();
    };
    steps.programmingWindow = [&ctx] {
        ProgramFormNEW form(ctx);
        // The import keeps this local's address. It is read only after exec returns, while this
        // frame is still alive.
        bool abandoned = false;
        form.setCalibrationImport(CalibrationImportFor(ctx, form, CalibrationPasswordGate(ctx), &abandoned));
        form.setSaveAsRecipe(SaveAsRecipeFor(ctx, form));
        CentreOnParent(&form);
        form.exec();
        // This runs only after exec has returned, so EXIT's path runs with the programming window
        // already closed.
        if (abandoned) EndAbandonedUpdate(ctx, form);
    };
    return steps;
}

} // namespace kor
