/*
 * Runs one pass of the CRC button on the monitor line: it asks for the parameter CRC, loads the
 * listing, writes each parameter's image bytes with E commands, reads each one back and compares,
 * then reports PASS or FAIL. CRCCommand resets all pass state and calls pass, which closes and
 * reopens the port between stages. Any PortError is caught in CRCCommand. current_ and writing_
 * record the parameter and the phase a failure hits, so noAnswer can name them. failure() then
 * turns the stored state into one StepFailure.
 */
#include "crc_verification.h"

#include "flash_routines.h"
#include "operation_progress.h"

#include "core/context.h"
#include "link/connection_check.h"
#include "platform/serial_line.h"

#include <QFileInfo>

namespace kor {

namespace {

const QString kTab = QStringLiteral("\t");
const QString kCrlf = QStringLiteral("\r\n");
// A name up to this long gets one TAB more in ListPar, so that the values line up.
constexpr int kShortNameLength = 8;

// For example, 0x1A gives "001A" and 0x12345 gives "2345".
QString hex4(quint32 v) {
    return QString::number(v, 16).toUpper().rightJustified(4, QLatin1Char('0')).right(4);
}

} // namespace

const QString CrcVerification::kListParErrorHeading = QStringLiteral("Parameter") + kTab +
                                                      QStringLiteral("Parameter file value ") + kTab +
                                                      QStringLiteral("Controller Value");

CrcVerification::CrcVerification(const Context& ctx, Line& line, CrcVerificationView& view)
    : ctx_(ctx), line_(line), view_(view) {}

// ------------------------------------------------------------------------------------------- texts

QString CrcVerification::Str(qint64 scaled) {
    const QString t = FileParCtrl::formatValue(scaled);
    return scaled >= 0 ? QLatin1Char(' ') + t : t;
}

QString CrcVerification::fileText(qint64 scaled) {
    return FileParCtrl::formatValue(scaled);
}

QString CrcVerification::listParBaseLine(quint32 base) {
    return QStringLiteral("Indirizzo base = ") + QString::number(base, 16).toUpper();
}

QString CrcVerification::listParLine(quint32 address, int size, const QString& name, qint64 scaled) {
    // For example, "VREF" (4 characters) gets three TABs and a 9-character name gets two.
    const QString gap = name.size() > kShortNameLength ? kTab + kTab : kTab + kTab + kTab;
    // The size goes through Str as a scaled value (size × kScale), so it prints as an integer with
    // the value column's leading blank, such as " 2".
    return hex4(address) + kTab + Str(qint64(size) * FileParCtrl::kScale) + kTab + name + gap + Str(scaled);
}

QString CrcVerification::listParErrorLine(const QString& name, qint64 scaled, const QString& controllerText) {
    return name + kTab + kTab + Str(scaled) + kTab + kTab + kTab + controllerText;
}

bool CrcVerification::readBackMatches(const FileParCtrl::Parameter& p, const QString& controllerText) {
    // An exact text match covers every non-negative value and any negative value the controller
    // reports signed.
    if (controllerText == fileText(p.scaled)) return true;
    // The monitor reads bytes, unsigned: a negative value written as its two's complement reads back as
    // that. Only an integral value can have been written exactly.
    if (p.scaled >= 0 || p.scaled % FileParCtrl::kScale != 0) return false;
    // For example, -1 in 4 bytes gives modulus 2^32 and -1 + 4294967296 = 4294967295, the unsigned
    // read-back.
    const qint64 modulus = qint64(1) << (8 * p.size);
    return controllerText == QString::number(p.scaled / FileParCtrl::kScale + modulus);
}

QByteArray CrcVerification::writeCommand(quint32 address, quint8 byte) {
    // For example, address 0x100 with byte 0x5 gives "E010005"; a byte below 0x10 is padded to two
    // digits.
    return "E" + hex4(address).toLatin1() + QByteArray::number(byte, 16).toUpper().rightJustified(2, '0');
}

// ------------------------------------------------------------------------------------------- the pass

std::optional<StepFailure> CrcVerification::failure() const {
    const QString op = QStringLiteral("eeprom_verify");
    // The checks run in a fixed order, and the first field that is set decides the failure.
    if (!inputFailure_.isEmpty()) return StepFailure{QStringLiteral("input"), inputFailure_, true};
    if (portFailed_)
        return StepFailure{op, QStringLiteral("the line to the controller failed: ") + portDetail_, true};
    // The CRC question came first: a mismatch is the first failure, whatever the operator answered.
    if (crc_ == CrcCheck::Mismatch)
        return StepFailure{op,
                           outcome_ == Outcome::NotRun
                               ? QStringLiteral("parameter CRC mismatch, nothing written")
                               : QStringLiteral("parameter CRC mismatch, written at the operator's word"),
                           false};
    // A lost line also sets stoppedAt_ through noAnswer, but portFailed_ has already answered for
    // it above.
    if (!stoppedAt_.isEmpty())
        return StepFailure{
            op, QStringLiteral("the controller stopped answering in monitor mode at parameter ") + stoppedAt_,
            true};
    // For example, mismatches at VREF and VE give "2 parameter(s) read back wrong: VREF, VE".
    if (!mismatches_.empty()) {
        QStringList names;
        for (const Mismatch& m : mismatches_)
            names << m.name;
        return StepFailure{op,
                           QStringLiteral("%1 parameter(s) read back wrong: %2")
                               .arg(mismatches_.size())
                               .arg(names.join(QStringLiteral(", "))),
                           false};
    }
    return std::nullopt;
}

void CrcVerification::openPort() {
    // A closed line is opened at 9600 without handshaking; an open one only has the same settings
    // applied again.
    if (!line_.isOpen()) {
        line_.discardInput();
        line_.setPortNumber(ctx_.portNumber());
        line_.setHandshaking(Handshaking::None);
        line_.setSettings(kLine9600);
        line_.setInputLength(0);
        opening_ = true;
        line_.open();
        opening_ = false;
    } else {
        line_.setHandshaking(Handshaking::None);
        line_.setSettings(kLine9600);
        line_.setInputLength(0);
    }
    // The tail of an earlier answer (the monitor's banner) is no answer to what is sent now.
    line_.discardInput();
}

void CrcVerification::closePort() {
    // A PortError is swallowed because closePort runs inside CRCCommand's catch handler, where a
    // second throw would leave the pass.
    try {
        if (line_.isOpen()) line_.close();
    } catch (const PortError&) {
    }
}

void CrcVerification::CRCCommand(const QString& crcParText) {
    // A press during a pass returns here before any state is touched.
    if (running_) return;
    running_ = true;
    // Clears running_ on every way out of CRCCommand, including exceptions that are not PortError.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{running_};

    // Every result field is reset, so the accessors and failure() describe only this pass.
    crc_ = CrcCheck::NotRun;
    outcome_ = Outcome::NotRun;
    mismatches_.clear();
    stoppedAt_.clear();
    stopMessage_.clear();
    portDetail_.clear();
    inputFailure_.clear();
    portFailed_ = false;
    errorHeadingListed_ = false;
    current_ = nullptr;
    opening_ = false;

    view_.passStarted();
    try {
        pass(crcParText);
    } catch (const PortError& e) {
        // The one place a failure of the line ends the pass. Before the first write nothing has changed
        // and the button stays as it was; afterwards the pass ends with FAIL at the parameter it was on.
        portFailed_ = true;
        portDetail_ = e.detail();
        closePort();
        // current_ is set only inside the write and verify loops, so a failure there ends the pass
        // through noAnswer and finish, with writing_ telling which phase it was.
        if (current_) {
            noAnswer(*current_, writing_, &e);
            finish();
        } else {
            ctx_.op.show(e.message(), Icon::Critical);
        }
    }
    current_ = nullptr;
}

void CrcVerification::pass(const QString& crcParText) {
    // 2. The controller compares the CRC; the question is asked whatever the program's arguments: a
    // parameter set whose structure the controller refuses corrupts its EEPROM, so it is written only
    // when the operator says so.
    openPort();
    // askCrc closes the port in both cases; after a No, outcome_ stays NotRun and nothing is
    // written.
    if (!askCrc(crcParText)) return;

    // 3. The listing, checked by the conversion control before anything is written.
    ctx_.pub.PortNumberText = ctx_.portText();
    const QString path = ctx_.pub.ParameterFilePath;
    // An empty path or a path that is not a regular file stops the pass before the port is opened
    // again.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        inputFailure_ = path + QStringLiteral(": not found");
        ctx_.op.message(QStringLiteral("File: ") + path + QStringLiteral(" not found"),
                        QStringLiteral("Error"), Icon::None, Buttons::Ok);
        return;
    }
    try {
        listing_.load(path);
    } catch (const FileParError& e) {
        inputFailure_ = e.message();
        ctx_.op.message(e.message(), kTitleWarning, Icon::Critical, Buttons::Ok);
        return;
    }

