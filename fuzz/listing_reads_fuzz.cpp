// The programming run's own reads of a parameter listing: the firmware CRC field and its comparison with
// window 404, and the monitor path's scan for the parameter CRC.

#include "fuzz/support/fuzz_support.h"
#include "programming/parameter_listing.h"

#include <cstdlib>

using namespace kor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ensureApp();
    fuzz::Pieces in(data, size);
    const QString window404 = QString::fromLatin1(in.next());
    const QString path = fuzz::scratchFile(QStringLiteral("reads.txt"), in.rest());
    if (const auto field = ParameterListing::firmwareCrcField(path)) {
        ParameterListing::listingCrc(*field);
        ParameterListing::firmwareCrcMatches(*field, window404);
    }
    ParameterListing::firmwareCrc(window404);
    const ParameterListing::ScanResult scan = ParameterListing::scanParameterCrc(path);
    if (scan.ok && !scan.crcParText.isEmpty() && scan.crcParText.size() != 4) std::abort();
    if (!scan.ok && scan.error.size() > path.size() + 2000) std::abort();
    return 0;
}
