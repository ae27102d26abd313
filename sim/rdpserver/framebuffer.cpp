/*
 * Implements the session screen's drawing: a Framebuffer that fills and outlines clipped
 * rectangles and renders UTF-8 text through its own FreeType face, and a Desktop that paints a
 * background, a banner and stacked demo windows on top of it. Text is decoded to code points, each
 * glyph is loaded at the requested pixel size, and its coverage bitmap is blended into the
 * 0x00RRGGBB pixels; without a face, hollow boxes stand in for glyphs. Desktop changes such as
 * showing an application, typing or backspace repaint only the newest window and return its frame,
 * so the caller can send just that area.
 */
#include "sim/rdpserver/framebuffer.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace zep::sim::rdp {

// One FreeType library and face per framebuffer: FreeType objects are not shared
// between threads, and each session's desktop is drawn by its own thread.
struct Framebuffer::Font {
    // Both stay null when FreeType fails to start, and face stays null when no file opens; setSize
    // then refuses and drawing falls back to boxes.
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int size = 0;  // the pixel size set last

    Font() {
        // A failed initialisation leaves library null so the destructor does not release it, and
        // face stays null, which makes every later setSize fail.
        if (FT_Init_FreeType(&library) != 0) {
            library = nullptr;
            return;
        }
        std::vector<std::string> files;
        // A non-empty ZEP_SIM_FONT is tried before the built-in list; an empty value counts as
        // unset.
        if (const char* chosen = std::getenv("ZEP_SIM_FONT"); chosen && *chosen) {
            files.emplace_back(chosen);
        }
        for (const char* file : {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
                                 "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
                                 "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}) {
            files.emplace_back(file);
        }
        // Only face index 0 of each file is opened; the first file that opens wins and the rest
        // are not tried.
        for (const std::string& file : files) {
            if (FT_New_Face(library, file.c_str(), 0, &face) == 0) {
                return;
            }
            // Reset after each failure so that face is non-null only for a file that actually
            // opened.
            face = nullptr;
        }
    }
    // The face is released before the library that owns it.
    ~Font() {
        if (face) {
            FT_Done_Face(face);
        }
        if (library) {
            FT_Done_FreeType(library);
        }
    }
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Returns false when there is no face or FreeType rejects the size, leaving size at its old
    // value; FT_Set_Pixel_Sizes is called only when the size changes, so repeated draws at one
    // size skip it.
    bool setSize(int pixels) {
        if (!face) {
            return false;
        }
        if (size != pixels) {
            if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels)) != 0) {
                return false;
            }
            size = pixels;
        }
        return true;
    }
};

namespace {

// The code points of UTF-8 text; a byte that starts no valid sequence stands for
// itself as U+FFFD.
std::vector<char32_t> codePoints(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte decides how many continuation bytes follow: 0 for ASCII, 1 for 110xxxxx, 2
        // for 1110xxxx, 3 for 11110xxx; a stray continuation byte or 0xF8 and above gives -1.
        int extra = lead < 0x80         ? 0
                    : (lead >> 5) == 6  ? 1
                    : (lead >> 4) == 14 ? 2
                    : (lead >> 3) == 30 ? 3
                                        : -1;
        // The payload bits of the lead byte; when extra is -1 the value is never used.
        char32_t c = extra == 0   ? lead
                     : extra == 1 ? (lead & 0x1F)
                     : extra == 2 ? (lead & 0x0F)
                                  : (lead & 0x07);
        // The whole sequence must lie inside the text: for extra == 2 at i, bytes i+1 and i+2 must
        // exist, so i + 2 < size.
        bool ok = extra >= 0 && i + static_cast<std::size_t>(extra) < text.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            // Each continuation byte must be 10xxxxxx; the first bad one stops the loop.
            ok = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        // On failure only the lead byte is consumed and the following bytes are decoded afresh:
        // "\xC3A" yields U+FFFD and then 'A', since 'A' is not 10xxxxxx.
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(c);
        // For "\xC3\xA9", c starts at 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9, and i moves on
        // by 2.
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// Mixes the low three bytes separately as (over·alpha + under·(255−alpha) + 127)/255, rounding to
// nearest, and leaves the top byte zero; under 0x00, over 0xFF, alpha 128 gives (32640 + 127)/255
// = 128.
std::uint32_t blend(std::uint32_t under, std::uint32_t over, unsigned alpha) {
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const unsigned u = (under >> shift) & 0xFF;
        const unsigned o = (over >> shift) & 0xFF;
        out |= ((o * alpha + u * (255 - alpha) + 127) / 255) << shift;
    }
    return out;
}

// Colours use the same 0x00RRGGBB layout as the pixels.
constexpr std::uint32_t kBackground = 0x1F4E79;
constexpr std::uint32_t kBannerText = 0xFFFFFF;
constexpr std::uint32_t kWindowFace = 0xF0F0F0;
constexpr std::uint32_t kWindowBorder = 0x404040;
constexpr std::uint32_t kTitleBar = 0x2B579A;
constexpr std::uint32_t kTitleText = 0xFFFFFF;
constexpr std::uint32_t kBodyText = 0x000000;
// Height of a window's title bar, drawn just inside its one-pixel border.
constexpr int kTitleHeight = 24;
constexpr int kBannerSize = 24;  // pixel sizes of the font
constexpr int kTextSize = 16;
// Vertical step between echo-area lines; paintWindow draws a line only while this much room
// remains above the window's bottom margin.
constexpr int kLineHeight = 22;

}  // namespace

