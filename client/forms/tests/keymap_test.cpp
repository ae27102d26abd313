// Local key codes to the scan codes the server sees.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include <Qt>

#include "client/forms/keymap.h"

namespace {

using zep::client::forms::hotKeyChord;
using zep::client::forms::KeyboardRules;
using zep::client::forms::ScanCode;
using zep::client::forms::scanCodeForQtKey;
using zep::client::forms::scanCodeForX11KeyCode;
using zep::client::forms::staysLocal;

struct KeyCase {
    const char* name;
    std::uint32_t x11;  // X key code as the xkb "evdev" rules number them
    ScanCode scan;
};

// Positions on a PC keyboard; a wrong entry types the wrong key on the server.
const KeyCase kKeys[] = {
    {"Escape", 9, {0x01, false}},
    {"1", 10, {0x02, false}},
    {"0", 19, {0x0B, false}},
    {"Minus", 20, {0x0C, false}},
    {"BackSpace", 22, {0x0E, false}},
    {"Tab", 23, {0x0F, false}},
    {"Q", 24, {0x10, false}},
    {"P", 33, {0x19, false}},
    {"Return", 36, {0x1C, false}},
    {"A", 38, {0x1E, false}},
    {"L", 46, {0x26, false}},
    {"Grave", 49, {0x29, false}},
    {"Z", 52, {0x2C, false}},
    {"M", 58, {0x32, false}},
    {"Slash", 61, {0x35, false}},
    {"space", 65, {0x39, false}},
    {"Caps_Lock", 66, {0x3A, false}},
    {"F1", 67, {0x3B, false}},
    {"F10", 76, {0x44, false}},
    {"F11", 95, {0x57, false}},
    {"F12", 96, {0x58, false}},
    {"F13", 191, {0x64, false}},
    {"F24", 202, {0x76, false}},
    {"Less (ISO)", 94, {0x56, false}},
    // Modifiers: both sides, the right ones extended.
    {"Shift_L", 50, {0x2A, false}},
    {"Shift_R", 62, {0x36, false}},
    {"Control_L", 37, {0x1D, false}},
    {"Control_R", 105, {0x1D, true}},
    {"Alt_L", 64, {0x38, false}},
    {"Alt_R/AltGr", 108, {0x38, true}},
    {"Super_L", 133, {0x5B, true}},
    {"Super_R", 134, {0x5C, true}},
    {"Menu", 135, {0x5D, true}},
    // The editing block and the arrows are extended; the keypad's twins are not.
    {"Up", 111, {0x48, true}},
    {"Down", 116, {0x50, true}},
    {"Left", 113, {0x4B, true}},
    {"Right", 114, {0x4D, true}},
    {"Home", 110, {0x47, true}},
    {"End", 115, {0x4F, true}},
    {"Prior", 112, {0x49, true}},
    {"Next", 117, {0x51, true}},
    {"Insert", 118, {0x52, true}},
    {"Delete", 119, {0x53, true}},
    {"Print", 107, {0x37, true}},
    {"Pause", 127, {0x46, true}},
    {"Num_Lock", 77, {0x45, false}},
    {"Scroll_Lock", 78, {0x46, false}},
    {"KP_7/Home", 79, {0x47, false}},
    {"KP_8/Up", 80, {0x48, false}},
    {"KP_0/Insert", 90, {0x52, false}},
    {"KP_Decimal", 91, {0x53, false}},
    {"KP_Multiply", 63, {0x37, false}},
    {"KP_Subtract", 82, {0x4A, false}},
    {"KP_Add", 86, {0x4E, false}},
    {"KP_Enter", 104, {0x1C, true}},
    {"KP_Divide", 106, {0x35, true}},
    {"KP_Equal", 125, {0x59, false}},
    // Japanese and Korean keys.
    {"Muhenkan", 102, {0x7B, false}},
    {"Henkan", 100, {0x79, false}},
    {"Hiragana_Katakana", 101, {0x70, false}},
    {"Yen", 132, {0x7D, false}},
    {"Hangul", 130, {0x72, false}},
    {"Hangul_Hanja", 131, {0x71, false}},
    // Media keys.
    {"AudioMute", 121, {0x20, true}},
    {"AudioRaiseVolume", 123, {0x30, true}},
};

TEST(Keymap, EveryKeyOfThePcKeyboardHasItsScanCode) {
    for (const KeyCase& c : kKeys) {
        const auto scan = scanCodeForX11KeyCode(c.x11);
        ASSERT_TRUE(scan.has_value()) << c.name;
        EXPECT_EQ(scan->code, c.scan.code) << c.name;
        EXPECT_EQ(scan->extended, c.scan.extended) << c.name;
    }
}

TEST(Keymap, CodesWithoutAKeyHaveNoScanCode) {
    // 0 (no native code), codes below the evdev offset, the kernel's unassigned 84,
    // and keys the session has no scan code for (brightness, the last code).
    for (const std::uint32_t x11 : {0u, 1u, 8u, 92u, 232u, 255u, 100000u}) {
        EXPECT_FALSE(scanCodeForX11KeyCode(x11).has_value()) << x11;
    }
}

TEST(Keymap, QtKeysWithoutTextFallBackToTheSameCodes) {
    // Platforms without native key codes: the same scan codes as the X11 table.
    const struct {
        int key;
        std::uint32_t x11;
    } cases[] = {{Qt::Key_Up, 111},    {Qt::Key_Delete, 119},  {Qt::Key_F5, 71},
                 {Qt::Key_F12, 96},    {Qt::Key_Escape, 9},    {Qt::Key_Return, 36},
                 {Qt::Key_Enter, 104}, {Qt::Key_Control, 37},  {Qt::Key_Alt, 64},
                 {Qt::Key_Tab, 23},    {Qt::Key_Backspace, 22}};
    for (const auto& c : cases) {
        EXPECT_EQ(scanCodeForQtKey(c.key), scanCodeForX11KeyCode(c.x11)) << c.key;
    }
    // Keys that make text are sent as text there.
    for (const int key : {int(Qt::Key_A), int(Qt::Key_1), int(Qt::Key_Space), 0x4E2D}) {
        EXPECT_FALSE(scanCodeForQtKey(key).has_value()) << key;
    }
}

// The system keys by the control's keyboard settings: what a windowed session sends,
// and what a seamless one (all off) leaves to the local desktop.
TEST(Keymap, HotKeysAndTheWindowsKeyFollowTheKeyboardSettings) {
    const ScanCode end{0x4F, true}, home{0x47, true}, pageUp{0x49, true}, pageDown{0x51, true},
        insert{0x52, true}, del{0x53, true}, tab{0x0F, false}, esc{0x01, false}, shift{0x2A, false},
        ctrl{0x1D, false}, leftWin{0x5B, true}, rightWin{0x5C, true};
    using Chord = std::optional<std::vector<ScanCode>>;
    const KeyboardRules byDefault;
    KeyboardRules off;
    off.windowsKey = false;
    off.hotKeyCtrlAltDel = off.hotKeyAltEsc = off.hotKeyCtrlEsc = off.hotKeyAltTab =
        off.hotKeyAltShiftTab = 0;
    KeyboardRules moved;
    moved.hotKeyCtrlAltDel = 0x2E;  // Ctrl+Alt+Delete itself
    moved.hotKeyAltTab = 0x24;      // Alt+Home for Alt+Tab; Home then has two uses

    struct Case {
        const char* name;
        const KeyboardRules& rules;
        ScanCode key;
        bool ctrl;
        bool alt;
        Chord chord;
    };
    const Case cases[] = {
        {"Ctrl+Alt+End", byDefault, end, true, true, std::vector{del}},
        {"Alt+PageUp", byDefault, pageUp, false, true, std::vector{tab}},
        {"Alt+PageDown", byDefault, pageDown, false, true, std::vector{shift, tab}},
        {"Alt+Insert", byDefault, insert, false, true, std::vector{esc}},
        {"Alt+Home", byDefault, home, false, true, std::vector{ctrl, esc}},
        {"PageUp without Alt", byDefault, pageUp, false, false, std::nullopt},
        {"Ctrl+Alt+PageUp", byDefault, pageUp, true, true, std::nullopt},
        {"off: Ctrl+Alt+End", off, end, true, true, std::nullopt},
        {"off: Alt+PageUp", off, pageUp, false, true, std::nullopt},
        {"off: Alt+Home", off, home, false, true, std::nullopt},
        {"moved: Ctrl+Alt+Delete", moved, del, true, true, std::vector{del}},
        {"moved: Ctrl+Alt+End", moved, end, true, true, std::nullopt},
        {"moved: Alt+Home", moved, home, false, true, std::vector{tab}},
        {"moved: Alt+PageUp", moved, pageUp, false, true, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hotKeyChord(c.key, c.ctrl, c.alt, c.rules), c.chord) << c.name;
    }
    for (const ScanCode& win : {leftWin, rightWin}) {
        EXPECT_FALSE(staysLocal(win, byDefault));
        EXPECT_TRUE(staysLocal(win, off));
    }
    EXPECT_FALSE(staysLocal(tab, off));
}

}  // namespace
