/*
 * Converts clipboard content between the control's forms and the wire formats: UTF-8 text to and
 * from CF_UNICODETEXT bytes, and ClipboardImage to and from CF_DIB. nextCodePoint() and putUtf8()
 * decode and encode UTF-8, while putUnit() writes UTF-16 units two bytes each. RecordReader and
 * RecordWriter read and write the DIB header fields and raw rows. The functions keep no state; bad
 * text is replaced and a bad image is refused.
 */
#include "platform/rdp/clipboard.h"

#include <algorithm>
#include <cstring>

#include "common/bytes/record.h"

namespace zep::platform::rdp {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Low byte first: 'A' (0x0041) becomes 41 00.
void putUnit(std::string& out, char16_t unit) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
}

// Example: U+00E9 falls in the two-byte range and becomes C3 A9.
void putUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The next code point of UTF-8 text; malformed bytes give U+FFFD one at a time.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int length = 0;
    char32_t c = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2;
        c = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3;
        c = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4;
        c = b0 & 0x07;
        min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    if (i + length > s.size()) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // Overlong forms (below min), values past U+10FFFF and surrogate code points are refused. Each
    // failure advances one byte only, so E2 28 A1 decodes to U+FFFD, '(', U+FFFD.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += length;
    return c;
}

}  // namespace

std::string unicodeTextFromUtf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() * 2 + 2);
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t c = nextCodePoint(utf8, i);
        if (c == '\r' && i < utf8.size() && utf8[i] == '\n') {
            continue;  // the LF that follows writes the CR LF
        }
        // A lone LF becomes CR LF and a lone CR is kept, so both LF and CR LF input end as CR LF.
        if (c == '\n') {
            putUnit(out, u'\r');
            putUnit(out, u'\n');
        } else if (c >= 0x10000) {
            // Example: U+1F600 gives v = 0xF600, written as the pair D83D DE00.
            const char32_t v = c - 0x10000;
            putUnit(out, static_cast<char16_t>(0xD800 + (v >> 10)));
            putUnit(out, static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            putUnit(out, static_cast<char16_t>(c));
        }
    }
    putUnit(out, 0);
    return out;
}

std::string utf8FromUnicodeText(std::string_view bytes) {
    // The units up to the terminating zero (or the last whole unit).
    std::u16string text;
    bytes::RecordReader in(bytes);
    // A trailing odd byte is ignored; the text ends at the first zero unit or at the end of the
    // data.
    while (in.remaining() >= 2) {
        const char16_t unit = in.u16();
        if (unit == 0) {
            break;
        }
        text.push_back(unit);
    }
    std::string out;
    const std::size_t units = text.size();
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t u = text[i];
        // A CR directly before LF is dropped, so CR LF becomes LF; a lone CR stays.
        if (u == u'\r' && i + 1 < units && text[i + 1] == u'\n') {
            continue;
        }
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char16_t low = text[i + 1];
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
                putUtf8(out,
                        0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        putUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : static_cast<char32_t>(u));
    }
    return out;
}

std::string dibFromImage(const ClipboardImage& image) {
    const std::size_t row = static_cast<std::size_t>(image.width) * 4;
    // Zero or negative sizes, or fewer pixel bytes than width × height × 4, give an empty string;
    // bytes beyond that are ignored.
    if (image.width <= 0 || image.height <= 0 || image.bgra.size() < row * image.height) {
        return std::string();
    }
    bytes::RecordWriter out;
    out.u32(40);
    out.i32(image.width);
    out.i32(image.height);  // positive: bottom-up
    out.u16(1);
    out.u16(32);
    out.u32(0);  // BI_RGB
    out.u32(static_cast<std::uint32_t>(row * image.height));
    out.u32(2835);  // 72 dpi
    out.u32(2835);
    out.u32(0);
    out.u32(0);
    // Rows go out last row first for the bottom-up layout: with height 3 the source rows are 2, 1,
    // 0.
    for (int y = image.height - 1; y >= 0; --y) {
        out.bytes(
            std::string_view(reinterpret_cast<const char*>(image.bgra.data()) + row * y, row));
    }
    return out.take();
}

