#include "common/session/overrides.h"

namespace zep::session {

namespace {

constexpr char kClientSection[] = "ZepClient";
constexpr char kLocalSection[] = "Local Property";
constexpr char kFingerprintSection[] = "FingerPrints";

// The local switch replaces the profile's only where the profile allows it.
void narrow(const zep::ini::Ini& ini, const char* key, int32_t def, int32_t& value) {
    if (value == 1) {
        value = ini.readInt(kLocalSection, key, def);
    }
}

}  // namespace

ClientSettings applyClientIni(const zep::ini::Ini& ini, zep::profile::TZEPFile& record) {
    ClientSettings settings;
    settings.FLogonTimeout = ini.readInt(kClientSection, "TimeOut", kDefaultLogonTimeoutMs);
    if (settings.FLogonTimeout <= 0) {
        // A watchdog that never fires would leave a stalled session open for good.
        settings.FLogonTimeout = kDefaultLogonTimeoutMs;
    }
    narrow(ini, "MapUSB", 1, record.Redirect_usb);
    narrow(ini, "MapCOM", 1, record.Redirect_port);
    narrow(ini, "MapDisk", 1, record.Redirect_drive);
    narrow(ini, "MapSound", 0, record.Redirect_audio);
    narrow(ini, "MapPrinter", 0, record.Redirect_printer);
    narrow(ini, "MapClipboard", 1, record.Redirect_clip);
    settings.UseServerIME = ini.readInt(kLocalSection, "UseServerIME", 0);
    settings.CodeConversion = ini.readInt(kLocalSection, "CodeConversion", 0);
    const int32_t color = ini.readInt(kLocalSection, "Color", 1);
    if (color < record.Color) {
        record.Color = color;
    }
    settings.FingerprintUse = ini.readInt(kFingerprintSection, "USE", 0);
    if (record.App_type_mode == 5) {
        record.Redirect_drive = 1;
    }
    return settings;
}

void applyOpenDocument(std::string_view tsclientDocument, zep::profile::TZEPFile& record,
                       ClientSettings& settings) {
    record.Redirect_drive = 1;
    settings.OpenDocument = std::string(tsclientDocument);
}

}  // namespace zep::session
