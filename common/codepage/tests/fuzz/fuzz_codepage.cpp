// Peer bytes in every code page, and what comes back: decoding must give valid UTF-8
// that encodes again, and a cut never grows the text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/codepage/codepage.h"
#include "common/codepage/conversion.h"

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace cp = zep::codepage;
    if (size < 2) {
        return 0;
    }
    const int codePages[] = {cp::kGbk, cp::kBig5, cp::kShiftJis, cp::kWestern, cp::kUtf8};
    const int codePage = codePages[data[0] % 5];
    const size_t width = data[1];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

    const std::string text = cp::decode(bytes, codePage);
    check(cp::sanitizeUtf8(text) == text);
    const std::string encoded = cp::encode(text, codePage);
    const std::string cut = cp::cutToWidth(text, width, codePage);
    check(cut.size() <= text.size() && text.compare(0, cut.size(), cut) == 0);
    check(cp::encode(cut, codePage).size() <= width);

    const std::string title = cp::decodeTitle(bytes, data[0] % 4, codePage);
    check(cp::sanitizeUtf8(title) == title);
    cp::encodeImeText(bytes, data[0] % 4, codePage);
    return 0;
}
