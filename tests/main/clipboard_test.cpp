#include "main/clipboard_commands.h"

#include <gtest/gtest.h>

#include "os/sim/sim_os.h"

namespace zoravin {
namespace {

using os::SimOs;
using Bytes = std::vector<std::uint8_t>;
using namespace std::literals;

Bytes utf16le(std::u16string_view units) {
    Bytes bytes;
    for (char16_t u : units) {
        bytes.push_back(std::uint8_t(u & 0xFF));
        bytes.push_back(std::uint8_t(u >> 8));
    }
    return bytes;
}

TEST(ClipboardRead, DataShapes) {
    struct Case {
        const char* name;
        std::optional<Bytes> data;
        std::string expected;
    } cases[] = {
        {"terminated Thai", utf16le(u"สวัสดี\0ignored"sv), "สวัสดี"},
        {"no terminator: every unit", utf16le(u"abc"), "abc"},
        {"odd trailing byte dropped", Bytes{'a', 0, 'b'}, "a"},
        {"one byte", Bytes{'a'}, ""},
        {"empty handle", Bytes{}, ""},
        {"no data handle", std::nullopt, ""},
        {"surrogate pair", utf16le(u"\xD83E\xDD96!"), "\xF0\x9F\xA6\x96!"},
        {"lone high surrogate",
         utf16le(u"a\xD83E"
                 u"b"),
         "a\xEF\xBF\xBD"
         "b"},
        {"lone low surrogate", utf16le(u"\xDD96x"), "\xEF\xBF\xBDx"},
        {"high surrogate at the end", utf16le(u"x\xD83E"), "x\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SimOs sim;
        sim.set_clipboard_bytes(c.data);
        auto text = read_clipboard_text(sim, 0);
        ASSERT_TRUE(text.ok()) << c.name;
        EXPECT_EQ(*text, c.expected) << c.name;
        EXPECT_FALSE(sim.clipboard_is_open()) << c.name;
    }
}

TEST(ClipboardRead, OnlyAnImageAnswersEmptyWithoutOpening) {
    SimOs sim;
    sim.set_clipboard_other_format_only();
    auto text = read_clipboard_text(sim, 0);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, "");
    EXPECT_EQ(sim.clipboard_open_count(), 0);
}

TEST(ClipboardWrite, EmptyTextIsOneZeroUnit) {
    SimOs sim;
    sim.set_clipboard_text(u"old");
    ASSERT_TRUE(write_clipboard_text(sim, 0, "").ok());
    EXPECT_EQ(sim.clipboard_bytes(), (Bytes{0, 0}));
    EXPECT_FALSE(sim.clipboard_is_open());
}

TEST(ClipboardWrite, ThaiAndEmojiRoundTrip) {
    SimOs sim;
    const std::string text = "ค้นหาเซิร์ฟเวอร์ Zoravin 🦖";
    ASSERT_TRUE(write_clipboard_text(sim, 0, text).ok());
    EXPECT_EQ(sim.clipboard_bytes(), utf16le(u"ค้นหาเซิร์ฟเวอร์ Zoravin \xD83E\xDD96\0"sv));
    auto back = read_clipboard_text(sim, 0);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, text);
}

TEST(ClipboardWrite, FailuresAnswerTheirTextAndCloseTheClipboard) {
    const std::pair<os::ClipboardWrite, const char*> cases[] = {
        {os::ClipboardWrite::EmptyFailed, "ล้างคลิปบอร์ดไม่สำเร็จ"},
        {os::ClipboardWrite::AllocFailed, "จองหน่วยความจำคลิปบอร์ดไม่สำเร็จ"},
        {os::ClipboardWrite::LockFailed, "ล็อกหน่วยความจำคลิปบอร์ดไม่สำเร็จ"},
        {os::ClipboardWrite::SetFailed, "บันทึกข้อความลงคลิปบอร์ดไม่สำเร็จ"},
    };
    for (const auto& [failure, message] : cases) {
        SimOs sim;
        sim.set_clipboard_text(u"keep");
        sim.fail_clipboard_write(failure);
        auto status = write_clipboard_text(sim, 0, "new");
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), message);
        EXPECT_FALSE(sim.clipboard_is_open());
        // Preparing the data happens before the clipboard is emptied.
        if (failure == os::ClipboardWrite::AllocFailed || failure == os::ClipboardWrite::LockFailed) {
            EXPECT_EQ(sim.clipboard_bytes(), utf16le(u"keep\0"sv));
        }
    }
}

TEST(ClipboardOpen, BusyFor30msSucceedsOnALaterAttempt) {
    SimOs sim;
    sim.set_clipboard_text(u"x");
    auto start = sim.now_ms();
    sim.hold_clipboard_busy_for(30);
    ASSERT_TRUE(write_clipboard_text(sim, 0, "y").ok());
    EXPECT_EQ(sim.now_ms() - start, 36u);  // attempts at 0, 12, 24 fail, 36 succeeds
    EXPECT_EQ(sim.clipboard_bytes(), utf16le(u"y\0"sv));
}

TEST(ClipboardOpen, BusyFor100msGivesUpAfterFiveAttempts) {
    for (bool reading : {true, false}) {
        SimOs sim;
        sim.set_clipboard_text(u"x");
        auto start = sim.now_ms();
        sim.hold_clipboard_busy_for(100);
        std::string error = reading ? read_clipboard_text(sim, 0).error() : write_clipboard_text(sim, 0, "y").error();
        EXPECT_EQ(error, "ไม่สามารถเข้าถึงคลิปบอร์ดของระบบได้ชั่วคราว");
        EXPECT_EQ(sim.now_ms() - start, 48u);
        EXPECT_EQ(sim.clipboard_bytes(), utf16le(u"x\0"sv));
        EXPECT_EQ(sim.clipboard_open_count(), 0);
    }
}

}  // namespace
}  // namespace zoravin
