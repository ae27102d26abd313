#include "platform/rdp/clipboard.h"

#include <algorithm>
#include <cstring>

namespace zep::platform::rdp {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void putUnit(std::string& out, char16_t unit) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
}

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
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += length;
    return c;
}

std::uint32_t u32(std::string_view s, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) {
        v = (v << 8) | static_cast<unsigned char>(s[at + k]);
    }
    return v;
}

std::uint16_t u16(std::string_view s, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                      (static_cast<unsigned char>(s[at + 1]) << 8));
}

void put32(std::string& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) {
        out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
    }
}

void put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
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
        if (c == '\n') {
            putUnit(out, u'\r');
            putUnit(out, u'\n');
        } else if (c >= 0x10000) {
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
    std::string out;
    const std::size_t units = bytes.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t u = u16(bytes, i * 2);
        if (u == 0) {
            break;
        }
        if (u == u'\r' && i + 1 < units && u16(bytes, (i + 1) * 2) == u'\n') {
            continue;
        }
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char16_t low = u16(bytes, (i + 1) * 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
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
    std::string out;
    const std::size_t row = static_cast<std::size_t>(image.width) * 4;
    if (image.width <= 0 || image.height <= 0 || image.bgra.size() < row * image.height) {
        return out;
    }
    out.reserve(40 + row * image.height);
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(image.width));
    put32(out, static_cast<std::uint32_t>(image.height));  // positive: bottom-up
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);  // BI_RGB
    put32(out, static_cast<std::uint32_t>(row * image.height));
    put32(out, 2835);  // 72 dpi
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
    for (int y = image.height - 1; y >= 0; --y) {
        out.append(reinterpret_cast<const char*>(image.bgra.data()) + row * y, row);
    }
    return out;
}

std::optional<ClipboardImage> imageFromDib(std::string_view dib, std::size_t maxPixels) {
    if (dib.size() < 40) {
        return std::nullopt;
    }
    const std::uint32_t headerSize = u32(dib, 0);
    const auto width = static_cast<std::int32_t>(u32(dib, 4));
    const auto height = static_cast<std::int32_t>(u32(dib, 8));
    const std::uint16_t bits = u16(dib, 14);
    const std::uint32_t compression = u32(dib, 16);
    if (headerSize < 40 || headerSize > dib.size() || width <= 0 || height == 0 ||
        height == INT32_MIN || (bits != 24 && bits != 32)) {
        return std::nullopt;
    }
    std::size_t offset = headerSize;
    if (compression == 3) {  // BI_BITFIELDS: only the usual masks
        std::size_t masks = headerSize;
        if (headerSize == 40) {
            offset += 12;
        } else {
            masks = 40;
        }
        if (bits != 32 || dib.size() < masks + 12 || u32(dib, masks) != 0x00FF0000u ||
            u32(dib, masks + 4) != 0x0000FF00u || u32(dib, masks + 8) != 0x000000FFu) {
            return std::nullopt;
        }
    } else if (compression != 0) {
        return std::nullopt;
    }
    const bool bottomUp = height > 0;
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t h =
        static_cast<std::size_t>(bottomUp ? height : -static_cast<std::int64_t>(height));
    if (w > maxPixels || h > maxPixels / w) {
        return std::nullopt;
    }
    const std::size_t stride = ((w * bits + 31) / 32) * 4;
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
