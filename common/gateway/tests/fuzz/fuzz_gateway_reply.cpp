// Any gateway reply reads into a result and a catalogue without failing, and every
// record stays within its widths.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/gateway/gateway.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const zep::ini::IniDoc reply(std::string(reinterpret_cast<const char*>(data), size));
    (void)zep::gateway::readResult(reply, 936);
    for (const int languageCharset : {2052, 1028}) {
        for (const auto& record : zep::gateway::readCatalogue(reply, languageCharset, 936)) {
            if (record.URL.size() > 2048 * 3 || record.ID.size() > 255 * 3) {
                std::abort();
            }
        }
    }
    return 0;
}
