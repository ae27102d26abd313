// The simulated desktop's text: drawn with a real font, so Chinese titles show their
// characters rather than boxes, and window titles and typed text land on the screen.

#include "sim/rdpserver/framebuffer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zep::sim::rdp {
namespace {

constexpr std::uint32_t kGround = 0x102030;
constexpr std::uint32_t kInk = 0xFFFFFF;

// The pixels of one piece of text drawn alone on a plain ground.
std::vector<std::uint32_t> drawn(const std::string& text, int* width = nullptr) {
    Framebuffer fb(64, 40);
    fb.fill(Rect{0, 0, 64, 40}, kGround);
    const int w = fb.drawText(4, 4, text, kInk, 24);
    if (width) {
        *width = w;
    }
    return std::vector<std::uint32_t>(fb.row(0), fb.row(0) + 64 * 40);
}

int inkOf(const std::vector<std::uint32_t>& pixels) {
    int count = 0;
    for (const std::uint32_t p : pixels) {
        count += p != kGround;
    }
    return count;
}

TEST(SimText, EveryCharacterHasItsOwnShape) {
    // A font without these characters draws one and the same box for each of them.
    const std::vector<std::string> characters{"记", "事", "本", "繁", "體", "A", "g"};
    std::vector<std::vector<std::uint32_t>> shapes;
    for (const std::string& c : characters) {
        int width = 0;
        shapes.push_back(drawn(c, &width));
        EXPECT_GT(inkOf(shapes.back()), 20) << c;
        EXPECT_GT(width, 0) << c;
        // Anti-aliased: edges blend into the ground.
        bool blended = false;
        for (const std::uint32_t p : shapes.back()) {
            blended = blended || (p != kGround && p != kInk);
        }
        EXPECT_TRUE(blended) << c;
    }
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        for (std::size_t j = i + 1; j < shapes.size(); ++j) {
            EXPECT_NE(shapes[i], shapes[j]) << characters[i] << " " << characters[j];
        }
    }
    // A character the font lacks still leaves a mark, and a broken UTF-8 byte does not
    // stop the text after it.
    EXPECT_NE(drawn("\xFF"
                    "A"),
              drawn("A"));
    EXPECT_GT(inkOf(drawn("\xE8\xAE")), 0);
}

TEST(SimText, WidthsMatchWhatIsDrawnAndTextClipsToTheScreen) {
    Framebuffer fb(200, 30);
    const std::string title = "记事本 Notepad";
    EXPECT_EQ(fb.drawText(0, 0, title, kInk, 16), fb.textWidth(title, 16));
    EXPECT_GT(fb.textWidth("记事本", 16), fb.textWidth("记事", 16));
    EXPECT_EQ(fb.textWidth("", 16), 0);
    // A text far longer than the screen stops at its edge.
    std::string endless;
    for (int i = 0; i < 100000; ++i) {
        endless += "记";
    }
    const int drawnWidth = fb.drawText(0, 0, endless, kInk, 16);
    EXPECT_GE(drawnWidth, 200);
    EXPECT_LE(drawnWidth, 200 + fb.textWidth("记", 16));
    // Far off every edge: nothing drawn, nothing written outside the pixels.
    for (const auto& [x, y] : {std::pair{-500, 0}, {0, -500}, {90, 25}, {5000, 5000}}) {
        fb.drawText(x, y, "记事本记事本记事本", kInk, 32);
    }
}

TEST(SimDesktop, WindowTitleAndTypedTextShow) {
    Desktop desktop(640, 480, "Zep");
    desktop.paintAll();
    const Rect frame = desktop.showApp("记事本", "");
    const auto inkIn = [&](const Rect& area, std::uint32_t ground) {
        int count = 0;
        for (int y = area.top; y < area.top + area.height; ++y) {
            for (int x = area.left; x < area.left + area.width; ++x) {
                count += desktop.framebuffer().pixel(x, y) != ground;
            }
        }
        return count;
    };
    const Rect title{frame.left + 4, frame.top + 1, frame.width - 8, 24};
    const Rect echo{frame.left + 4, frame.top + 30, frame.width - 8, frame.height - 34};
    EXPECT_GT(inkIn(title, 0x2B579A), 40);
    EXPECT_EQ(inkIn(echo, 0xF0F0F0), 0);
    desktop.type('x');
    EXPECT_GT(inkIn(echo, 0xF0F0F0), 10);
    desktop.backspace();
    EXPECT_EQ(inkIn(echo, 0xF0F0F0), 0);
    // Text longer than a line wraps instead of running past the window's edge.
    for (int i = 0; i < 200; ++i) {
        desktop.type('W');
    }
    const Rect beyond{frame.left + frame.width, frame.top, 40, frame.height};
    EXPECT_EQ(inkIn(beyond, 0x1F4E79), 0);
    EXPECT_GT(inkIn(Rect{echo.left, echo.top + 30, echo.width, 22}, 0xF0F0F0), 10);
}

// The framebuffer as a PNG file (8-bit RGB, one zlib stream).
void savePng(const Framebuffer& fb, const std::filesystem::path& file) {
    std::string raw;
    for (int y = 0; y < fb.height(); ++y) {
        raw += '\0';  // no row filter
        for (int x = 0; x < fb.width(); ++x) {
            const std::uint32_t p = fb.pixel(x, y);
            raw += static_cast<char>(p >> 16);
            raw += static_cast<char>(p >> 8);
            raw += static_cast<char>(p);
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                       reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size())),
              Z_OK);
    packed.resize(packedSize);
    const auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    std::string png = "\x89PNG\r\n\x1a\n";
    const auto chunk = [&](const char* type, const std::string& data) {
        const std::string body = type + data;
        png += be32(static_cast<std::uint32_t>(data.size())) + body +
               be32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                     static_cast<uInt>(body.size()))));
    };
    chunk("IHDR", be32(static_cast<std::uint32_t>(fb.width())) +
                      be32(static_cast<std::uint32_t>(fb.height())) +
                      std::string("\x08\x02\0\0\0", 5));
    chunk("IDAT", packed);
    chunk("IEND", "");
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << png;
}

TEST(SimDesktop, DemoScreenshot) {
    Desktop desktop(800, 600, "ZEP FARMSIM  SESSION 1");
    desktop.paintAll();
    desktop.showApp("记事本", "");
    desktop.showApp("電子表格 - 報表.xls", "報表.xls");
    for (const char c : std::string("Hello, Zep! 0123456789 the quick brown fox")) {
        desktop.type(c);
    }
    const std::filesystem::path file =
        std::filesystem::path(ZEP_SCREENSHOT_DIR) / "sim-demo-desktop.png";
    savePng(desktop.framebuffer(), file);
    EXPECT_GT(std::filesystem::file_size(file), 1000u);
}

}  // namespace
}  // namespace zep::sim::rdp