    // 4.
    view_.progress().setMaximum(int(listing_.parameters().size()));
    // 5.
    openPort();
    MonitorCommands monitor(line_, limits_.monitorAnswerMs);
    // 6.-8.
    if (writePhase(monitor) == Phase::Done) verifyPhase(monitor);
    current_ = nullptr;
    // 9.-10.
    finish();
}

bool CrcVerification::askCrc(const QString& crcParText) {
    // The answer is read up to its CR within the bound; a CR alone is the controller's "equal".
    const QByteArray answer =
        MonitorCommands(line_, limits_.monitorAnswerMs).crcQuery(crcParText, limits_.crcAnswerMs);
    // Any other answer, including an empty one after the wait, counts as a mismatch and is put to
    // the operator.
    if (answer == "\r") {
        crc_ = CrcCheck::Match;
        closePort();
        return true;
    }
    crc_ = CrcCheck::Mismatch;
    const Answer a = ctx_.op.message(QStringLiteral("CRC - Invalid Parameter Structure") + kCrlf +
                                         QStringLiteral("Do you want to proceed anyway?"),
                                     kTitleWarning, Icon::Critical, Buttons::YesNo);
    closePort();
    return a == Answer::Yes;
}

CrcVerification::Phase CrcVerification::writePhase(MonitorCommands& monitor) {
    OperationProgress& progress = view_.progress();
    progress.setCaption(kCaptionEepromProgramMonitor);
    const quint32 base = listing_.baseAddress();
    view_.listPar(listParBaseLine(base));
    // The conversion control's image: the very bytes the bootloader path would program.
    const QByteArray image = listing_.imageBytes();
    // The address starts at the base and goes up by one per byte, so image[address − base] is the
    // byte for that address. For example, with base 0x100 and a 2-byte first parameter, the second
    // parameter starts at image[2], address 0x102.
    quint32 address = base;
    int n = 1;
    writing_ = true;
    for (const FileParCtrl::Parameter& p : listing_.parameters()) {
        progress.setValue(n++);
        view_.listPar(listParLine(address, p.size, p.name, p.scaled));
        // Set before the first command, so a PortError during this parameter's writes names it.
        current_ = &p;
        for (int i = 0; i < p.size; ++i) {
            const quint8 byte = quint8(image[qsizetype(address - base)]);
            // A false return means no answer within monitorAnswerMs, and the write phase stops at
            // this parameter.
            if (!monitor.inviacom(writeCommand(address, byte))) {
                noAnswer(p, true, nullptr);
                return Phase::NoAnswer;
            }
            ++address;
        }
    }
    return Phase::Done;
}

