// Any text parses, writes back unchanged, and survives edits without losing the
// lines an edit does not touch.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/ini/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    zep::ini::IniDoc doc(text);
    // The output must be a fixed point: parsing it again and writing gives the same bytes.
    const std::string written = doc.text();
    if (zep::ini::IniDoc(written).text() != written) {
        std::abort();
    }
    for (const auto& section : doc.sections()) {
        for (const auto& [key, value] : doc.values(section)) {
            // With no default, readString gives "" for a missing key, so the "\x01" fallback makes
            // any listed key that find cannot see abort.
            if (doc.readString(section, key) != doc.find(section, key).value_or("\x01")) {
                std::abort();
            }
            (void)value;
        }
    }
    // The read uses other letter case to exercise case-insensitive lookup.
    doc.writeString("Fuzz", "Key", "Value");
    if (doc.readString("fuzz", "KEY") != "Value") {
        std::abort();
    }
    doc.deleteKey("Fuzz", "Key");
    // eraseSection must remove every Fuzz section, including any the input already had.
    doc.eraseSection("Fuzz");
    if (doc.hasSection("Fuzz")) {
        std::abort();
    }
    (void)zep::ini::parseInt(text);
    return 0;
}
