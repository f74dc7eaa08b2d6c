#include "os/utf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zoravin::utf {
namespace {

using namespace std::literals;

TEST(Utf, DecodingTakesEachIllFormedPieceAsOneReplacement) {
    struct Case {
        const char* name;
        std::string text;
        char32_t code_point;
        std::size_t length;
    } cases[] = {
        {"ASCII", "a!", U'a', 1},
        {"two bytes", "\xC3\xA9", 0xE9, 2},
        {"Thai", "\xE0\xB8\xAA", 0x0E2A, 3},
        {"emoji", "\xF0\x9F\xA6\x96", 0x1F996, 4},
        {"empty", "", 0, 0},
        {"lone continuation", "\x80" "a", 0xFFFD, 1},
        {"overlong two bytes", "\xC0\xAF", 0xFFFD, 1},
        {"overlong three bytes", "\xE0\x80\xAF", 0xFFFD, 1},
        {"surrogate", "\xED\xA0\x80", 0xFFFD, 1},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0xFFFD, 1},
        {"truncated at the end", "\xF0\x9F\xA6", 0xFFFD, 3},
        {"cut by ASCII", "\xE0\xB8" "a", 0xFFFD, 2},
        {"invalid lead", "\xFF", 0xFFFD, 1},
        {"a real U+FFFD", "\xEF\xBF\xBD", 0xFFFD, 3},
    };
    for (const auto& c : cases) {
        const Decoded d = decode_utf8(c.text);
        EXPECT_EQ(d.code_point, c.code_point) << c.name;
        EXPECT_EQ(d.length, c.length) << c.name;
    }
}

TEST(Utf, Utf8AndUtf16RoundTrip) {
    const std::string text = "ค้นหาเซิร์ฟเวอร์ Zoravin 🦖 é";
    const std::u16string units = utf8_to_utf16(text);
    EXPECT_EQ(units, u"ค้นหาเซิร์ฟเวอร์ Zoravin 🦖 é");
    EXPECT_EQ(utf16_to_utf8(units), text);
    EXPECT_EQ(utf8_to_utf16(""), u"");
}

TEST(Utf, MalformedTextBecomesReplacementCharacters) {
    EXPECT_EQ(utf8_to_utf16("a\xF0\x9F" "b\xFF"), u"a\uFFFDb\uFFFD");
    EXPECT_EQ(utf16_to_utf8(u"a\xD83E" u"b\xDD96"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    EXPECT_EQ(utf16_to_utf8(u"x\xD83E"), "x\xEF\xBF\xBD");
}

TEST(Utf, Utf16StopsAtTheFirstZeroUnit) { EXPECT_EQ(utf16_to_utf8(u"ab\0cd"sv), "ab"); }

TEST(Utf, ValidityAndRepairTakeTheSamePiecesAsDecoding) {
    const struct {
        std::string text;
        bool valid;
        std::string repaired;
    } cases[] = {
        {"", true, ""},
        {"ไทย 🦖", true, "ไทย 🦖"},
        {"a real \xEF\xBF\xBD", true, "a real \xEF\xBF\xBD"},
        {"nul\0inside"s, true, "nul\0inside"s},
        {"caf\xE9", false, "caf\xEF\xBF\xBD"},
        {"\xF0\x9F\xA6" "!", false, "\xEF\xBF\xBD!"},
        {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.repaired;
        EXPECT_EQ(to_valid_utf8(c.text), c.repaired);
    }
}

TEST(Utf, ClipboardBytesAreUtf16LeEndingInAZeroUnit) {
    using Bytes = std::vector<std::uint8_t>;
    EXPECT_EQ(utf8_to_utf16le_terminated(""), (Bytes{0, 0}));
    EXPECT_EQ(utf8_to_utf16le_terminated("aก🦖"), (Bytes{'a', 0, 0x01, 0x0E, 0x3E, 0xD8, 0x96, 0xDD, 0, 0}));
    EXPECT_EQ(utf16le_to_utf8(Bytes{'a', 0, 0x01, 0x0E, 0x3E, 0xD8, 0x96, 0xDD, 0, 0, 'x', 0}), "aก🦖");
    EXPECT_EQ(utf16le_to_utf8(Bytes{'a', 0, 'b'}), "a");  // an odd last byte
    EXPECT_EQ(utf16le_to_utf8(Bytes{}), "");
}

TEST(Utf, Latin1BecomesTwoByteSequences) { EXPECT_EQ(latin1_to_utf8("caf\xE9"), "caf\xC3\xA9"); }

}  // namespace
}  // namespace zoravin::utf
