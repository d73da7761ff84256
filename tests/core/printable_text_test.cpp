// Names and values from files and controllers are printed with their control characters escaped.

#include "core/text_helpers.h"

#include <gtest/gtest.h>

namespace kor {
namespace {

// Each case pairs raw text with its printable form: characters below 0x20, 0x7F and 0x85 become \x
// with two upper-case hex digits, while é (0xE9), spaces and backslashes pass unchanged.
TEST(PrintableText, ControlCharactersAreWrittenAsHexEscapes) {
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("GP 300"), QStringLiteral("GP 300")},
        {QString::fromLatin1("GP\0"
                             "300",
                             6),
         QStringLiteral("GP\\x00300")},
        {QStringLiteral("a\x1b[2Jb"), QStringLiteral("a\\x1B[2Jb")},
        {QStringLiteral("tab\tcr\rlf\n"), QStringLiteral("tab\\x09cr\\x0Dlf\\x0A")},
        {QString::fromLatin1("\x7f\x85\xe9"), QString::fromLatin1("\\x7F\\x85\xe9")},
        {QStringLiteral("back\\slash"), QStringLiteral("back\\slash")},
        {QString(), QString()},
    };
    // The failure message prints the expected form, so a mismatched escape can be seen.
    for (const auto& c : cases)
        EXPECT_EQ(PrintableText(c.in), c.out) << c.out.toStdString();
}

} // namespace
} // namespace kor
