// The reading window's config.cfg parser: whatever the file, it is either refused as a whole with one
// bounded problem, or it gives the customer's devices, each of which the OK run can take or refuse.

#include "core/public.h"
#include "fuzz/support/fuzz_support.h"
#include "reading/reading_config.h"

#include <cstdlib>

using namespace kor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ensureApp();
    fuzz::Pieces in(data, size);
    const QString customer = QString::fromLatin1(in.next());
    const QString text = QString::fromLatin1(in.rest());
    const QString path = QStringLiteral("config.cfg");
    // A problem names the file and the line, and quotes at most a bounded part of the file.
    const qsizetype bound = path.size() + customer.size() + 2000;

    ConfigProblem problem;
    const auto config = ReadingConfig::parse(text, path, customer, &problem);
    if (!config) {
        if (problem.what.isEmpty() || problem.file != path || problem.text().size() > bound) std::abort();
        return 0;
    }
    if (config->text() != text) std::abort();
    const int devices = int(config->captions().size());
    if (config->headerCount() < 0 || config->headerCount() > 9) std::abort();
    if (config->headerSectionNames().size() != config->headerCount() + 1) std::abort();
    if (devices > config->headerCount() + 1) std::abort();
    for (int i = -1; i <= devices; ++i) {
        ConfigProblem p;
        const auto device = config->device(i, &p);
        if (!device) {
            if (p.what.isEmpty() || p.text().size() > bound) std::abort();
            continue;
        }
        if (i < 0 || i >= devices) std::abort();
        if (device->deviceType != config->captions()[i]) std::abort();
        if (device->headerSection != config->headerSectionNames()[i]) std::abort();
        if (device->headerLines.size() > kHeaderLineCount) std::abort();
        const QString& list = device->readListFile;
        if (list.isEmpty() || list != list.trimmed() || list.contains(QLatin1Char('\n')) ||
            list.contains(QLatin1Char('\r')))
            std::abort();
    }
    return 0;
}
