#include "input/key_names.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "hotkey_cases.h"

namespace zoravin::input {
namespace {

TEST(HotkeyNames, EveryFamilyAndNamedKeyRoundTrips) {
    struct Case {
        const char* name;
        int code;
    } cases[] = {
        {"KeyA", 0x41},        {"KeyZ", 0x5A},         {"Digit0", 0x30},     {"Digit9", 0x39},
        {"Numpad0", 0x60},     {"Numpad9", 0x69},      {"F1", 0x70},         {"F24", 0x87},
        {"Mouse1", 0x04},      {"Mouse3", 0x05},       {"Mouse4", 0x06},     {"Backspace", 0x08},
        {"Tab", 0x09},         {"Enter", 0x0D},        {"CapsLock", 0x14},   {"Space", 0x20},
        {"PageUp", 0x21},      {"PageDown", 0x22},     {"End", 0x23},        {"Home", 0x24},
        {"ArrowLeft", 0x25},   {"ArrowUp", 0x26},      {"ArrowRight", 0x27}, {"ArrowDown", 0x28},
        {"Insert", 0x2D},      {"Delete", 0x2E},       {"ShiftLeft", 0xA0},  {"ShiftRight", 0xA1},
        {"ControlLeft", 0xA2}, {"ControlRight", 0xA3}, {"AltLeft", 0xA4},    {"AltRight", 0xA5},
        {"Semicolon", 0xBA},   {"Equal", 0xBB},        {"Comma", 0xBC},      {"Minus", 0xBD},
        {"Period", 0xBE},      {"Slash", 0xBF},        {"Backquote", 0xC0},  {"BracketLeft", 0xDB},
        {"Backslash", 0xDC},   {"BracketRight", 0xDD}, {"Quote", 0xDE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hotkey_to_virtual_key(c.name), std::optional<KeyCode>(c.code)) << c.name;
        EXPECT_EQ(virtual_key_to_hotkey(static_cast<KeyCode>(c.code)), c.name) << c.code;
        auto parsed = parse_hotkey(c.name);
        ASSERT_TRUE(parsed.ok()) << c.name;
        EXPECT_EQ(*parsed, c.code) << c.name;
    }
}

TEST(HotkeyNames, ExactLookupRefusesEverythingElse) {
    for (const char* text :
         {"",         "keym",   "KEYM",    " KeyM", "KeyM ", "Keya", "Key1", "KeyAB",      "Digit", "DigitA",
          "Numpad10", "F0",     "F25",     "F256",  "F",     "F+",   "F-1",  "Fx",         "f1",    "Mouse0",
          "Mouse2",   "Mouse5", "Escape ", "VK_27", "none",  "a",    "-",    "ShiftLeftX", "Shift"})
        EXPECT_EQ(hotkey_to_virtual_key(text), std::nullopt) << '"' << text << '"';
    // The F number is a byte with leading zeros and one plus sign allowed.
    EXPECT_EQ(hotkey_to_virtual_key("F01"), 0x70);
    EXPECT_EQ(hotkey_to_virtual_key("F+5"), 0x74);
    EXPECT_EQ(hotkey_to_virtual_key("F0024"), 0x87);
    EXPECT_EQ(hotkey_to_virtual_key("F++5"), std::nullopt);
}

TEST(HotkeyNames, CodesWithoutANameAreWrittenAsVkNumbers) {
    EXPECT_EQ(virtual_key_to_hotkey(0), "");
    EXPECT_EQ(virtual_key_to_hotkey(0x1B), "VK_27");  // Escape is never reported by name
    EXPECT_EQ(virtual_key_to_hotkey(0xFF), "VK_255");
    EXPECT_EQ(virtual_key_to_hotkey(0x01), "VK_1");
    EXPECT_EQ(virtual_key_to_hotkey(0x10), "VK_16");
    EXPECT_EQ(virtual_key_to_hotkey(0x88), "VK_136");
}

TEST(HotkeyNames, ParserAcceptsTheConfiguredForms) {
    struct Case {
        const char* text;
        int code;
        const char* reported;  // how the code is named back
    } cases[] = {
        {"  KeyM\t", 0x4D, "KeyM"},
        {"NONE", 0, ""},
        {"none", 0, ""},
        {"NoNe", 0, ""},
        {"", 0, ""},
        {" \t\n ", 0, ""},
        {"VK_186", 0xBA, "Semicolon"},
        {"VK_27", 0x1B, "VK_27"},
        {"Escape", 0x1B, "VK_27"},
        {"VK_0", 0, ""},
        {"VK_+65", 0x41, "KeyA"},
        {"VK_0255", 0xFF, "VK_255"},
        {"F24", 0x87, "F24"},
        {"F01", 0x70, "F1"},
        {"a", 0x41, "KeyA"},
        {"m", 0x4D, "KeyM"},
        {"7", 0x37, "Digit7"},
        {"Z", 0x5A, "KeyZ"},
        {"Mouse1", 0x04, "Mouse1"},
        {"\xC2\xA0KeyM\xE3\x80\x80", 0x4D, "KeyM"},  // no-break and ideographic spaces
    };
    for (const auto& c : cases) {
        auto parsed = parse_hotkey(c.text);
        ASSERT_TRUE(parsed.ok()) << '"' << c.text << "\": " << parsed.error();
        EXPECT_EQ(*parsed, c.code) << c.text;
        EXPECT_EQ(virtual_key_to_hotkey(*parsed), c.reported) << c.text;
    }
    // Reported names parse back to the same code.
    EXPECT_EQ(*parse_hotkey(virtual_key_to_hotkey(*parse_hotkey("Escape"))), 0x1B);
}

TEST(HotkeyNames, ParserRefusesWithTheTrimmedText) {
    for (const auto& [text, shown] : std::vector<std::pair<std::string, std::string>>{
             {"keym", "keym"},
             {" Foo ", "Foo"},
             {"VK_300", "VK_300"},
             {"VK_x", "VK_x"},
             {"VK_", "VK_"},
             {"vk_65", "vk_65"},
             {"F25", "F25"},
             {"F0", "F0"},
             {"-", "-"},
             {"Mouse2", "Mouse2"},
             {"ก", "ก"},                                // one character, but not one ASCII byte
             {"KeyM\xE2\x80\x8B", "KeyM\xE2\x80\x8B"},  // a zero-width space is not white space
         }) {
        auto parsed = parse_hotkey(text);
        ASSERT_FALSE(parsed.ok()) << text;
        EXPECT_EQ(parsed.error(), "ไม่รองรับปุ่มลัด " + shown);
    }
}

// The same table drives the page's check of which keys may go to the runtime sync.
TEST(HotkeyNames, SharedCaseTableMatchesTheParser) {
    const auto table = nlohmann::json::parse(HOTKEY_CASES_JSON);
    ASSERT_GT(table.at("cases").size(), 0u);
    for (const auto& c : table.at("cases")) {
        const auto text = c.at("text").get<std::string>();
        auto parsed = parse_hotkey(text);
        if (c.at("code").is_null()) {
            EXPECT_FALSE(parsed.ok()) << '"' << text << '"';
        } else {
            ASSERT_TRUE(parsed.ok()) << '"' << text << "\": " << parsed.error();
            EXPECT_EQ(*parsed, c.at("code").get<int>()) << '"' << text << '"';
        }
    }
}

}  // namespace
}  // namespace zoravin::input
