// Splitting never fails, and joining the items then splitting again gives them back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/ini/commalist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto items = zep::ini::splitCommaList(text);
    if (zep::ini::splitCommaList(zep::ini::joinCommaList(items)) != items) {
        std::abort();
    }
    return 0;
}
