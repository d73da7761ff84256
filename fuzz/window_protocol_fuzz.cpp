// The window-protocol decoder and the connection check over an in-memory line whose answers come from the
// input: every outcome is a result code or a message, never a crash or a wait without end.

#include "core/context.h"
#include "fuzz/support/fuzz_support.h"
#include "link/connection_check.h"
#include "link/window_protocol.h"
#include "platform/settings_store.h"

#include <cstdlib>

using namespace kor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ensureApp();
    fuzz::Pieces in(data, size);
    const uint8_t mode = in.byte();

    Public pub;
    pub.HalvikMode = (mode & 1) != 0;
    pub.SerialAddress = qint16((mode >> 1) & 0x7F);
    ScriptedOperator op;
    if (mode & 0x80) op.setDefaultYesNo(Answer::Yes);

    {
        fuzz::FuzzLine line(in);
        line.open();
        QByteArray value;
        const qint16 r = ReadWindow(line, pub, op, 503, value, true);
        (void)r;
        WriteWindow(line, pub, op, 999, QByteArrayLiteral("000000"), true);
    }

    SettingsStore settings(fuzz::scratchFile(QStringLiteral("check.ini"), {}));
    Context ctx{pub,
                settings,
                op,
                QString(),
                [&in]() -> std::unique_ptr<Line> { return std::make_unique<fuzz::FuzzLine>(in); },
                {}};
    ConnectionCheck check(ctx);
    const ConnectionCheck::Outcome o = check.run();
    if (o == ConnectionCheck::Outcome::Running || o == ConnectionCheck::Outcome::NotRun) std::abort();
    return 0;
}
