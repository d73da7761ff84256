// The calibration backup reader: a file is taken whole or refused with one bounded reason naming the
// file. What it takes is what the writer could have written: printable values no longer than an answer,
// at most 1001 parameters, window 404 among the identification windows, each window once; written back
// by the writer and read again, it gives the same backup. The check against a listing codes every value
// without throwing.

#include "calibration/calibration_backup.h"
#include "fuzz/support/fuzz_support.h"
#include "reading/calibration_backup.h"

#include <QDateTime>
#include <QTimeZone>
#include <cstdlib>

using namespace kor;

namespace {

bool printable(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() < 32 || c.unicode() > 127) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ensureApp();
    fuzz::Pieces in(data, size);
    const QString path = fuzz::scratchFile(QStringLiteral("backup.txt"), in.rest());
    QString error;
    const auto b = ReadCalibrationBackup(path, &error);
    if (!b) {
        if (error.isEmpty() || !error.startsWith(path) || error.size() > path.size() + 2000) std::abort();
        return 0;
    }
    if (b->deviceType.isEmpty() || b->params.size() > kCalEntries) std::abort();
    bool crc = false;
    for (const auto& p : b->params)
        if (!printable(p.name) || !printable(p.value) || p.value.size() > kBackupMaxValueChars || p.line <= 0)
            std::abort();
    for (const auto& [window, text] : b->windows) {
        crc = crc || window == 404;
        if (!printable(text) || text.size() > kBackupMaxValueChars) std::abort();
    }
    if (!crc) std::abort();

    // Every value coded as the merge codes it: a value that cannot be coded is a reason, never a throw.
    const QString wrong =
        CheckBackupValues(*b, path, [](const QString&, const QString&) { return QString(); });
    if (!wrong.isEmpty() && !wrong.startsWith(path)) std::abort();

    // Written again by the writer, read again: the same values.
    CalibrationRead read;
    for (const auto& p : b->params)
        read.params << CalibrationRead::Param{p.window, p.name, p.value};
    for (const auto& [window, text] : b->windows)
        read.windows << CalibrationRead::Window{window, text};
    const QString again = fuzz::scratchFile(
        QStringLiteral("again.txt"), BackupText(b->customer, b->deviceType, read,
                                                QDateTime(QDate(2026, 12, 13), QTime(7, 0), QTimeZone(0))));
    const auto c = ReadCalibrationBackup(again, &error);
    if (!c || c->customer != b->customer || c->deviceType != b->deviceType ||
        c->params.size() != b->params.size() || c->windows != b->windows)
        std::abort();
    for (qsizetype i = 0; i < b->params.size(); ++i)
        if (c->params[i].name != b->params[i].name || c->params[i].value != b->params[i].value) std::abort();
    return 0;
}
