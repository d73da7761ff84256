#include "application_steps.h"

#include "app/customers.h"
#include "calibration/calibration.h"
#include "core/context.h"
#include "link/boot_type_form.h"
#include "programming/program_form_new.h"
#include "reading/applications.h"
#include "ui/password_dialog.h"
#include "ui/window_placement.h"

#include <QApplication>
#include <QLineEdit>

namespace kor {

std::function<bool()> CalibrationPasswordGate(Context& ctx) {
    return [&ctx] {
        Password dialog(ctx, QApplication::activeWindow());
        dialog.load();
        dialog.exec();
        return dialog.passwordAccepted();
    };
}

ProgrammingRun::CalibrationImport CalibrationImportFor(Context& ctx, ProgramFormNEW& form,
                                                       std::function<bool()> passwordGate) {
    return [&ctx, &form, passwordGate] {
        Calibration calibration(ctx, ctx.pub.ParameterFilePath, passwordGate, &form);
        calibration.exec();
        // The run points the window at the saved listing; yellow says it is not the one the operator
        // chose.
        if (!calibration.savedPath().isEmpty())
            form.ParTxt->setStyleSheet(QStringLiteral("background-color: #FFFF00;"));
        return calibration.savedPath();
    };
}

ProgrammingSequence::Steps ApplicationSteps(Context& ctx, int resultPauseMs) {
    ProgrammingSequence::Steps steps;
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
        if (resultPauseMs >= 0) form.setResultPauseMs(resultPauseMs);
        form.load();
        form.unload();
    };
    steps.programmingWindow = [&ctx] {
        ProgramFormNEW form(ctx);
        form.setCalibrationImport(CalibrationImportFor(ctx, form, CalibrationPasswordGate(ctx)));
        CentreOnParent(&form);
        form.exec();
    };
    return steps;
}

} // namespace kor