// Sizes below 1 become 1, so the pixel vector is never empty; pixels start at zero, and the font
// is loaded once here for this framebuffer.
Framebuffer::Framebuffer(int width, int height)
    : width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0),
      font_(std::make_unique<Font>()) {}

// Defined here, where Font is complete, so that unique_ptr<Font> can destroy it.
Framebuffer::~Framebuffer() = default;

void Framebuffer::fill(const Rect& rect, std::uint32_t colour) {
    // After clipping to the screen, each remaining row of the rectangle is one contiguous run of
    // pixels_.
    const Rect r = rect.intersected(Rect{0, 0, width_, height_});
    for (int y = r.top; y < r.top + r.height; ++y) {
        std::fill_n(pixels_.begin() + y * width_ + r.left, r.width, colour);
    }
}

// Four one-pixel strips (top, bottom, left, right), each clipped by fill, so a partly off-screen
// box draws only its visible edges; the corners are written twice.
void Framebuffer::outline(const Rect& rect, std::uint32_t colour) {
    fill(Rect{rect.left, rect.top, rect.width, 1}, colour);
    fill(Rect{rect.left, rect.top + rect.height - 1, rect.width, 1}, colour);
    fill(Rect{rect.left, rect.top, 1, rect.height}, colour);
    fill(Rect{rect.left + rect.width - 1, rect.top, 1, rect.height}, colour);
}

// FreeType gives the advance in 26.6 fixed point, so >> 6 drops the fraction (an advance.x of 640
// is 10 pixels); without a face or glyph it returns pixels/2 + 1, the same step the box fallback
// in drawText uses.
int Framebuffer::advance(char32_t c, int pixels) {
    if (!font_->setSize(pixels) || FT_Load_Char(font_->face, c, FT_LOAD_DEFAULT) != 0) {
        return pixels / 2 + 1;
    }
    return static_cast<int>(font_->face->glyph->advance.x >> 6);
}

// Sums the per-character advances without stopping at the screen edge, so it can exceed what
// drawText returns for the same text.
int Framebuffer::textWidth(std::string_view text, int pixels) {
    int width = 0;
    for (const char32_t c : codePoints(text)) {
        width += advance(c, pixels);
    }
    return width;
}

int Framebuffer::drawText(int x, int y, std::string_view text, std::uint32_t colour, int pixels) {
    // The baseline sits one ascender below y, converted from 26.6 to whole pixels; without a font
    // the pixel size stands in for the ascender.
    const bool hasFont = font_->setSize(pixels);
    const int baseline =
        y + (hasFont ? static_cast<int>(font_->face->size->metrics.ascender >> 6) : pixels);
    int pen = x;
    for (const char32_t c : codePoints(text)) {
        // Past the right edge nothing more shows: a long text costs no more than a
        // screen's width of glyphs.
        if (pen >= width_) {
            break;
        }
        if (!hasFont || FT_Load_Char(font_->face, c, FT_LOAD_RENDER) != 0) {
            // No font to draw with: a box per character still shows where text went.
            outline(Rect{pen, y + 1, pixels / 2, pixels - 2}, colour);
            pen += pixels / 2 + 1;
            continue;
        }
        const FT_GlyphSlot glyph = font_->face->glyph;
        const FT_Bitmap& bitmap = glyph->bitmap;
        // bitmap_left and bitmap_top place the glyph image relative to the pen and the baseline;
        // bitmap_top counts upward from the baseline, hence the subtraction.
        const int left = pen + glyph->bitmap_left;
        const int top = baseline - glyph->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            const int py = top + static_cast<int>(row);
            // Rows and columns off screen are skipped one by one, so a glyph partly beyond an edge
            // still draws its visible part.
            if (py < 0 || py >= height_) {
                continue;
            }
            // Successive bitmap rows are pitch bytes apart.
            const unsigned char* line =
                bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
            for (unsigned col = 0; col < bitmap.width; ++col) {
                const int px = left + static_cast<int>(col);
                if (px < 0 || px >= width_) {
                    continue;
                }
                // Monochrome bitmaps pack eight pixels per byte, most significant bit first, and
                // become full or zero coverage; for col 10 the bit is (line[1] >> 5) & 1. Grey
                // bitmaps give one coverage byte per pixel.
                const unsigned alpha = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                                           ? ((line[col / 8] >> (7 - col % 8)) & 1) * 255u
                                           : line[col];
                // Zero coverage leaves the pixel untouched.
                if (alpha != 0) {
                    std::uint32_t& p =
                        pixels_[static_cast<std::size_t>(py) * static_cast<std::size_t>(width_) +
                                static_cast<std::size_t>(px)];
                    p = blend(p, colour, alpha);
                }
            }
        }
        pen += static_cast<int>(glyph->advance.x >> 6);
    }
    // The width runs from x to the final pen, so characters cut off by the break at the right edge
    // do not count.
    return pen - x;
}

