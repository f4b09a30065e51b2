// Escaping outside text for log lines: the table of what is kept and what is written escaped,
// and the properties every result has (printable, valid UTF-8, unchanged when nothing needed it).
#include <gtest/gtest.h>

#include <string>

#include "Console/LogEscape.h"
#include "Console/StateFiles.h"
#include "TextRules.h"
#include "support/OutputCapture.h"

namespace {

using ROZUdeduz::Console::escapeForLog;
using ROZUdeduz::Console::needsLogEscaping;

// Checks escapeForLog from two sides: a table of exact results, and a sweep over short byte
// strings that tests properties without naming results. Both also hold needsLogEscaping to the
// same answer, true exactly when escaping changes the text. A last test goes through warn() and
// compares the finished line on the error stream. Each table row becomes its own test, named after
// its label, so labels must stay distinct once punctuation is replaced.
struct EscapeCase {
    const char* label;
    std::string text;
    std::string logged;
    // GoogleTest finds this by argument type and uses it to describe the parameter. Printing the
    // label alone keeps the row's raw control bytes off the terminal.
    friend void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.label; }
};

class Escape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Escape, WritesControlsAndBrokenBytesEscapedAndKeepsTheRest) {
    const EscapeCase& c = GetParam();
    EXPECT_EQ(escapeForLog(c.text), c.logged);
    // Compares against the table's expected text, not the function's result, so the two functions
    // are checked independently.
    EXPECT_EQ(needsLogEscaping(c.text), c.logged != c.text);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Table, Escape,
    ::testing::Values(EscapeCase{"empty", "", ""}, EscapeCase{"plain ASCII", "hi there %s [x] \\o/", "hi there %s [x] \\o/"},
                      EscapeCase{"terminal title", "\x1b]0;pwned\x07ok", "\\x1b]0;pwned\\x07ok"},
                      EscapeCase{"clear screen", "\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
                      EscapeCase{"forged line", "hi\nClient: Disconnected", "hi\\nClient: Disconnected"},
                      EscapeCase{"carriage return", "a\rb\r\n", "a\\rb\\r\\n"}, EscapeCase{"NUL", "a\0b"s, "a\\x00b"},
                      EscapeCase{"other C0", "\x01\x08\x0b\x0c\x1f", "\\x01\\x08\\x0b\\x0c\\x1f"},
                      EscapeCase{"tab kept", "name\tvalue", "name\tvalue"}, EscapeCase{"DEL", "x\x7fy", "x\\x7fy"},
                      EscapeCase{"C1 as UTF-8", "\xc2\x80 \xc2\x85 \xc2\x9b[2J \xc2\x9f", "\\u0080 \\u0085 \\u009b[2J \\u009f"},
                      EscapeCase{"first character after C1 kept", "\xc2\xa0\xc2\xa9", "\xc2\xa0\xc2\xa9"},
                      EscapeCase{"stray continuation byte", "a\x80z", "a\\x80z"},
                      EscapeCase{"raw C1 byte",
                                 "\x9b"
                                 "31m",
                                 "\\x9b31m"},
                      EscapeCase{"overlong NUL", "\xc0\x80", "\\xc0\\x80"}, EscapeCase{"overlong slash", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
                      EscapeCase{"truncated at the end", "ok\xe3\x81", "ok\\xe3\\x81"},
                      EscapeCase{"truncated before ASCII",
                                 "\xe3\x81"
                                 "A",
                                 "\\xe3\\x81A"},
                      EscapeCase{"truncated before a valid character", "\xf0\x9f\xe3\x81\x82", "\\xf0\\x9f\xe3\x81\x82"},
                      EscapeCase{"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
                      EscapeCase{"above U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
                      EscapeCase{"bytes never in UTF-8", "\xf5\xfe\xff", "\\xf5\\xfe\\xff"},
                      EscapeCase{"accented", "h\xc3\xa9llo", "h\xc3\xa9llo"},
                      EscapeCase{"Japanese", "\xe3\x81\x93\xe3\x82\x93\xe3\x81\xab\xe3\x81\xa1\xe3\x81\xaf",
                                 "\xe3\x81\x93\xe3\x82\x93\xe3\x81\xab\xe3\x81\xa1\xe3\x81\xaf"},
                      EscapeCase{"four-byte character", "\xf0\x9f\x9a\x80", "\xf0\x9f\x9a\x80"},
                      EscapeCase{"largest code point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"}),
    [](const auto& info) {
        std::string name;
        // Test names may hold only letters, digits and underscores, so "C1 as UTF-8" becomes
        // C1_as_UTF_8. The cast is needed because isalnum is undefined for negative char values.
        for (char ch : std::string(info.param.label)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// Every text of one to three bytes (three-byte texts from a set of bytes that covers each kind of
// lead, continuation and control): the result holds no control byte but tab, no C1 character and
// is valid UTF-8; the check agrees with the escaping.
TEST(Escape, EveryShortTextComesOutPrintableAndValid) {
    // A failed ASSERT leaves only this lambda, so the loops go on with the next text.
    const auto check = [](const std::string& text) {
        const std::string logged = escapeForLog(text);
        ASSERT_TRUE(ROZUdeduz::Text::validUtf8(logged)) << testing::PrintToString(text);
        for (std::size_t i = 0; i < logged.size(); ++i) {
            const auto byte = static_cast<unsigned char>(logged[i]);
            ASSERT_FALSE((byte < 0x20 && byte != '\t') || byte == 0x7f) << testing::PrintToString(text);
            // In valid UTF-8 the C1 characters U+0080 to U+009F are C2 followed by 80 to 9F; C2 A0
            // is the first pair allowed through.
            ASSERT_FALSE(byte == 0xc2 && i + 1 < logged.size() && static_cast<unsigned char>(logged[i + 1]) < 0xa0)
                << testing::PrintToString(text);
        }
        ASSERT_EQ(needsLogEscaping(text), logged != text) << testing::PrintToString(text);
    };
    // The counters are int because an unsigned char would wrap from 255 to 0 and never end the
    // loop. This covers 256 + 65536 texts.
    for (int a = 0; a < 256; ++a) {
        check(std::string(1, static_cast<char>(a)));
        for (int b = 0; b < 256; ++b) check(std::string{static_cast<char>(a), static_cast<char>(b)});
    }
    // 23 values give 12167 three-byte texts instead of over 16 million. The set has bytes on both
    // sides of the edges that matter, such as 9F and A0.
    const unsigned char sample[] = {0x00, 0x09, 0x0a, 0x1b, 0x41, 0x5c, 0x7f, 0x80, 0x85, 0x9f, 0xa0, 0xbf,
                                    0xc0, 0xc2, 0xdf, 0xe0, 0xe3, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff};
    for (unsigned char a : sample) {
        for (unsigned char b : sample) {
            for (unsigned char c : sample) check(std::string{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
        }
    }
}

// Warnings that quote the client's own files (settings, history, known servers) go through warn().
TEST(Escape, WarningsQuotingAFileAreEscaped) {
    orbitra_test::OutputCapture capture;
    ROZUdeduz::Console::warn("known_servers line 3: bad host \"\x1b]2;x\x07\"");
    // Only the message is escaped: the line feed that ends the warning stays real, and the quotes
    // around the host are kept.
    EXPECT_EQ(capture.err(), "Client Warning: known_servers line 3: bad host \"\\x1b]2;x\\x07\"\n");
    EXPECT_EQ(capture.out(), "");
}

}  // namespace