std::optional<ClipboardImage> imageFromDib(std::string_view dib, std::size_t maxPixels) {
    if (dib.size() < 40) {
        return std::nullopt;
    }
    bytes::RecordReader header(dib);
    const std::uint32_t headerSize = header.u32();
    const std::int32_t width = header.i32();
    const std::int32_t height = header.i32();
    header.skip(2);  // planes
    const std::uint16_t bits = header.u16();
    const std::uint32_t compression = header.u32();
    // A negative height means top-down rows; INT32_MIN has no positive counterpart in int32 and is
    // refused.
    if (!header.ok() || headerSize < 40 || headerSize > dib.size() || width <= 0 || height == 0 ||
        height == INT32_MIN || (bits != 24 && bits != 32)) {
        return std::nullopt;
    }
    std::size_t offset = headerSize;
    if (compression == 3) {  // BI_BITFIELDS: only the usual masks
        std::size_t masks = headerSize;
        // With a 40-byte header the three masks follow it, so the pixels start 12 bytes later;
        // with a larger header the masks sit inside it at byte 40.
        if (headerSize == 40) {
            offset += 12;
        } else {
            masks = 40;
        }
        bytes::RecordReader maskReader(dib);
        maskReader.skip(masks);
        const std::uint32_t red = maskReader.u32();
        const std::uint32_t green = maskReader.u32();
        const std::uint32_t blue = maskReader.u32();
        if (bits != 32 || !maskReader.ok() || red != 0x00FF0000u || green != 0x0000FF00u ||
            blue != 0x000000FFu) {
            return std::nullopt;
        }
    } else if (compression != 0) {
        return std::nullopt;
    }
    const bool bottomUp = height > 0;
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t h =
        static_cast<std::size_t>(bottomUp ? height : -static_cast<std::int64_t>(height));
    // Compares by division so width × height never overflows: width 70000 with the default limit
    // allows at most 958 rows.
    if (w > maxPixels || h > maxPixels / w) {
        return std::nullopt;
    }
    // Rows are padded to four bytes: width 3 at 24 bits gives (72 + 31) / 32 × 4 = 12 bytes.
    const std::size_t stride = ((w * bits + 31) / 32) * 4;
    // Division again avoids multiplying stride by h.
    if (offset > dib.size() || (dib.size() - offset) / stride < h) {
        return std::nullopt;
    }
    ClipboardImage image;
    image.width = width;
    image.height = static_cast<int>(h);
    image.bgra.resize(w * h * 4);
    bool anyAlpha = false;
    for (std::size_t y = 0; y < h; ++y) {
        const std::size_t source = offset + (bottomUp ? h - 1 - y : y) * stride;
        std::uint8_t* dst = image.bgra.data() + y * w * 4;
        for (std::size_t x = 0; x < w; ++x) {
            const char* p = dib.data() + source + x * (bits / 8);
            dst[x * 4] = static_cast<std::uint8_t>(p[0]);
            dst[x * 4 + 1] = static_cast<std::uint8_t>(p[1]);
            dst[x * 4 + 2] = static_cast<std::uint8_t>(p[2]);
            // 24-bit pixels have no alpha byte and become opaque.
            dst[x * 4 + 3] = bits == 32 ? static_cast<std::uint8_t>(p[3]) : 0xFF;
            anyAlpha = anyAlpha || dst[x * 4 + 3] != 0;
        }
    }
    if (!anyAlpha) {
        // 32-bit BI_RGB leaves the fourth byte unused (zero): the image is opaque.
        for (std::size_t i = 3; i < image.bgra.size(); i += 4) {
            image.bgra[i] = 0xFF;
        }
    }
    return image;
}

}  // namespace zep::platform::rdp
