/*
 * Tests the clipboard conversions in both directions. Text goes between UTF-8 and the server's
 * little-endian UTF-16, which uses CR LF line ends and a NUL ending. Images go between
 * ClipboardImage's BGRA pixels and DIB bytes, covering the DIB layouts that are read and the
 * inputs that are refused.
 */
#include "platform/rdp/clipboard.h"

#include <gtest/gtest.h>

#include <string>

namespace zep::platform::rdp {
namespace {

// Little-endian UTF-16 bytes, low byte first: u"ab" gives 'a', 0, 'b', 0.
std::string utf16(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

TEST(ClipboardTextTest, ConvertsBothWaysWithLineEndsAndSurrogates) {
    struct Case {
        std::string utf8;
        std::u16string wire;  // without the ending NUL
        std::string back;     // what comes back
    };
    // Each case goes to the wire and back. A lone LF becomes CR LF and an existing CR LF is not
    // doubled; both come back as LF. Invalid or cut UTF-8 becomes U+FFFD on the wire, one per bad
    // byte.
    const Case cases[] = {
        {"", u"", ""},
        {"abc", u"abc", "abc"},
        {"a\nb", u"a\r\nb", "a\nb"},
        {"a\r\nb", u"a\r\nb", "a\nb"},
        {"中文", u"中文", "中文"},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},  // U+1F600
        {"bad\xFFx", u"bad\xFFFDx", "bad\xEF\xBF\xBDx"},
        {"\xE4\xB8", u"\xFFFD\xFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // cut sequence
        {"\xC0\x80", u"\xFFFD\xFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong NUL
    };
    for (const Case& c : cases) {
        const std::string wire = unicodeTextFromUtf8(c.utf8);
        // The wire form always ends in a two-byte NUL, even for empty text.
        EXPECT_EQ(wire, utf16(c.wire) + std::string(2, '\0')) << c.utf8;
        EXPECT_EQ(utf8FromUnicodeText(wire), c.back) << c.utf8;
    }
}

TEST(ClipboardTextTest, ReadsServerTextDefensively) {
    // Up to the first NUL; an odd trailing byte and lone surrogates do no harm.
    EXPECT_EQ(utf8FromUnicodeText(utf16(u"ab") + std::string(2, '\0') + utf16(u"cd")), "ab");
    // The odd trailing byte cannot form a UTF-16 unit and is ignored.
    EXPECT_EQ(utf8FromUnicodeText(utf16(u"ab") + "x"), "ab");
    // A low surrogate with no high one before it, and a high one at the very end, each become
    // U+FFFD.
    EXPECT_EQ(utf8FromUnicodeText(utf16(u"\xDC00z\xD800")), "\xEF\xBF\xBDz\xEF\xBF\xBD");
    // A CR not followed by LF is kept as it is.
    EXPECT_EQ(utf8FromUnicodeText(utf16(u"a\rb")), "a\rb");
}

// A 3 by 2 image whose pixel i has blue i; only the first pixel is partly transparent, so the
// round trip must keep alpha.
ClipboardImage sample() {
    ClipboardImage image;
    image.width = 3;
    image.height = 2;
    for (int i = 0; i < 6; ++i) {
        image.bgra.insert(image.bgra.end(), {static_cast<std::uint8_t>(i), 0x10, 0x20,
                                             static_cast<std::uint8_t>(i == 0 ? 0x80 : 0xFF)});
    }
    return image;
}

TEST(ClipboardImageTest, DibRoundTripKeepsPixelsAndRowOrder) {
    const ClipboardImage image = sample();
    const std::string dib = dibFromImage(image);
    // A 40-byte header and no padding: 3 pixels of 4 bytes make 12-byte rows, already a multiple
    // of four.
    ASSERT_EQ(dib.size(), 40u + 6 * 4);
    // Bottom-up: the first stored row is the image's last.
    EXPECT_EQ(static_cast<unsigned char>(dib[40]), 3);
    EXPECT_EQ(imageFromDib(dib), image);
}

// A DIB header for imageFromDib's tests.
std::string header(int width, int height, int bits, int compression) {
    // Little-endian fields at the BITMAPINFOHEADER offsets: size 40, width, height, one plane,
    // bits per pixel, compression; the rest stays zero.
    std::string h(40, '\0');
    auto put = [&](std::size_t at, std::uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) {
            h[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
        }
    };
    put(0, 40, 4);
    put(4, static_cast<std::uint32_t>(width), 4);
    // A negative height, as in header(1, -2, ...), is stored as its two's complement and marks
    // top-down rows.
    put(8, static_cast<std::uint32_t>(height), 4);
    put(12, 1, 2);
    put(14, static_cast<std::uint32_t>(bits), 2);
    put(16, static_cast<std::uint32_t>(compression), 4);
    return h;
}

TEST(ClipboardImageTest, ReadsTheLayoutsWindowsPuts) {
    // 24 bpp, top-down, rows padded to four bytes, opaque.
    std::string dib = header(1, -2, 24, 0) + std::string("\x01\x02\x03\x00", 4) +
                      std::string("\x04\x05\x06\x00", 4);
    // Each 1-pixel row is 3 bytes plus one byte of padding; the padding is dropped and alpha set
    // to 255.
    auto image = imageFromDib(dib);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->bgra, (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));

    // 32 bpp BI_RGB with the fourth byte unused: opaque.
    dib = header(1, 1, 32, 0) + std::string("\x07\x08\x09\x00", 4);
    image = imageFromDib(dib);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->bgra, (std::vector<std::uint8_t>{7, 8, 9, 255}));

    // BI_BITFIELDS with the usual masks after the header.
    dib = header(1, 1, 32, 3) +
          std::string("\x00\x00\xFF\x00\x00\xFF\x00\x00\xFF\x00\x00\x00", 12) +
          std::string("\x07\x08\x09\x40", 4);
    image = imageFromDib(dib);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->bgra, (std::vector<std::uint8_t>{7, 8, 9, 0x40}));
}

TEST(ClipboardImageTest, RefusesWhatItCannotReadSafely) {
    const std::string pixel("\x01\x02\x03\x04", 4);
    EXPECT_FALSE(imageFromDib(""));
    EXPECT_FALSE(imageFromDib(header(1, 1, 32, 0)));          // no pixels
    EXPECT_FALSE(imageFromDib(header(2, 1, 32, 0) + pixel));  // short row
    EXPECT_FALSE(imageFromDib(header(1, 1, 8, 0) + pixel));   // palette image
    EXPECT_FALSE(imageFromDib(header(1, 1, 32, 1) + pixel));  // RLE
    EXPECT_FALSE(imageFromDib(header(0, 1, 32, 0) + pixel));  // no width
    // Masks other than those accepted in the previous test are refused.
    EXPECT_FALSE(imageFromDib(header(1, 1, 32, 3) + std::string(12, '\x11') + pixel));
    // Huge announced sizes: refused before anything is allocated.
    EXPECT_FALSE(imageFromDib(header(0x7FFFFFFF, 0x7FFFFFFF, 32, 0) + pixel));
    // 100 by 100 is 10000 pixels in 40000 bytes: a limit one pixel short refuses it, the exact
    // limit accepts it.
    EXPECT_FALSE(imageFromDib(header(100, 100, 32, 0) + std::string(40000, '\0'), 9999));
    EXPECT_TRUE(imageFromDib(header(100, 100, 32, 0) + std::string(40000, '\0'), 10000));
}

}  // namespace
}  // namespace zep::platform::rdp
