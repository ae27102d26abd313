#pragma once
// The session's clipboard as the control exchanges it with the desktop: plain text and
// one image. On the wire (the remote-desktop clipboard channel) text travels as
// CF_UNICODETEXT (UTF-16LE, CR LF line ends, ending NUL) and images as CF_DIB (a
// BITMAPINFOHEADER and the pixels); the conversions are here so that the UI side deals
// in UTF-8 and 32-bit pixels only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zep::platform::rdp {

// 32 bits per pixel, byte order B, G, R, A (QImage::Format_ARGB32 on little-endian
// machines), top-down rows without padding.
struct ClipboardImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;
    bool operator==(const ClipboardImage&) const = default;
};

struct ClipboardContent {
    std::optional<std::string> text;  // UTF-8, LF line ends
    std::optional<ClipboardImage> image;
    bool empty() const { return !text && !image; }
    bool operator==(const ClipboardContent&) const = default;
};

// Clipboard formats of the remote-desktop clipboard that the control exchanges.
inline constexpr std::uint32_t kFormatUnicodeText = 13;  // CF_UNICODETEXT
inline constexpr std::uint32_t kFormatDib = 8;           // CF_DIB

// UTF-8 text (LF or CR LF line ends) to CF_UNICODETEXT bytes. Malformed UTF-8 bytes
// become U+FFFD.
std::string unicodeTextFromUtf8(std::string_view utf8);
// CF_UNICODETEXT bytes to UTF-8 with LF line ends, up to the first NUL; unpaired
// surrogates become U+FFFD.
std::string utf8FromUnicodeText(std::string_view bytes);

// An image to CF_DIB (32 bpp, BI_RGB, bottom-up rows).
std::string dibFromImage(const ClipboardImage& image);
// CF_DIB (24 or 32 bpp, BI_RGB or BI_BITFIELDS, either row order) to an image; nothing
// for other layouts, truncated data or more than maxPixels pixels.
std::optional<ClipboardImage> imageFromDib(std::string_view dib, std::size_t maxPixels = 64u << 20);

}  // namespace zep::platform::rdp
