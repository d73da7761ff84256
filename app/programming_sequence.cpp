#include "programming_sequence.h"

#include "core/context.h"
#include "core/customer_profile.h"
#include "link/connection_check.h"
#include "programming/eeprom_routines.h"

#include <QLockFile>
#include <exception>

namespace kor {

namespace {
// ProgrammingOption preset by the button: still 2 after the Customers dialog means nothing to program.
constexpr quint8 kOptionPreset = 2;
} // namespace

ProgrammingSequence::ProgrammingSequence(const Context& ctx, Steps steps)
    : ctx_(ctx), steps_(std::move(steps)) {}

void ProgrammingSequence::backToMainWindow(bool reloadCustomer) {
    // The Customers dialog may have narrowed the profile for this sequence only.
    if (reloadCustomer) ctx_.pub.CustomerCode = StoredCustomerCode(ctx_.settings);
    if (steps_.showMainWindow) steps_.showMainWindow();
}

ProgrammingSequence::End ProgrammingSequence::run() {
    Public& pub = ctx_.pub;
    // The files the sequence writes in the application folder (update.txt of the Calibration window,
    // tmp.s19 of the run) are its own from before the reading run's first byte to its end, as a kor-cli
    // run's are: a second tool using the same folder is refused here, before anything is written or sent.
    QString held;
    const std::shared_ptr<QLockFile> folderLock = LockApplicationFolder(ctx_.appFolder, &held);
    if (!folderLock) {
        ctx_.op.show(held, Icon::Critical);
        backToMainWindow(true);
        return End::FolderInUse;
    }
    // One sequence is one run: its windows close and reopen the port, and keep it from other runs meanwhile.
    const std::shared_ptr<void> deviceHeld = steps_.holdDevice ? steps_.holdDevice() : nullptr;
    try {
        pub.ProgrammingOption = kOptionPreset;
        // A backup names the pump this sequence reads, and none read before it.
        pub.CalibrationBackupPath.clear();
        pub.CalibrationBackupSerial.clear();
        pub.RestoredBackupPath.clear();
        if (steps_.customers) steps_.customers();
        if (pub.ProgrammingOption == kOptionPreset) {
            backToMainWindow(true);
            return End::NothingChosen;
        }

        // A bootloader found by an earlier sequence must not open the programming window when this
        // check ends early (a port that fails keeps BootType as it was).
        pub.BootType.clear();
        if (steps_.connectionCheck) steps_.connectionCheck();
        if (pub.BootType == kNewBoot) {
            if (steps_.programmingWindow) steps_.programmingWindow();
            // The programming window's EXIT reloads the customer code itself; the main window must be
            // visible again however it was closed.
            backToMainWindow(false);
            return End::ProgrammingShown;
        }
        backToMainWindow(true);
        return End::NoBootloader;
    } catch (const PortError& e) {
        ctx_.op.show(e.hint(), Icon::Critical);
    } catch (const std::exception& e) {
        ctx_.op.show(QString::fromLocal8Bit(e.what()), Icon::Critical);
    }
    backToMainWindow(true);
    return End::Failed;
}

} // namespace kor
