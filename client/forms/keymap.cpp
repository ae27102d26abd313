#include "client/forms/keymap.h"

#include <Qt>
#include <array>

namespace zep::client::forms {
namespace {

// X11 key codes are evdev codes plus 8. Evdev codes 1 to 88 were laid out after the
// PC keyboard's scan code set 1 and are those scan codes; above that the codes follow
// the kernel's own numbering and each needs its entry.
constexpr std::uint32_t kEvdevOffset = 8;
constexpr std::uint32_t kLastDirectEvdev = 88;  // KEY_F12

struct Entry {
    std::uint32_t evdev;
    ScanCode scan;
};

constexpr std::array kHigherKeys = {
    Entry{89, {0x73, false}},   // KEY_RO (Japanese)
    Entry{92, {0x79, false}},   // KEY_HENKAN
    Entry{93, {0x70, false}},   // KEY_KATAKANAHIRAGANA
    Entry{94, {0x7B, false}},   // KEY_MUHENKAN
    Entry{96, {0x1C, true}},    // KEY_KPENTER
    Entry{97, {0x1D, true}},    // KEY_RIGHTCTRL
    Entry{98, {0x35, true}},    // KEY_KPSLASH
    Entry{99, {0x37, true}},    // KEY_SYSRQ (Print Screen)
    Entry{100, {0x38, true}},   // KEY_RIGHTALT (also AltGr)
    Entry{102, {0x47, true}},   // KEY_HOME
    Entry{103, {0x48, true}},   // KEY_UP
    Entry{104, {0x49, true}},   // KEY_PAGEUP
    Entry{105, {0x4B, true}},   // KEY_LEFT
    Entry{106, {0x4D, true}},   // KEY_RIGHT
    Entry{107, {0x4F, true}},   // KEY_END
    Entry{108, {0x50, true}},   // KEY_DOWN
    Entry{109, {0x51, true}},   // KEY_PAGEDOWN
    Entry{110, {0x52, true}},   // KEY_INSERT
    Entry{111, {0x53, true}},   // KEY_DELETE
    Entry{113, {0x20, true}},   // KEY_MUTE
    Entry{114, {0x2E, true}},   // KEY_VOLUMEDOWN
    Entry{115, {0x30, true}},   // KEY_VOLUMEUP
    Entry{116, {0x5E, true}},   // KEY_POWER
    Entry{117, {0x59, false}},  // KEY_KPEQUAL
    Entry{119, {0x46, true}},   // KEY_PAUSE, in its Ctrl+Break form
    Entry{121, {0x7E, false}},  // KEY_KPCOMMA
    Entry{122, {0x72, false}},  // KEY_HANGEUL
    Entry{123, {0x71, false}},  // KEY_HANJA
    Entry{124, {0x7D, false}},  // KEY_YEN
    Entry{125, {0x5B, true}},   // KEY_LEFTMETA
    Entry{126, {0x5C, true}},   // KEY_RIGHTMETA
    Entry{127, {0x5D, true}},   // KEY_COMPOSE (the menu key)
    Entry{140, {0x21, true}},   // KEY_CALC
    Entry{142, {0x5F, true}},   // KEY_SLEEP
    Entry{143, {0x63, true}},   // KEY_WAKEUP
    Entry{155, {0x6C, true}},   // KEY_MAIL
    Entry{156, {0x66, true}},   // KEY_BOOKMARKS
    Entry{157, {0x6B, true}},   // KEY_COMPUTER
    Entry{158, {0x6A, true}},   // KEY_BACK
    Entry{159, {0x69, true}},   // KEY_FORWARD
    Entry{163, {0x19, true}},   // KEY_NEXTSONG
    Entry{164, {0x22, true}},   // KEY_PLAYPAUSE
    Entry{165, {0x10, true}},   // KEY_PREVIOUSSONG
    Entry{166, {0x24, true}},   // KEY_STOPCD
    Entry{172, {0x32, true}},   // KEY_HOMEPAGE
    Entry{173, {0x67, true}},   // KEY_REFRESH
    Entry{183, {0x64, false}},  // KEY_F13
    Entry{184, {0x65, false}},  // KEY_F14
    Entry{185, {0x66, false}},  // KEY_F15
    Entry{186, {0x67, false}},  // KEY_F16
    Entry{187, {0x68, false}},  // KEY_F17
    Entry{188, {0x69, false}},  // KEY_F18
    Entry{189, {0x6A, false}},  // KEY_F19
    Entry{190, {0x6B, false}},  // KEY_F20
    Entry{191, {0x6C, false}},  // KEY_F21
    Entry{192, {0x6D, false}},  // KEY_F22
    Entry{193, {0x6E, false}},  // KEY_F23
    Entry{194, {0x76, false}},  // KEY_F24
    Entry{217, {0x65, true}},   // KEY_SEARCH
};

struct QtEntry {
    int key;
    ScanCode scan;
};

constexpr std::array kQtKeys = {
    QtEntry{Qt::Key_Escape, {0x01, false}},  QtEntry{Qt::Key_Tab, {0x0F, false}},
    QtEntry{Qt::Key_Backtab, {0x0F, false}}, QtEntry{Qt::Key_Backspace, {0x0E, false}},
    QtEntry{Qt::Key_Return, {0x1C, false}},  QtEntry{Qt::Key_Enter, {0x1C, true}},
    QtEntry{Qt::Key_Insert, {0x52, true}},   QtEntry{Qt::Key_Delete, {0x53, true}},
    QtEntry{Qt::Key_Pause, {0x46, true}},    QtEntry{Qt::Key_Print, {0x37, true}},
    QtEntry{Qt::Key_Home, {0x47, true}},     QtEntry{Qt::Key_End, {0x4F, true}},
    QtEntry{Qt::Key_Left, {0x4B, true}},     QtEntry{Qt::Key_Up, {0x48, true}},
    QtEntry{Qt::Key_Right, {0x4D, true}},    QtEntry{Qt::Key_Down, {0x50, true}},
    QtEntry{Qt::Key_PageUp, {0x49, true}},   QtEntry{Qt::Key_PageDown, {0x51, true}},
    QtEntry{Qt::Key_Shift, {0x2A, false}},   QtEntry{Qt::Key_Control, {0x1D, false}},
    QtEntry{Qt::Key_Meta, {0x5B, true}},     QtEntry{Qt::Key_Alt, {0x38, false}},
    QtEntry{Qt::Key_AltGr, {0x38, true}},    QtEntry{Qt::Key_CapsLock, {0x3A, false}},
    QtEntry{Qt::Key_NumLock, {0x45, false}}, QtEntry{Qt::Key_ScrollLock, {0x46, false}},
    QtEntry{Qt::Key_Menu, {0x5D, true}},     QtEntry{Qt::Key_F1, {0x3B, false}},
    QtEntry{Qt::Key_F2, {0x3C, false}},      QtEntry{Qt::Key_F3, {0x3D, false}},
    QtEntry{Qt::Key_F4, {0x3E, false}},      QtEntry{Qt::Key_F5, {0x3F, false}},
    QtEntry{Qt::Key_F6, {0x40, false}},      QtEntry{Qt::Key_F7, {0x41, false}},
    QtEntry{Qt::Key_F8, {0x42, false}},      QtEntry{Qt::Key_F9, {0x43, false}},
    QtEntry{Qt::Key_F10, {0x44, false}},     QtEntry{Qt::Key_F11, {0x57, false}},
    QtEntry{Qt::Key_F12, {0x58, false}},
};

}  // namespace

std::optional<ScanCode> scanCodeForX11KeyCode(std::uint32_t nativeScanCode) {
    if (nativeScanCode <= kEvdevOffset) {
        return std::nullopt;
    }
    const std::uint32_t evdev = nativeScanCode - kEvdevOffset;
    if (evdev <= kLastDirectEvdev) {
        // 84 is unassigned in the kernel's table.
        if (evdev == 84) {
            return std::nullopt;
        }
        return ScanCode{static_cast<std::uint16_t>(evdev), false};
    }
    for (const Entry& e : kHigherKeys) {
        if (e.evdev == evdev) {
            return e.scan;
        }
    }
    return std::nullopt;
}

std::optional<ScanCode> scanCodeForQtKey(int qtKey) {
    for (const QtEntry& e : kQtKeys) {
        if (e.key == qtKey) {
            return e.scan;
        }
    }
    return std::nullopt;
}

namespace {

constexpr ScanCode kTab{0x0F, false};
constexpr ScanCode kEsc{0x01, false};
constexpr ScanCode kDelete{0x53, true};
constexpr ScanCode kLeftShift{0x2A, false};
constexpr ScanCode kLeftCtrl{0x1D, false};
constexpr ScanCode kLeftWindows{0x5B, true};
constexpr ScanCode kRightWindows{0x5C, true};

// The keys a hot key may name, by Windows virtual-key code.
std::optional<ScanCode> keyOfVirtualKey(int vk) {
    switch (vk) {
        case 0x21:
            return ScanCode{0x49, true};  // Page Up
        case 0x22:
            return ScanCode{0x51, true};  // Page Down
        case 0x23:
            return ScanCode{0x4F, true};  // End
        case 0x24:
            return ScanCode{0x47, true};  // Home
        case 0x2D:
            return ScanCode{0x52, true};  // Insert
        case 0x2E:
            return kDelete;
        default:
            return std::nullopt;
    }
}

// The key that triggers a hot key: its default, another one by its setting, none when
// it is off (or names a key that cannot serve).
std::optional<ScanCode> trigger(int setting, ScanCode byDefault) {
    if (setting < 0) {
        return byDefault;
    }
    return keyOfVirtualKey(setting);
}

}  // namespace

bool staysLocal(const ScanCode& key, const KeyboardRules& rules) {
    return !rules.windowsKey && (key == kLeftWindows || key == kRightWindows);
}

std::optional<std::vector<ScanCode>> hotKeyChord(const ScanCode& key, bool ctrl, bool alt,
                                                 const KeyboardRules& rules) {
    if (!alt) {
        return std::nullopt;
    }
    if (ctrl) {
        if (trigger(rules.hotKeyCtrlAltDel, {0x4F, true}) == key) {
            return std::vector{kDelete};
        }
        return std::nullopt;
    }
    struct HotKey {
        int setting;
        ScanCode byDefault;
        std::vector<ScanCode> chord;
    };
    const HotKey hotKeys[] = {
        {rules.hotKeyAltTab, {0x49, true}, {kTab}},
        {rules.hotKeyAltShiftTab, {0x51, true}, {kLeftShift, kTab}},
        {rules.hotKeyAltEsc, {0x52, true}, {kEsc}},
        {rules.hotKeyCtrlEsc, {0x47, true}, {kLeftCtrl, kEsc}},
    };
    for (const HotKey& hotKey : hotKeys) {
        if (trigger(hotKey.setting, hotKey.byDefault) == key) {
            return hotKey.chord;
        }
    }
    return std::nullopt;
}

}  // namespace zep::client::forms
