/*
 * Applies the local client ini to a launch record and gathers the client-only values into a
 * ClientSettings, and reads the [Ports] section into a list of port redirections. applyClientIni
 * first reads the logon timeout. It then passes each redirection switch of the record through
 * narrow, lowers the colour code and reads the client-only values. As its last step it forces
 * drive redirection for App_type_mode 5. applyOpenDocument also forces drive redirection and keeps
 * the document path for the first start request. portRedirects upper-cases each key, checks it
 * with isPortName and its value with isDevicePath, drops repeated names and stops at
 * kMaxPortRedirects.
 */
#include "common/session/overrides.h"

#include <algorithm>

namespace zep::session {

namespace {

constexpr char kClientSection[] = "ZepClient";
constexpr char kLocalSection[] = "Local Property";
constexpr char kFingerprintSection[] = "FingerPrints";

// The local switch replaces the profile's only where the profile allows it.
void narrow(const zep::ini::Ini& ini, const char* key, int32_t def, int32_t& value) {
    // A switch is replaced only when it equals 1, so a profile value of 0 or 2 survives whatever
    // the ini says; when the key is missing the switch becomes def.
    if (value == 1) {
        value = ini.readInt(kLocalSection, key, def);
    }
}

}  // namespace

ClientSettings applyClientIni(const zep::ini::Ini& ini, zep::profile::TZEPFile& record) {
    ClientSettings settings;
    // A missing key reads the default, and the check below also catches TimeOut=0 or a negative
    // value, both of which fall back to 30000 ms.
    settings.FLogonTimeout = ini.readInt(kClientSection, "TimeOut", kDefaultLogonTimeoutMs);
    if (settings.FLogonTimeout <= 0) {
        // A watchdog that never fires would leave a stalled session open for good.
        settings.FLogonTimeout = kDefaultLogonTimeoutMs;
    }
    narrow(ini, "MapUSB", 1, record.Redirect_usb);
    narrow(ini, "MapCOM", 1, record.Redirect_port);
    narrow(ini, "MapDisk", 1, record.Redirect_drive);
    // Sound and printer default to 0, so a profile that allows them has them switched off unless
    // the ini says MapSound=1 or MapPrinter=1.
    narrow(ini, "MapSound", 0, record.Redirect_audio);
    narrow(ini, "MapPrinter", 0, record.Redirect_printer);
    narrow(ini, "MapClipboard", 1, record.Redirect_clip);
    settings.UseServerIME = ini.readInt(kLocalSection, "UseServerIME", 0);
    settings.CodeConversion = ini.readInt(kLocalSection, "CodeConversion", 0);
    const int32_t color = ini.readInt(kLocalSection, "Color", 1);
    // The colour code can only go down: record.Color 3 with Color=1 becomes 1, Color=5 leaves 3,
    // and a missing key reads 1, which lowers any higher code to 1.
    if (color < record.Color) {
        record.Color = color;
    }
    settings.FingerprintUse = ini.readInt(kFingerprintSection, "USE", 0);
    // Runs after the narrowing, so for App_type_mode 5 a MapDisk=0 in the ini cannot switch drive
    // redirection off.
    if (record.App_type_mode == 5) {
        record.Redirect_drive = 1;
    }
    return settings;
}

void applyOpenDocument(std::string_view tsclientDocument, zep::profile::TZEPFile& record,
                       ClientSettings& settings) {
    // Set whatever the profile or applyClientIni left in the field.
    record.Redirect_drive = 1;
    settings.OpenDocument = std::string(tsclientDocument);
}

namespace {

// Expects an already upper-cased name; the digits after the prefix must be one to three decimals
// with no leading zero, so COM10 passes, COM0 and COM010 fail, COM257 fails the bound and COM1000
// fails the length check.
bool isPortName(const std::string& name) {
    const auto number = [&name](size_t from, int most) {
        if (name.size() <= from || name.size() > from + 3 || name[from] == '0') {
            return false;
        }
        int value = 0;
        for (size_t i = from; i < name.size(); ++i) {
            if (name[i] < '0' || name[i] > '9') {
                return false;
            }
            value = value * 10 + (name[i] - '0');
        }
        return value <= most;
    };
    return (name.starts_with("COM") && number(3, 256)) || (name.starts_with("LPT") && number(3, 9));
}

bool isDevicePath(std::string_view path) {
    // Rejects anything outside /dev/, the bare "/dev/" and a trailing slash before the step checks
    // run.
    if (!path.starts_with("/dev/") || path.size() == 5 || path.back() == '/') {
        return false;
    }
    // Starts at 1 to skip the leading slash; each pass takes the text up to the next slash or the
    // end, so "/dev//ttyS0" yields an empty step and "/dev/../etc" a ".." step, and both fail.
    size_t start = 1;
    while (start < path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string_view step = path.substr(start, end - start);
        if (step.empty() || step == "." || step == "..") {
            return false;
        }
        start = end + 1;
    }
    // A string_view can hold a NUL byte, which would cut the path short wherever it is later used
    // as a C string.
    return path.find('\0') == std::string_view::npos;
}

}  // namespace

std::vector<PortRedirect> portRedirects(const zep::ini::Ini& clientIni) {
    std::vector<PortRedirect> ports;
    for (const std::string& key : clientIni.keys("Ports")) {
        // Only accepted lines count toward the cap, so invalid lines never end the loop early.
        if (ports.size() >= kMaxPortRedirects) {
            break;
        }
        std::string name = key;
        // ASCII-only upper-casing: com1 and Com1 both become COM1 and so collide in the duplicate
        // check below.
        for (char& c : name) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        // A key without a value reads as empty and fails isDevicePath.
        const std::string device = clientIni.readString("Ports", key, "");
        if (!isPortName(name) || !isDevicePath(device)) {
            continue;
        }
        // The first accepted line of a name wins; later lines with the same name are dropped even
        // when their device differs.
        const bool seen = std::any_of(ports.begin(), ports.end(),
                                      [&name](const PortRedirect& p) { return p.name == name; });
        if (!seen) {
            ports.push_back({name, device});
        }
    }
    return ports;
}

}  // namespace zep::session
