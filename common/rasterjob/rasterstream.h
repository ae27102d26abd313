#pragma once
// The raster print stream: the reduced printer-command language (in the manner of
// PCL 5) of the server's raster print jobs, interpreted onto canvases that the host
// hands out per page.
//
// Only form feed (0x0C), "&" and "*" start something; every other byte between
// commands is skipped (the escape byte too). Commands:
//   0x0C            end of page: the page's rectangles are drawn, positions go to 0
//   &l<text>a       page size code (1, 2, 3, 26, 27; 101 custom); then a page size
//                   block is expected: the next "*c" is read up to and with its "Y"
//   &l<text>O       orientation ("0" portrait, "1" landscape)      &l<text>H ignored
//   *t<value>R      resolution in dots per inch (the first one counts)
//   *p<value>Y/X    vertical / horizontal position in 1/600 inch; "+"/"-" relative,
//                   "0x" marks hexadecimal
//   *b<n>W<bytes>   a raster row: n bytes, 3 per pixel (red, green, blue)
//   *c<n>A/B/G/P    rectangle width, height (1/600 inch), shade percent, fill
// Pixels land as cells of A/res x B/res (A and B from the host at the job's start,
// 200 until then); white pixels are not drawn. Rectangles are drawn when their page
// ends, after its rows.
//
// Bad input: a value that is not a number where one is needed, a resolution of 0 or
// above 600, a raster row or fill before any resolution, an unterminated page size
// block and pages or rectangle lists beyond the limits below end the job with an
// error (the end-of-job handler is not called). Memory stays bounded by one row of
// the page and the page's rectangle list, whatever the stream announces.
//
// Threads: one interpreter per job, on the job's thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zep::rasterjob {

struct Rgb {
    std::uint8_t r = 255, g = 255, b = 255;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Colour modes of raster jobs (settings PrintColor, ColorMin, ColorMax).
struct ColorParams {
    int mode = 0;  // 0 as sent, 1 contrast stretch, 2 grey, 3 black and white
    int lower = 30;
    int upper = 240;
};
Rgb applyColorMode(Rgb pixel, const ColorParams& params);

// Cells of one raster row: same top and size, lefts and colours per drawn pixel.
struct CellRow {
    std::int64_t top = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::int64_t> lefts;
    std::vector<Rgb> colours;
};

// Where a page is drawn. Rectangles are [left, right) x [top, bottom).
class ICanvas {
  public:
    virtual ~ICanvas() = default;
    virtual void fillRect(std::int64_t left, std::int64_t top, std::int64_t right,
                          std::int64_t bottom, Rgb colour) = 0;
    // Each cell in order, later ones over earlier ones; the same pixels as one
    // fillRect per cell (a canvas may write them faster).
    virtual void fillCells(const CellRow& row);
};

// What the interpreter asks of its host (the print service's handlers).
class IRasterHost {
  public:
    struct JobStart {
        std::int64_t pageWidth = 0;  // dots
        std::int64_t pageHeight = 0;
        int paperSizeCode = 26;
        int orientation = 0;  // 0 portrait, 1 landscape
        int resolution = 0;   // dots per inch
    };
    struct Resolution {
        int a = 200;  // horizontal reference resolution of the canvas
        int b = 200;  // vertical
    };
    struct PageTarget {
        ICanvas* canvas = nullptr;  // null: the page is read but not drawn
        std::int64_t originX = 0;
        std::int64_t originY = 0;
    };

