// The program-listing check and the record send loop over an in-memory line that answers from the input:
// whatever the file and the bootloader's answers, nothing but whole S-records ever reaches the line, and
// a listing the check refuses is never sent at all by the run.

#include "core/public.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/operator.h"
#include "programming/flash_routines.h"
#include "programming/listing_check.h"
#include "programming/operation_progress.h"

#include <QBuffer>
#include <cstdlib>

using namespace kor;

namespace {

class NoProgress : public OperationProgress {
public:
    void setMaximum(int) override {}
    void setValue(int) override {}
    void setCaption(const QString&) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ensureApp();
    fuzz::Pieces in(data, size);
    // The first part of the input is the bootloader's answers, the rest the listing.
    const QByteArray answers = in.next();
    const QByteArray listing = in.rest();

    QBuffer buffer;
    buffer.setData(listing);
    buffer.open(QIODevice::ReadOnly);
    const ListingVerdict verdict = checkProgramListing(buffer);
    if (!verdict.ok && verdict.reason.isEmpty()) std::abort();
    if (verdict.reason.size() > 1000) std::abort();

    const QString path = fuzz::scratchFile(QStringLiteral("app.s19"), listing);
    fuzz::Pieces replies(reinterpret_cast<const uint8_t*>(answers.constData()), size_t(answers.size()));
    fuzz::FuzzLine line(replies);
    line.open();
    Public pub;
    ScriptedOperator op;
    NoProgress progress, hv;
    FlashRoutines flash(line, pub, op, progress, hv);
    pub.ProgramFilePath = path;
    const bool ok = flash.FlashProgram();
    for (const QByteArray& w : line.writes)
        if (!srecordProblem(w).isEmpty()) std::abort();
    if (!ok && flash.failureReason().isEmpty()) std::abort();
    if (ok && !verdict.ok && verdict.records > 0) std::abort();
    return 0;
}