Desktop::Desktop(int width, int height, std::string banner)
    : fb_(width, height), banner_(std::move(banner)) {}

// Repaints from scratch: background, banner at (16, 12), then every window from oldest to newest
// so that newer windows cover older ones; returns the whole screen as the area to send.
Rect Desktop::paintAll() {
    fb_.fill(Rect{0, 0, fb_.width(), fb_.height()}, kBackground);
    fb_.drawText(16, 12, banner_, kBannerText, kBannerSize);
    for (const Window& w : windows_) {
        paintWindow(w);
    }
    return Rect{0, 0, fb_.width(), fb_.height()};
}

// Draws one window fully over whatever lies beneath it and returns its frame; windows stacked
// above it are not redrawn, and this file calls it only for the newest window or in stacking
// order.
Rect Desktop::paintWindow(const Window& w) {
    fb_.fill(w.frame, kWindowFace);
    fb_.outline(w.frame, kWindowBorder);
    // The title bar lies inside the one-pixel border, kTitleHeight pixels tall.
    fb_.fill(Rect{w.frame.left + 1, w.frame.top + 1, w.frame.width - 2, kTitleHeight}, kTitleBar);
    fb_.drawText(w.frame.left + 8, w.frame.top + 3, w.title, kTitleText, kTextSize);
    // The echo area: the typed text broken into lines that fit the window's width,
    // as many lines as fit its height.
    const int right = w.frame.left + w.frame.width - 8;
    // Text starts 8 pixels below the title bar, and a line is drawn only while a whole kLineHeight
    // fits above a bottom margin of 4 pixels.
    int y = w.frame.top + kTitleHeight + 8;
    std::size_t start = 0;
    while (start < w.text.size() && y + kLineHeight <= w.frame.top + w.frame.height - 4) {
        std::size_t end = start;
        int width = 0;
        while (end < w.text.size()) {
            // Steps over one UTF-8 character: continuation bytes (10xxxxxx) belong to the
            // character before them, so a multi-byte character is never split between lines.
            std::size_t next = end + 1;
            while (next < w.text.size() &&
                   (static_cast<unsigned char>(w.text[next]) & 0xC0) == 0x80) {
                ++next;
            }
            const int more =
                fb_.textWidth(std::string_view(w.text).substr(end, next - end), kTextSize);
            // A character that would pass the right margin ends the line, but the first character
            // of a line is always taken, so each pass makes progress; a 480-wide window at left 40
            // has right = 512, so a line starting at 48 holds characters while 48 + width + more ≤
            // 512.
            if (end > start && w.frame.left + 8 + width + more > right) {
                break;
            }
            width += more;
            end = next;
        }
        fb_.drawText(w.frame.left + 8, y, std::string_view(w.text).substr(start, end - start),
                     kBodyText, kTextSize);
        start = end;
        y += kLineHeight;
    }
    return w.frame;
}

Rect Desktop::showApp(const std::string& title, const std::string& document) {
    // Each new window sits 30 pixels right of and below the previous one, wrapping after eight:
    // the ninth window (n = 8 % 8 = 0) lands back at (40, 60).
    const int n = static_cast<int>(windows_.size() % 8);
    // Windows are at most 480 by 300 and shrink on small screens; a 64-pixel-wide screen gives a
    // width of 24.
    const int width = std::min(480, fb_.width() - 40);
    const int height = std::min(300, fb_.height() - 80);
    Window w{Rect{40 + n * 30, 60 + n * 30, width, height}, title,
             document.empty() ? std::string() : document + ": "};
    windows_.push_back(std::move(w));
    return paintWindow(windows_.back());
}

Rect Desktop::type(char c) {
    // With no window, typing changes nothing and an empty rectangle is returned.
    if (windows_.empty()) {
        return Rect{};
    }
    windows_.back().text.push_back(c);
    return paintWindow(windows_.back());
}

Rect Desktop::backspace() {
    // With nothing to erase, an empty rectangle is returned and the text stays as it is.
    if (windows_.empty() || windows_.back().text.empty()) {
        return Rect{};
    }
    windows_.back().text.pop_back();
    return paintWindow(windows_.back());
}

}  // namespace zep::sim::rdp
