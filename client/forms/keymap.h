#pragma once
// Keys of the local keyboard as RDP scan codes (set 1, with the E0 prefix as the
// "extended" flag). The server applies its own keyboard layout to them, so a key is
// sent by its position, not by the character it makes here.

#include <cstdint>
#include <optional>
#include <vector>

namespace zep::client::forms {

struct ScanCode {
    std::uint16_t code = 0;
    bool extended = false;
    bool operator==(const ScanCode&) const = default;
};

// The scan code of an X11 key code (what QKeyEvent::nativeScanCode() gives under xcb
// and Wayland: the evdev code plus 8). nullopt for keys that have none.
std::optional<ScanCode> scanCodeForX11KeyCode(std::uint32_t nativeScanCode);

// The scan code of a Qt key (Qt::Key) that makes no text, for platforms that give no
// native key code: editing and movement keys, function keys, modifiers (the left one).
// nullopt for every other key.
std::optional<ScanCode> scanCodeForQtKey(int qtKey);

// How the session treats the local keyboard's system keys, from the control's
// keyboard settings (EnableWindowsKey and the hot keys; -1 is "not set": the default
// key). A seamless session sets all of them to 0: its windows stand among local ones,
// so the Windows key and the shortcuts stay with the local desktop.
struct KeyboardRules {
    bool windowsKey = true;  // the Windows (Super) keys go to the session
    int hotKeyCtrlAltDel = -1;
    int hotKeyAltEsc = -1;
    int hotKeyCtrlEsc = -1;
    int hotKeyAltTab = -1;
    int hotKeyAltShiftTab = -1;
};

// True for a key the session does not get: the Windows keys when windowsKey is off.
bool staysLocal(const ScanCode& key, const KeyboardRules& rules);

// The hot keys: with the modifiers held, a key that stands for a combination the local
// desktop keeps for itself. By default Ctrl+Alt+End sends Ctrl+Alt+Del, Alt+Page Up
// Alt+Tab, Alt+Page Down Alt+Shift+Tab, Alt+Insert Alt+Esc and Alt+Home Ctrl+Esc; a
// hot key set to 0 is off (the key goes as it is), another value names the key (a
// Windows virtual-key code: End, Home, Insert, Delete, Page Up or Page Down) that
// takes the default's place. The keys to press instead of `key`, in order (released
// in reverse); nullopt when `key` is no hot key.
std::optional<std::vector<ScanCode>> hotKeyChord(const ScanCode& key, bool ctrl, bool alt,
                                                 const KeyboardRules& rules);

}  // namespace zep::client::forms
