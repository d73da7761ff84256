// The read list loader of the reading window: a list is appended whole, with records that ReadCalibration
// can go through (window numbers 0..999, write values closed by "]", at most 1001 read records in both
// lists together), or refused whole with one bounded problem and the lists as they were.

#include "fuzz/support/fuzz_support.h"
#include "reading/read_list.h"

#include <cstdlib>

using namespace kor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ensureApp();
    fuzz::Pieces in(data, size);
    // What the window's lists already hold: a second OK appends the list once more.
    QStringList cbWin, cbParam;
    const int held = in.byte() % 4;
    for (int i = 0; i < held; ++i) {
        cbWin << (i % 2 ? QStringLiteral("[501") : QString::number(100 + i));
        cbParam << (i % 2 ? QStringLiteral("7]") : QStringLiteral("HELD%1").arg(i));
    }
    const QStringList winBefore = cbWin, paramBefore = cbParam;
    const QString line = QString::fromLatin1(in.next());
    const QStringList fields = SplitDelimitedLine(line);
    if (fields.isEmpty()) std::abort();

    const QString path = fuzz::scratchFile(QStringLiteral("list.lst"), in.rest());
    ConfigProblem problem;
    if (!LoadReadList(path, cbWin, cbParam, &problem)) {
        if (cbWin != winBefore || cbParam != paramBefore) std::abort();
        if (problem.what.isEmpty() || problem.text().size() > path.size() + 2000) std::abort();
        return 0;
    }
    if (cbWin.size() != cbParam.size() || cbWin.mid(0, held) != winBefore) std::abort();
    int reads = 0;
    for (qsizetype i = 0; i < cbWin.size(); ++i) {
        if (IsWriteRecord(cbWin[i])) {
            if (!IsReadRecordWindow(cbWin[i].mid(1)) || !cbParam[i].endsWith(QLatin1Char(']'))) std::abort();
        } else {
            if (!IsReadRecordWindow(cbWin[i])) std::abort();
            ++reads;
        }
    }
    if (reads > kMaxReadRecords) std::abort();
    return 0;
}
