// The parameter-listing loader of the conversion control and its image writer: whatever the listing, the
// load either refuses it with a message or gives a set whose image is S-records the send loop takes, within
// the EEPROM's 16-bit address space.

#include "fuzz/support/fuzz_support.h"
#include "programming/file_par_ctrl.h"
#include "programming/listing_check.h"

#include <QFile>
#include <cstdlib>

using namespace kor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ensureApp();
    fuzz::Pieces in(data, size);
    const QByteArray vref = in.next();
    const QByteArray listing = in.rest();
    const QString path = fuzz::scratchFile(QStringLiteral("par.txt"), listing);
    FileParCtrl set;
    try {
        set.load(path);
    } catch (const FileParError& e) {
        if (set.isLoaded() || e.message().isEmpty()) std::abort();
        // Messages stay bounded whatever the listing holds.
        if (e.message().size() > path.size() + 2000) std::abort();
        return 0;
    }
    quint64 bytes = 0;
    for (const auto& p : set.parameters())
        bytes += quint64(p.size);
    if (quint64(set.baseAddress()) + bytes - 1 > FileParCtrl::kLastEepromAddress) std::abort();
    try {
        set.setValue(QStringLiteral("VREF"), QString::fromLatin1(vref));
    } catch (const FileParError&) {
    }
    const QList<QByteArray> records = set.imageRecords();
    for (const QByteArray& r : records)
        if (!srecordProblem(r).isEmpty()) std::abort();
    const QString image = fuzz::scratchFile(QStringLiteral("tmp.s19"), {});
    set.writeImage(image);
    QFile f(image);
    if (!f.open(QIODevice::ReadOnly) || checkProgramListing(f).records != records.size()) std::abort();
    return 0;
}
