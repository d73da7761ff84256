/*
 * Carries out one calibration read over an open line. For one customer it first writes three
 * access windows, then works through the read list's records in order and writes two of the access
 * windows again. It then reads the windows of IdentificationWindows. Values go both into Public
 * (CalParamValues, the window text fields, IdentificationRead) and into a CalibrationRead for the
 * backup writer. A window that does not answer with data throws ReadFailed, caught within the
 * function, which shows a message and leaves complete false.
 */
#include "read_calibration.h"

#include "core/context.h"
#include "core/customer_profile.h"
#include "core/keys.h"
#include "core/text_helpers.h"
#include "link/window_protocol.h"
#include "read_list.h"

namespace kor {

namespace {

const QString kModel7QRM = QStringLiteral("7QRM");
const QString kModel415 = QStringLiteral("415 / 627");

// The access codes that open the ORVELANDA controller's calibration windows.
constexpr int kWinAccess502 = 502;
constexpr int kWinAccess949 = 949;
constexpr int kWinAccess506 = 506;

const QString kIncomplete = QStringLiteral("Calibration reading incomplete.");

// A read that did not give a value: the window and what came instead, for the message's details.
struct ReadFailed {
    int window;
    qint16 code;
    QByteArray data;
};

// "window 120: ..." for the details of "Calibration reading incomplete.".
QString failureDetails(const ReadFailed& f) {
    QString what;
    if (f.code == kWinNoAnswer)
        what = QStringLiteral("no usable answer");
    else if (f.code == kWinBadData)
        what = QStringLiteral("the value \"%1\" holds characters outside 32..127")
                   .arg(PrintableText(QString::fromLatin1(f.data)));
    else {
        what = QStringLiteral("refused by the controller (code %1)").arg(f.code);
        // The protocol gives a meaning to the refusals 50 to 53; any other code is a plain refusal.
        static const char* const meanings[] = {"the controller does not know the window", "data type error",
                                               "value out of range", "window disabled"};
        // Code 52, for example, gives "refused by the controller (code 52): value out of range".
        if (f.code >= 50 && f.code <= 53) what += QStringLiteral(": ") + QLatin1String(meanings[f.code - 50]);
    }
    return QStringLiteral("window %1: %2").arg(f.window).arg(what);
}

} // namespace

const QList<IdentificationWindow>& IdentificationWindows() {
    // Built once on first use; the order of entries is the reading order.
    static const QList<IdentificationWindow> all = {
        {319, &Public::Window319Text, false, false, true},
        {323, &Public::Window323Text, false, false, true},
        {325, &Public::Window325Text, false, false, true},
        {320, &Public::Window320Text, true, false, true},
        {321, &Public::Window321Text, true, false, true},
        {322, &Public::Window322Text, true, false, true},
        {324, &Public::Window324Text, true, false, true},
        {326, &Public::Window326Text, true, true, false},
        {327, &Public::Window327Text, true, true, false},
        {328, &Public::Window328Text, true, true, false},
        {329, &Public::Window329Text, true, true, false},
        {335, &Public::Window335Text, true, true, false},
        {400, &Public::Window400Text, false, false, false},
        {401, &Public::Window401Text, false, false, false},
        {402, &Public::Window402Text, false, false, false},
        {404, &Public::FirmwareCrcText, false, false, false},
        {406, &Public::Window406Text, false, false, false},
        {407, &Public::Window407Text, false, false, false},
    };
    return all;
}

void ReadCalibration(Line& line, const Context& ctx, const QStringList& cbWin, const QStringList& cbParam,
                     CalibrationRead* read) {
    Public& pub = ctx.pub;
    Operator& op = ctx.op;
    CalibrationRead local;
    // Without a caller's object the results go to a local one. Either way out is reset, so nothing
    // from an earlier read mixes in.
    CalibrationRead& out = read ? *read : local;
    out = CalibrationRead();

    // One less than the number of records, write records included; an empty list gives -1.
    pub.CalEntryLast = qint16(cbWin.size() - 1);
    const bool orvelanda = pub.CustomerCode == kCustomerOrvelanda;
    const Keys keys = Keys::fromSettings(ctx.settings);
    if (orvelanda) {
        WriteWindow(line, pub, op, kWinAccess502, keys.BootCode.toLatin1(), false);
        WriteWindow(line, pub, op, kWinAccess949, keys.ServiceCode949.toLatin1(), false);
        WriteWindow(line, pub, op, kWinAccess506, keys.ServiceCode506.toLatin1(), false);
    }

    try {
        int k = 0;
        for (int i = 0; i < cbWin.size(); ++i) {
            const QString& w = cbWin[i];
            const QString param = cbParam.value(i);
            QByteArray data;
            if (IsWriteRecord(w)) {
                QString value = param;
                // LoadReadList ensures the value ends with "]", which is dropped here. The window
                // follows the opening "[", so "[120" with "5]" writes "5" into window 120.
                value.chop(1); // the closing "]"
                WriteWindow(line, pub, op, w.mid(1).toInt(), value.toLatin1(), true);
                continue;
            }
            const int window = w.toInt();
            if (const qint16 r = ReadWindow(line, pub, op, window, data, true); r != kWinData)
                throw ReadFailed{window, r, data};
            // Returning here skips the catch, so stalled stays false and complete stays false;
            // parameters read so far stay in out.
            if (data.isEmpty()) {
                op.show(QStringLiteral("Invalid Calibration Data. Parameter ") + param +
                            QStringLiteral(" is empty"),
                        Icon::Critical);
                return;
            }
            // The read list was checked when it was loaded: never more than CalParamValues holds.
            const QString value = QString::fromLatin1(data);
            // k counts read records only, so write records leave no gaps in CalParamValues.
            pub.CalParamValues[k++] = value;
            out.params << CalibrationRead::Param{window, param, value};
        }

        if (orvelanda) {
            WriteWindow(line, pub, op, kWinAccess949, keys.ServiceCode949.toLatin1(), false);
            WriteWindow(line, pub, op, kWinAccess506, keys.ServiceCode506.toLatin1(), false);
        }

        const bool nordax = pub.CustomerCode == kCustomerNordax;
        const bool fullModel = pub.DeviceType != kModel7QRM && pub.DeviceType != kModel415;
        for (const IdentificationWindow& id : IdentificationWindows()) {
            if (id.customerOnly && !nordax) continue;
            if (id.fullModelOnly && !fullModel) continue;
            QByteArray data;
            if (const qint16 r = ReadWindow(line, pub, op, id.window, data, true); r != kWinData)
                throw ReadFailed{id.window, r, data};
            const QString text = QString::fromLatin1(data);
            out.windows << CalibrationRead::Window{id.window, text};
            // Nothing of an earlier read may stand for this pump: an empty answer leaves the text empty.
            pub.*(id.store) = text;
            // Window 319 with an empty answer is still marked read (storesEmpty). Window 400 with
            // an empty answer is not.
            if (id.storesEmpty || !text.isEmpty()) pub.IdentificationRead.insert(id.window);
        }
    } catch (const ReadFailed& f) {
        // A window that got no answer after others did: the controller stopped answering mid-read.
        out.stalled = f.code == kWinNoAnswer && (!out.params.isEmpty() || !out.windows.isEmpty());
        op.showWithDetails(kIncomplete, failureDetails(f), Icon::Critical);
        return;
    }
    // Reached only after both loops finish without a return or throw.
    out.complete = true;
    pub.ProgrammingOption = 1;
}

} // namespace kor
