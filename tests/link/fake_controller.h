#pragma once
// A controller behind a scripted line: the running application answers the window protocol in the
// standard framing, the bootloader answers CR and its speed menu. Enough for byte-exact checks of the
// connection check; the behaviour over a real line is kor-sim's.

#include "answer_frames.h"
#include "tests/support/scripted_line.h"

#include <QByteArray>
#include <QStringList>
#include <functional>

namespace kor::test {

struct FakeController {
    // The running application.
    bool appAt9600 = true;
    bool appAt38400 = false;
    QByteArray window0 = "415";
    QByteArray window503 = "5"; // empty: the window does not answer
    QByteArray window999 = "000000";
    // The bootloader.
    bool bootAt9600 = true;
    bool bootAt38400 = true;
    QByteArray banner =
        "\r\nNEW Bootloader 1.04 (c) 2019\r\nw. flash\r\nx. eeprom\r\ny. speed\r\nz. run\r\nSelect :";
    QByteArray speedQuestion = "\r\n1. 9600\r\n2. 38400\r\nChoice? ";

    QStringList windowWrites; // "506=..." in order
    int wakeUps = 0;
    // Called for every wake-up sequence (the window test looks at the window meanwhile).
    std::function<void()> onWakeUp;

    std::function<QByteArray(const QByteArray&)> responder(ScriptedLine* line) {
        return [this, line](const QByteArray& w) -> QByteArray {
            const bool fast = line->baud() == 38400;
            if (w.startsWith('\x02') && w.size() >= 9) {
                if (!(fast ? appAt38400 : appAt9600)) return {};
                const int window = w.mid(2, 3).toInt();
                if (w.at(5) == '1') {
                    windowWrites << QStringLiteral("%1=%2").arg(window).arg(
                        QString::fromLatin1(w.mid(6, w.size() - 9)));
                    return standardStatus(0x06, quint8(w.at(1)) - 0x80);
                }
                const QByteArray data = window == 0     ? window0
                                        : window == 503 ? window503
                                        : window == 999 ? window999
                                                        : QByteArray();
                if (data.isEmpty()) return {};
                return standardData(window, data, quint8(w.at(1)) - 0x80);
            }
            if (w.startsWith('\x09')) return {};
            if (w == QByteArray("\x15\xB5\x78\x4F", 4)) {
                ++wakeUps;
                if (onWakeUp) onWakeUp();
                return {};
            }
            if (!(fast ? bootAt38400 : bootAt9600)) return {};
            if (w == "\r") return banner;
            if (w == "y" || w == "c") return speedQuestion;
            return {};
        };
    }
};

} // namespace kor::test
