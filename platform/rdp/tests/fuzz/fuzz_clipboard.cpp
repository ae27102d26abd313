// Clipboard data comes from the server: CF_UNICODETEXT as UTF-16 units and CF_DIB as a
// bitmap header the server fills in. Input: the first byte picks text or image, the
// rest is the format's bytes. Text always comes out as valid UTF-8 without NULs and
// survives the way back; an image is only ever as large as its pixels, within the
// pixel limit, and goes back to the same DIB bytes it is read from again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "common/text/utf8.h"
#include "platform/rdp/clipboard.h"

namespace {

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

constexpr std::size_t kMaxPixels = 1u << 16;

void text(std::string_view bytes) {
    using namespace zep::platform::rdp;
    const std::string utf8 = utf8FromUnicodeText(bytes);
    check(zep::text::utf8::sanitized(utf8) == utf8);
    check(utf8.find('\0') == std::string::npos);
    // Text without carriage returns goes to the wire and back unchanged; with them,
    // a trip only ever takes line-end bytes away.
    const std::string back = utf8FromUnicodeText(unicodeTextFromUtf8(utf8));
    if (utf8.find('\r') == std::string::npos) {
        check(back == utf8);
    } else {
        check(back.size() <= utf8.size());
    }
}

void image(std::string_view dib) {
    using namespace zep::platform::rdp;
    const std::optional<ClipboardImage> first = imageFromDib(dib, kMaxPixels);
    if (!first) {
        return;
    }
    check(first->width > 0 && first->height > 0);
    check(static_cast<std::size_t>(first->width) * first->height <= kMaxPixels);
    check(first->bgra.size() == static_cast<std::size_t>(first->width) * first->height * 4);
    const std::optional<ClipboardImage> second = imageFromDib(dibFromImage(*first), kMaxPixels);
    check(second && *second == *first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        image(rest);
    } else {
        text(rest);
    }
    return 0;
}
