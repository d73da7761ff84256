/*
 * Simulates a controller's numbered windows on a serial line. feed() assembles incoming bytes into
 * standard frames (STX, body, ETX, two checksum characters) or Halvik frames (HT, body, checksum,
 * CR). frame() checks and decodes each frame, applies the Scenario's faults and decides the
 * answer, and answer() wraps the reply in the same framing and hands it to the Wire after the
 * scenario's answer delay. The window table starts from built-in values and access kinds, which
 * the Scenario's values and kinds then override. Effects of accepted writes (the hooks, an address
 * change) are queued with Wire::then so that they follow the acknowledgement on the line.
 */
#include "window_server.h"

#include "wire.h"

namespace kor::sim {

namespace {
constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char HT = 0x09;
constexpr char CR = 0x0D;
constexpr char ACK = 0x06;
constexpr char kHalvikAddress = char(0x80); // the Halvik framing carries no address

// The two codes that window 999 accepts as a write, and the value window 999 must hold for the
// first of them to be accepted; see writeStatus.
const QByteArray kBootCode = "415926";
const QByteArray kHvBootCode = "582614";
const QByteArray kBootAllowed = "000000";

// Access-code windows and the one code each accepts.
const QMap<int, QByteArray> kAccessCodes{{502, "415926"}, {949, "271828"}, {506, "161803"}};

// Renders bytes for the exchange log: bytes 32 to 126 as themselves, any other byte as \x and two
// lowercase hex digits, so byte 10 becomes \x0a.
QString printable(const QByteArray& s) {
    QString out;
    for (const char c : s) {
        const auto b = quint8(c);
        out += (b >= 32 && b < 127) ? QString(QChar(b))
                                    : QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'));
    }
    return out;
}

// Built-in windows: the service windows, the calibration windows of a general-model pump (GP 300) with
// the window 501 that its read list writes, and the identification windows (part and serial numbers,
// modification levels, process data, CRCs and revisions) that a reading expects to find: the default
// controller answers a reading as scenarios/reading.ini does.
QMap<int, QByteArray> builtinValues() {
    QMap<int, QByteArray> v{{0, "0"},          {8, "0"},        {108, "000004"}, {500, "0"},
                            {502, "000000"},   {506, "000000"}, {949, "000000"}, {999, "000000"},
                            {319, "80012345"}, {320, "KP415"},  {321, "S00"},    {322, "PS000123"},
                            {323, "00004711"}, {324, "B"},      {325, "A"},      {326, "OP01"},
                            {327, "L1B2"},     {328, "240115"}, {329, "3"},      {335, "2.50"},
                            {400, "1A2B"},     {401, "3C4D"},   {402, "5E6F"},   {403, "0"},
                            {404, "1234"},     {405, "0"},      {406, "R1.10"},  {407, "P1.03"}};
    // Windows 330 to 334 all start at "0"; they lie in the range that the constructor makes
    // read-only.
    for (int n = 330; n <= 334; ++n)
        v[n] = "0";
    // Merged in last; QMap::insert with a map overwrites any key already present, but none of
    // these keys repeats one above.
    const QMap<int, QByteArray> calibration{{120, "1.2345"}, {121, "250"}, {122, "-12"}, {123, "4500"},
                                            {124, "0.875"},  {125, "3"},   {501, "0"}};
    v.insert(calibration);
    return v;
}
} // namespace

// XOR of every byte, written as two uppercase hex digits: "AB" gives 0x41 ^ 0x42 = 0x03, so "03";
// empty text gives "00". Standard frames sum the body plus ETX, Halvik frames the body alone, both
// on receive and on send.
QByteArray WindowServer::checksum(const QByteArray& text) {
    quint8 x = 0;
    for (const char c : text)
        x ^= quint8(c);
    return QByteArray::number(x, 16).rightJustified(2, '0').toUpper();
}

// Order matters: built-in values first, then the built-in access kinds, then the scenario's
// values, then the scenario's kinds, so a scenario can change or remove any built-in window.
WindowServer::WindowServer(const Scenario& scenario, Wire& wire, Hooks hooks)
    : scenario_(scenario), wire_(wire), hooks_(std::move(hooks)), address_(scenario.address) {
    const auto values = builtinValues();
    for (auto it = values.begin(); it != values.end(); ++it)
        windows_[it.key()] = Window{it.value(), {}};
    // operator[] creates a window that is not there yet; 503 is not among the built-in values, so
    // it exists only from the line below with an empty value, and a read of it answers with
    // address_ instead.
    for (int n = 319; n <= 335; ++n)
        windows_[n].kind.access = WindowAccess::ReadOnly;
    for (int n = 400; n <= 407; ++n)
        windows_[n].kind.access = WindowAccess::ReadOnly;
    windows_[503].kind.access = WindowAccess::ReadOnly;
    windows_[506].kind.access = WindowAccess::Disabled;
    for (auto it = scenario.windows.begin(); it != scenario.windows.end(); ++it)
        windows_[it.key()].value = it.value();
    // An Absent kind removes the window, so reading it answers "unknown window"; a kind for a
    // window not yet present creates it with an empty value.
    for (auto it = scenario.kinds.begin(); it != scenario.kinds.end(); ++it) {
        if (it.value().access == WindowAccess::Absent)
            windows_.remove(it.key());
        else
            windows_[it.key()].kind = it.value();
    }
}

// A byte-at-a-time state machine: Idle ignores everything until a start character, the body states
// collect data, and a complete frame is passed to frame() with its checksum characters.
void WindowServer::feed(const RxByte& byte) {
    const char c = char(byte.value);
    // A start character always begins a new frame (a TAB inside a standard frame's data is data).
    if (c == STX || (c == HT && state_ != State::StandardBody)) {
        state_ = c == STX ? State::StandardBody : State::HalvikBody;
        body_.clear();
        return;
    }
    switch (state_) {
    case State::Idle:
        return;
    case State::StandardBody:
        if (c == ETX)
            state_ = State::StandardSum1;
        else
            body_ += c;
        break;
    // The two characters after ETX are taken as the checksum whatever they are, except an STX,
    // which has already restarted the frame above.
    case State::StandardSum1:
        sum_ = QByteArray(1, c);
        state_ = State::StandardSum2;
        return;
    case State::StandardSum2:
        sum_ += c;
        state_ = State::Idle;
        frame(false, body_, sum_);
        return;
    case State::HalvikBody:
        // The last two characters before CR are the checksum and the rest is the body, so "ABC12"
        // followed by CR checks "ABC" against "12".
        if (c == CR) {
            state_ = State::Idle;
            frame(true, body_.left(body_.size() - 2), body_.right(2));
            return;
        }
        body_ += c;
        break;
    }
    // Reached only from the two body states, because the other states return. Past kMaxFrame the
    // frame is dropped and the rest of it is ignored until the next start character.
    if (body_.size() > kMaxFrame) {
        wire_.note(QStringLiteral("frame too long, dropped"));
        state_ = State::Idle;
    }
}

void WindowServer::frame(bool halvik, const QByteArray& body, const QByteArray& sum) {
    const QString framing = halvik ? QStringLiteral("Halvik") : QStringLiteral("standard");
    const QByteArray summed = halvik ? body : body + ETX;
    if (checksum(summed) != sum) {
        wire_.note(QStringLiteral("%1 frame with a wrong checksum (%2, expected %3), ignored")
                       .arg(framing, printable(sum), QString::fromLatin1(checksum(summed))));
        return;
    }
    // Header: address character (Halvik: two codes 128), three digits, read/write character.
    const int h = halvik ? 2 : 1;
    const QByteArray digits = body.mid(h, 3);
    bool numeric = digits.size() == 3;
    for (const char d : digits)
        numeric = numeric && d >= '0' && d <= '9';
    // The shortest valid body is h + 4 characters: a standard read of window 8 is the address
    // character, "008" and "0"; anything after the read/write character is data.
    if (body.size() < h + 4 || !numeric || (body[h + 3] != '0' && body[h + 3] != '1') ||
        (halvik && (body[0] != kHalvikAddress || body[1] != kHalvikAddress))) {
        wire_.note(QStringLiteral("%1 frame not understood: %2").arg(framing, printable(body)));
        return;
    }
    const int number = digits.toInt();
    const bool write = body[h + 3] == '1';
    const QByteArray data = body.mid(h + 4);
    const QString what = QStringLiteral("%1 frame %2 win %3%4")
                             .arg(framing, write ? QStringLiteral("write") : QStringLiteral("read"))
                             .arg(number, 3, 10, QLatin1Char('0'))
                             .arg(write ? QStringLiteral(" \"%1\"").arg(printable(data)) : QString());
    // The standard address character is 0x80 plus the address: with address 5 only 0x85 is
    // answered, and a frame starting with 0x83 is logged as being for address 3.
    if (!halvik && quint8(body[0]) != quint8(0x80 + address_)) {
        wire_.note(what + QStringLiteral(" for address %1, ignored").arg(quint8(body[0]) - 0x80));
        return;
    }
    if ((halvik && scenario_.framing == Framing::Standard) ||
        (!halvik && scenario_.framing == Framing::Halvik)) {
        wire_.note(what + QStringLiteral(": this controller does not answer that framing"));
        return;
    }
    if (scenario_.faults.chatter > 0) {
        // A controller printing in a reset loop, or a chattering adapter: text without a pause, never a
        // frame (no start character in it).
        static const QByteArray kChatter = "RESET LOOP 0123456789 ";
        QByteArray out;
        // The pattern is repeated and cut to exactly the fault's count: with 30, one whole copy of
        // 22 characters plus 8 more. Chatter goes out for every frame that passes the checks, and
        // it does not count as an answer.
        while (out.size() < scenario_.faults.chatter)
            out += kChatter;
        out.truncate(scenario_.faults.chatter);
        wire_.note(what + QStringLiteral(": %1 characters of chatter (fault)").arg(out.size()));
        wire_.send(out);
        return;
    }
    const int silentAfter = scenario_.faults.silentAfterFrames;
    // answered_ counts every answer, refusals included: with silentAfterFrames 2 the first two
    // frames are answered and every later one is silent; 0 is silent from the start, and a
    // negative value turns the fault off.
    if (silentAfter >= 0 && answered_ >= silentAfter) {
        wire_.note(what + QStringLiteral(": silent (fault: after %1 frames)").arg(silentAfter));
        return;
    }

    // A read answer echoes the address character, the three digits and the read/write character,
    // followed by the window's value.
    const QByteArray header = char(0x80 + address_) + digits + body[h + 3];
    // Status answers carry only the address character and a one-character code.
    auto status = [&](char code, const QString& why) {
        answer(halvik, QByteArray(1, char(0x80 + address_)) + code, what + QStringLiteral(": ") + why);
    };
    // Checked before the window lookup, so a scripted refusal applies even to windows that do not
    // exist.
    if (scenario_.faults.nack.contains(number)) {
        status(char(scenario_.faults.nack[number]), QStringLiteral("refused (fault)"));
        return;
    }
    auto it = windows_.find(number);
    if (it == windows_.end()) return status('2', QStringLiteral("unknown window"));
    Window& w = it.value();
    if (w.kind.access == WindowAccess::Disabled) return status('5', QStringLiteral("disabled"));
    if (!write) {
        // Window 503 reports the current address rather than a stored value.
        const QByteArray value = number == 503 ? QByteArray::number(address_) : w.value;
        answer(halvik, header + value, what + QStringLiteral(": \"%1\"").arg(printable(value)));
        return;
    }
    if (w.kind.access == WindowAccess::ReadOnly) return status('5', QStringLiteral("read-only"));
    const char refusal = writeStatus(number, w, data);
    if (refusal) {
        const QString why = refusal == '3' ? QStringLiteral("data type") : QStringLiteral("out of range");
        return status(refusal, why);
    }
    // Records every accepted write, including those whose value writeStatus does not store (999,
    // the access-code windows and 503).
    written_[number] = data;
    status(ACK, QStringLiteral("ACK"));
    // What a write sets going happens once its answer is out.
    if (number == 999 && data == kBootCode) wire_.then(hooks_.enterBootloader);
    if (number == 999 && data == kHvBootCode) wire_.then(hooks_.enterHvBootloader);
    if (number == 500 && data.trimmed() == "1") wire_.then(hooks_.enableMonitor);
    if (number == 503) {
        const int a = data.trimmed().toInt();
        // Deferred, so the ACK still carries the old address character; later frames must use the
        // new one.
        wire_.then([this, a] { address_ = a; });
    }
}

// The numeric check comes first: with min 0 and max 10, " 12" trims to 12 and gives '4', "abc"
// gives '3'. Windows 999 and 503 and the access-code windows answer without storing anything, and
// every other window that passes stores the data as its value.
char WindowServer::writeStatus(int number, Window& w, const QByteArray& data) {
    if (w.kind.number) {
        bool ok = false;
        const qint64 n = data.trimmed().toLongLong(&ok, 10);
        if (!ok) return '3';
        if (n < w.kind.min || n > w.kind.max) return '4';
    }
    if (number == 999) {
        // The first boot code needs window 999's own value to equal kBootAllowed, and the second
        // needs the scenario's hvPresent flag; any other data, or a failing condition, gives '4'.
        if (data == kBootCode && w.value == kBootAllowed) return 0;
        if (data == kHvBootCode && scenario_.hvPresent) return 0;
        return '4';
    }
    // The comparison is on exact bytes, with no trimming, so a code with a trailing space is
    // refused.
    if (kAccessCodes.contains(number)) return data == kAccessCodes[number] ? 0 : '4';
    if (number == 503) {
        bool ok = false;
        const int a = data.trimmed().toInt(&ok);
        if (!ok) return '3';
        // Addresses 0 to 127 keep 0x80 plus the address within one byte.
        return a >= 0 && a <= 127 ? 0 : '4';
    }
    w.value = data;
    return 0;
}

void WindowServer::answer(bool halvik, const QByteArray& body, const QString& what) {
    // Counted before any fault bytes are added, so corrupted answers still count toward
    // silentAfterFrames.
    ++answered_;
    wire_.note(what);
    QByteArray out;
    for (int i = 0; i < scenario_.faults.garbageBeforeAnswer; ++i)
        out += char(Uart::garbage(quint8(i)));
    // A false start character followed by three garbage bytes comes before the real frame, so the
    // reader has to restart on the second start character.
    if (scenario_.faults.startCharInsideAnswer) {
        out += halvik ? HT : STX;
        for (int i = 0; i < 3; ++i)
            out += char(Uart::garbage(quint8(0x40 + i)));
    }
    if (halvik) {
        // The Halvik framing carries no address: its answer starts with the code 128, and repeats it in
        // second position.
        const QByteArray b = QByteArray(2, kHalvikAddress) + body.mid(1);
        out += HT + b + checksum(b) + CR;
    } else {
        // The standard checksum covers ETX, matching what frame() checks on receive.
        out += STX + body + ETX + checksum(body + ETX);
    }
    // The pause comes before the send, so the whole answer, garbage included, is held back by
    // answerDelayMs.
    wire_.pause(scenario_.answerDelayMs);
    wire_.send(out);
}

} // namespace kor::sim
