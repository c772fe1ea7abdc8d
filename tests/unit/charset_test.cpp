/*
 * Tests how file names pass between UTF-8 and the server's character sets: decoding for display,
 * encoding for sending, local names, and the names of the sets themselves. The bytes are written
 * as escapes so that the source file's own encoding cannot change them. Taken together the cases
 * fix one policy: decoding for display may put in a replacement character, while a name to send or
 * store is converted whole, kept as it was, or refused.
 */
#include "platform/Charset.h"

#include "platform/Exceptions.h"

#include <gtest/gtest.h>

using platform::Charset;

namespace {

// "Отчёт" in each set, and back.
struct RoundTrip {
    Charset charset;
    std::string bytes;
};

TEST(Charset, CyrillicNamesGoBothWaysInEachSet)
{
    const std::string utf8 = "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82";
    // The row for UTF-8 has the same bytes on both sides, so it checks that the name passes
    // through unchanged.
    for (const RoundTrip& c : {RoundTrip{Charset::cp1251, "\xCE\xF2\xF7\xB8\xF2"}, RoundTrip{Charset::koi8r, "\xEF\xD4\xDE\xA3\xD4"},
                               RoundTrip{Charset::cp866, "\x8E\xE2\xE7\xF1\xE2"}, RoundTrip{Charset::utf8, utf8}}) {
        EXPECT_EQ(platform::decodeName(c.bytes, c.charset), utf8) << int(c.charset);
        EXPECT_EQ(platform::encodeName(utf8, c.charset), c.bytes) << int(c.charset);
    }
    EXPECT_EQ(platform::decodeName("\xC8\xE1", Charset::cp1250), "\xC4\x8C\xC3\xA1");  // "Čá"
}

TEST(Charset, AutomaticTakesValidUtf8AndElseCp1251)
{
    struct Case {
        std::string bytes;
        std::string shown;
    };
    // Validity decides for the whole name. In CE F2 the first byte opens a two-byte sequence that
    // F2 cannot continue, so both are read as CP1251 and give D0 9E D1 82. Byte 98 has no
    // character there and shows as U+FFFD.
    for (const Case& c : {Case{"plain.txt", "plain.txt"}, Case{"j\xC3\xB6rg", "j\xC3\xB6rg"},
                          Case{"\xCE\xF2", "\xD0\x9E\xD1\x82"},
                          Case{"\xC0\xAF", "\xD0\x90\xD0\x87"},        // overlong "/" is no UTF-8
                          Case{"\xED\xA0\x80", "\xD0\xBD\xC2\xA0\xD0\x82"},  // nor is a surrogate
                          Case{"a\x98", "a\xEF\xBF\xBD"}}) {             // CP1251 leaves 0x98 undefined
        EXPECT_EQ(platform::decodeName(c.bytes, Charset::automatic), c.shown) << c.bytes;
    }
}

TEST(Charset, ATypedNameWithoutAFormInTheSetIsRefusedNotMangled)
{
    EXPECT_EQ(platform::encodeName("\xE4\xB8\xAD", Charset::cp1251), std::nullopt);  // a CJK character
    // Automatic encodes to UTF-8, so the character that CP1251 lacks goes out as it is.
    EXPECT_EQ(platform::encodeName("\xE4\xB8\xAD", Charset::automatic), "\xE4\xB8\xAD");
}

TEST(Charset, ANameToSendIsEncodedOrRefusedWithTheNameAndTheSet)
{
    const std::string report = "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt";  // "Отчёт.txt"
    EXPECT_EQ(platform::nameToSend(report, Charset::koi8r), "\xEF\xD4\xDE\xA3\xD4.txt");
    EXPECT_EQ(platform::nameToSend(report, Charset::automatic), report);
    // Bytes that are no UTF-8 were the server's already (a local file fetched with another set).
    EXPECT_EQ(platform::nameToSend("\xCE\xF2", Charset::koi8r), "\xCE\xF2");
    try {
        // The plain "a" has a form in CP866, yet one character without a form refuses the whole
        // name.
        platform::nameToSend("a\xE4\xB8\xAD", Charset::cp866);
        FAIL() << "a CJK character went out in CP866";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message.find("a\xE4\xB8\xAD"), std::string::npos) << e.Message;
        EXPECT_NE(e.Message.find("CP866"), std::string::npos) << e.Message;
    }
}

TEST(Charset, ALocalNameIsDecodedOnlyWhereNoByteIsLost)
{
    struct Case {
        std::string bytes;
        Charset charset;
        std::string local;
    };
    // One byte without a character keeps the whole name as it came: CE alone would decode in
    // CP1251, but CE 98 stays CE 98. A replacement character here would lose the byte for good.
    for (const Case& c : {Case{"\xEF\xD4\xDE\xA3\xD4", Charset::koi8r, "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82"},
                          Case{"\xCE\xF2", Charset::cp1251, "\xD0\x9E\xD1\x82"},
                          Case{"\xCE\x98", Charset::cp1251, "\xCE\x98"},  // 0x98 has no character in CP1251
                          Case{"\xCE\xF2", Charset::automatic, "\xCE\xF2"},  // automatic keeps what the server sent
                          Case{"\xCE\xF2", Charset::utf8, "\xCE\xF2"}}) {
        EXPECT_EQ(platform::localName(c.bytes, c.charset), c.local) << c.bytes;
    }
}

TEST(Charset, NamesOfTheSetsAreTakenInAnyCase)
{
    // Each set's own name must lead back to it; the lines after try other spellings, and an
    // unknown name gives nullopt rather than a default.
    for (Charset c : {Charset::automatic, Charset::utf8, Charset::cp1251, Charset::koi8r, Charset::cp866, Charset::cp1250})
        EXPECT_EQ(platform::charsetNamed(platform::charsetName(c)), c);
    EXPECT_EQ(platform::charsetNamed("KOI8-R"), Charset::koi8r);
    EXPECT_EQ(platform::charsetNamed("auto"), Charset::automatic);
    EXPECT_EQ(platform::charsetNamed("Utf-8"), Charset::utf8);
    EXPECT_EQ(platform::charsetNamed("latin1"), std::nullopt);
}

}  // namespace
