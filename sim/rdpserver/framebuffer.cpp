#include "sim/rdpserver/framebuffer.h"

#include <algorithm>
#include <array>
#include <utility>

namespace zep::sim::rdp {
namespace {

struct Glyph {
    char c;
    std::array<std::uint8_t, 7> rows;  // bit 4 is the leftmost column
};

constexpr Glyph kFont[] = {
    {' ', {0, 0, 0, 0, 0, 0, 0}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {':', {0, 0x0C, 0x0C, 0, 0x0C, 0x0C, 0}},
    {'.', {0, 0, 0, 0, 0, 0x0C, 0x0C}},
    {',', {0, 0, 0, 0, 0x0C, 0x04, 0x08}},
    {'-', {0, 0, 0, 0x1F, 0, 0, 0}},
    {'_', {0, 0, 0, 0, 0, 0, 0x1F}},
    {'/', {0, 0x01, 0x02, 0x04, 0x08, 0x10, 0}},
    {'\\', {0, 0x10, 0x08, 0x04, 0x02, 0x01, 0}},
    {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
    {'=', {0, 0, 0x1F, 0, 0x1F, 0, 0}},
    {'+', {0, 0x04, 0x04, 0x1F, 0x04, 0x04, 0}},
    {'!', {0x04, 0x04, 0x04, 0x04, 0, 0, 0x04}},
    {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0, 0x04}},
};

constexpr std::array<std::uint8_t, 7> kUnknownGlyph = {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F};

const std::array<std::uint8_t, 7>& glyphFor(char c) {
    if (c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 'a' + 'A');
    }
    for (const Glyph& g : kFont) {
        if (g.c == c) {
            return g.rows;
        }
    }
    return kUnknownGlyph;
}

constexpr std::uint32_t kBackground = 0x1F4E79;
constexpr std::uint32_t kBannerText = 0xFFFFFF;
constexpr std::uint32_t kWindowFace = 0xF0F0F0;
constexpr std::uint32_t kWindowBorder = 0x404040;
constexpr std::uint32_t kTitleBar = 0x2B579A;
constexpr std::uint32_t kTitleText = 0xFFFFFF;
constexpr std::uint32_t kBodyText = 0x000000;
constexpr int kTitleHeight = 24;

}  // namespace

Framebuffer::Framebuffer(int width, int height)
    : width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0) {}

void Framebuffer::fill(const Rect& rect, std::uint32_t colour) {
    const Rect r = rect.intersected(Rect{0, 0, width_, height_});
    for (int y = r.top; y < r.top + r.height; ++y) {
        std::fill_n(pixels_.begin() + y * width_ + r.left, r.width, colour);
    }
}

void Framebuffer::outline(const Rect& rect, std::uint32_t colour) {
    fill(Rect{rect.left, rect.top, rect.width, 1}, colour);
    fill(Rect{rect.left, rect.top + rect.height - 1, rect.width, 1}, colour);
    fill(Rect{rect.left, rect.top, 1, rect.height}, colour);
    fill(Rect{rect.left + rect.width - 1, rect.top, 1, rect.height}, colour);
}

int Framebuffer::drawText(int x, int y, std::string_view text, std::uint32_t colour, int scale) {
    int pen = x;
    for (const char c : text) {
        const auto& rows = glyphFor(c);
        for (int row = 0; row < 7; ++row) {
            for (int col = 0; col < 5; ++col) {
                if (rows[row] & (0x10 >> col)) {
                    fill(Rect{pen + col * scale, y + row * scale, scale, scale}, colour);
                }
            }
        }
        pen += 6 * scale;
    }
    return pen - x;
}

Desktop::Desktop(int width, int height, std::string banner)
    : fb_(width, height), banner_(std::move(banner)) {}

Rect Desktop::paintAll() {
    fb_.fill(Rect{0, 0, fb_.width(), fb_.height()}, kBackground);
    fb_.drawText(16, 16, banner_, kBannerText, 2);
    for (const Window& w : windows_) {
        paintWindow(w);
    }
    return Rect{0, 0, fb_.width(), fb_.height()};
}

Rect Desktop::paintWindow(const Window& w) {
    fb_.fill(w.frame, kWindowFace);
    fb_.outline(w.frame, kWindowBorder);
    fb_.fill(Rect{w.frame.left + 1, w.frame.top + 1, w.frame.width - 2, kTitleHeight}, kTitleBar);
    fb_.drawText(w.frame.left + 8, w.frame.top + 6, w.title, kTitleText, 2);
    // The echo area: the typed text, cut to the lines that fit.
    const int lineChars = std::max(1, (w.frame.width - 16) / 12);
    int y = w.frame.top + kTitleHeight + 12;
    for (std::size_t start = 0; start < w.text.size() && y + 14 < w.frame.top + w.frame.height;
         start += lineChars) {
        fb_.drawText(w.frame.left + 8, y, std::string_view(w.text).substr(start, lineChars),
                     kBodyText, 2);
        y += 18;
    }
    return w.frame;
}

Rect Desktop::showApp(const std::string& title, const std::string& document) {
    const int n = static_cast<int>(windows_.size() % 8);
    const int width = std::min(480, fb_.width() - 40);
    const int height = std::min(300, fb_.height() - 80);
    Window w{Rect{40 + n * 30, 60 + n * 30, width, height}, title,
             document.empty() ? std::string() : document + ": "};
    windows_.push_back(std::move(w));
    return paintWindow(windows_.back());
}

Rect Desktop::type(char c) {
    if (windows_.empty()) {
        return Rect{};
    }
    windows_.back().text.push_back(c);
    return paintWindow(windows_.back());
}

Rect Desktop::backspace() {
    if (windows_.empty() || windows_.back().text.empty()) {
        return Rect{};
    }
    windows_.back().text.pop_back();
    return paintWindow(windows_.back());
}

}  // namespace zep::sim::rdp
