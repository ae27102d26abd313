#pragma once
// The simulated session's screen: a plain 32-bit memory framebuffer (0x00RRGGBB per
// pixel, top-down rows, which is BGRX in memory) and the little drawing a desktop
// with synthetic application windows needs: rectangles and anti-aliased UTF-8 text in
// a CJK-capable font through FreeType (ZEP_SIM_FONT names another font file).
// Kept free of Qt so that a server thread can draw without a GUI application object.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/geometry/rect.h"

namespace zep::sim::rdp {

using zep::geometry::Rect;

class Framebuffer {
  public:
    Framebuffer(int width, int height);
    ~Framebuffer();
    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    std::uint32_t pixel(int x, int y) const { return pixels_[y * width_ + x]; }
    const std::uint32_t* row(int y) const { return pixels_.data() + y * width_; }

    // Everything clips to the screen.
    void fill(const Rect& rect, std::uint32_t colour);
    void outline(const Rect& rect, std::uint32_t colour);
    // UTF-8 text with its line box's top at y, `pixels` the font's pixel size, blended
    // over what is there. Without a usable font every character is a hollow box.
    // Returns the width drawn, which stops at the screen's right edge.
    int drawText(int x, int y, std::string_view text, std::uint32_t colour, int pixels);
    int textWidth(std::string_view text, int pixels);

  private:
    struct Font;
    int advance(char32_t c, int pixels);

    int width_;
    int height_;
    std::vector<std::uint32_t> pixels_;
    std::unique_ptr<Font> font_;
};

// The session's desktop: a background with a banner and application windows stacked
// in the order they were started. Each change returns the area to send again.
class Desktop {
  public:
    Desktop(int width, int height, std::string banner);

    const Framebuffer& framebuffer() const { return fb_; }
    // For a desktop that draws its own windows (the seamless desktop).
    Framebuffer& framebuffer() { return fb_; }
    Rect paintAll();
    Rect showApp(const std::string& title, const std::string& document);
    // Typed text goes to the newest window (the demo application echoes it).
    Rect type(char c);
    Rect backspace();
    std::size_t windowCount() const { return windows_.size(); }

  private:
    struct Window {
        Rect frame;
        std::string title;
        std::string text;
    };
    Rect paintWindow(const Window& window);

    Framebuffer fb_;
    std::string banner_;
    std::vector<Window> windows_;
};

}  // namespace zep::sim::rdp