CrcVerification::Phase CrcVerification::verifyPhase(MonitorCommands& monitor) {
    OperationProgress& progress = view_.progress();
    progress.setCaption(kCaptionEepromVerify);
    // The heading is listed as soon as verification starts, even if every read-back then matches.
    listErrorHeading();
    quint32 address = listing_.baseAddress();
    int n = 1;
    writing_ = false;
    for (const FileParCtrl::Parameter& p : listing_.parameters()) {
        progress.setValue(n++);
        current_ = &p;
        // An empty optional means the read got no answer within the wait.
        const auto controllerText = monitor.leggi(p.size, int(address));
        // The address moves on before the answer is checked; it is not used again after a stop.
        address += quint32(p.size);
        if (!controllerText) {
            noAnswer(p, false, nullptr);
            return Phase::NoAnswer;
        }
        if (!readBackMatches(p, *controllerText)) listMismatch(p, *controllerText);
    }
    return Phase::Done;
}

void CrcVerification::listErrorHeading() {
    // The heading appears at most once per pass, whichever of verifyPhase or listMismatch asks
    // first.
    if (errorHeadingListed_) return;
    errorHeadingListed_ = true;
    view_.listParError(kListParErrorHeading);
}

void CrcVerification::listMismatch(const FileParCtrl::Parameter& p, const QString& controllerText) {
    listErrorHeading();
    view_.listParError(listParErrorLine(p.name, p.scaled, controllerText));
    mismatches_.push_back({p.name, fileText(p.scaled), controllerText});
    // Set to 1, not counted up, on each mismatch.
    ctx_.pub.VerifyErrorCount = 1;
}

void CrcVerification::noAnswer(const FileParCtrl::Parameter& p, bool writing, const PortError* error) {
    // Listing the parameter with an empty controller text adds it to mismatches_, so finish always
    // gives FAIL after a stop.
    listMismatch(p, QString());
    stoppedAt_ = p.name;
    // A PortError brings its own hint; silence within the wait gets the monitor-mode text.
    const QString cause =
        error ? error->hint() + kCrlf + QStringLiteral("The parameter verification stopped at parameter ") +
                    p.name + QStringLiteral(".")
              : QStringLiteral("The controller stopped answering in monitor mode at parameter ") + p.name +
                    QStringLiteral(".");
    const QString consequence =
        writing ? QStringLiteral("The EEPROM may be only partly written: restart the controller and send the "
                                 "parameters again.")
                : QStringLiteral("The parameters are written but not verified: restart the controller and "
                                 "send the parameters again.");
    stopMessage_ = cause + kCrlf + consequence;
}

void CrcVerification::finish() {
    // 9.
    outcome_ = mismatches_.empty() ? Outcome::Pass : Outcome::Fail;
    view_.verified(outcome_);
    if (outcome_ == Outcome::Fail) ctx_.op.beep();
    // The port is closed before the closing message box, so no further exchange is pending while
    // the operator reads it.
    closePort();
    if (!stopMessage_.isEmpty()) ctx_.op.message(stopMessage_, kTitleWarning, Icon::Critical, Buttons::Ok);
    // 10.
    view_.progress().setCaption(kCaptionRestartController);
    view_.restartTheController();
}

} // namespace kor
