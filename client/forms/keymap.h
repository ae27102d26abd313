#pragma once
// Keys of the local keyboard as RDP scan codes (set 1, with the E0 prefix as the
// "extended" flag). The server applies its own keyboard layout to them, so a key is
// sent by its position, not by the character it makes here.

#include <cstdint>
#include <optional>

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

}  // namespace zep::client::forms