    virtual ~IRasterHost() = default;
    // Once, at the first page size block.
    virtual Resolution beginJob(const JobStart& start) = 0;
    // At the first row or fill of each page (pages count from 1; 0 before the first
    // page size block).
    virtual PageTarget beginPage(int page, int orientation, int resolution) = 0;
    virtual void pageProgress(int page, std::uint64_t bytesRead, std::uint64_t size) = 0;
    // At the end of the stream (not after an error).
    virtual void endJob() = 0;
};

// Limits against hostile streams.
inline constexpr std::int64_t kMaxPageDots = 1 << 16;                // page width and height
inline constexpr std::size_t kMaxPageRectangles = 1 << 20;           // rectangles per page
inline constexpr std::int64_t kMaxPosition = std::int64_t{1} << 40;  // 1/600 inch

// Reads up to `size` bytes into `buffer`; 0 at the end of the stream.
using ByteSource = std::function<std::size_t(char* buffer, std::size_t size)>;

class RasterInterpreter {
  public:
    // `size` is the stream's length for the progress reports.
    RasterInterpreter(IRasterHost& host, ColorParams colors, std::uint64_t size);

    // Runs the whole stream. True when it ended (endJob called); false with `error`
    // for the user when the job is broken.
    bool run(const ByteSource& source, std::string& error);
    bool run(std::string_view bytes, std::string& error);

    int pages() const { return page_; }
    std::int64_t pageWidth() const { return pageWidth_; }
    std::int64_t pageHeight() const { return pageHeight_; }
    int resolution() const { return res_; }
    std::int64_t column() const { return column_; }
    std::int64_t row() const { return row_; }
    std::int64_t verticalPosition() const { return vpos_; }

  private:
    struct Failure {
        std::string message;
    };
    // Byte input over the source, with a small buffer.
    bool next(char& c);
    std::string readUntilLetter(std::size_t limit);
    std::string readUpTo(char end, std::size_t limit, bool& found);

    void command(char c);
    void pageSizeCommand(const std::string& text);
    void pageSizeBlock();
    void resolutionCommand();
    void positionCommand();
    void rasterRow(std::uint64_t count);
    void fillRectangle(std::int64_t value);
    void endOfPage();
    void startPageIfPending();
    void requireResolution() const;
    void wrap(std::int64_t& x, std::int64_t& y) const;
    std::int64_t scaleX(std::int64_t x) const;
    std::int64_t scaleY(std::int64_t y) const;
    void progress();

    IRasterHost& host_;
    const ColorParams colors_;
    const std::uint64_t size_;
    const ByteSource* source_ = nullptr;
    std::vector<char> buffer_;
    std::size_t at_ = 0;
    std::size_t filled_ = 0;
    std::uint64_t read_ = 0;
    bool ended_ = false;

    int res_ = 0;
    std::int64_t scale_ = 2;
    int page_ = 0;
    std::int64_t hpos_ = 0;
    std::int64_t vpos_ = 0;
    std::int64_t column_ = 0;
    std::int64_t row_ = 0;
    std::int64_t rectWidth_ = 0;
    std::int64_t rectHeight_ = 0;
    std::int64_t shade_ = 0;
    std::int64_t pageWidth_ = 0;
    std::int64_t pageHeight_ = 0;
    std::string paperSize_;
    std::string orientation_;
    bool vposJustSet_ = false;
    bool pageSizeBlockExpected_ = false;
    bool pageStartPending_ = true;
    bool lastWasFill_ = false;
    int a_ = 200;
    int b_ = 200;
    IRasterHost::PageTarget target_;
    struct Listed {
        std::int64_t left, top, right, bottom;
        Rgb colour;
    };
    std::vector<Listed> rectangles_;
    std::vector<char> rowBytes_;
    CellRow cells_;
};

// A page as plain RGB pixels (3 bytes each, rows top-down), white at first. Writes
// clip to the page.
class RgbCanvas : public ICanvas {
  public:
    RgbCanvas(int width, int height);
    void fillRect(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom,
                  Rgb colour) override;
    void fillCells(const CellRow& row) override;

    int width() const { return width_; }
    int height() const { return height_; }
    Rgb pixel(int x, int y) const;
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }

  private:
    void span(std::int64_t y, std::int64_t left, std::int64_t right, Rgb colour);

    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;
};

}  // namespace zep::rasterjob
