#include "application_steps.h"

#include "app/customers.h"
#include "core/context.h"
#include "link/boot_type_form.h"
#include "programming/program_form_new.h"
#include "reading/applications.h"

namespace kor {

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
        form.exec();
    };
    return steps;
}

} // namespace kor
