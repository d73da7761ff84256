// kor-sim's scenario parser: any text gives a scenario or an error naming the file and line.

#include "sim/scenario.h"

#include <QByteArray>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QString error;
    const auto s = kor::sim::Scenario::parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)),
                                             QStringLiteral("fuzz.ini"), &error);
    if (!s && !error.startsWith(QLatin1String("fuzz.ini"))) std::abort();
    return 0;
}
