// The raster print stream's interpreter: the commands' effects on its state, the
// pixels and rectangles it draws, the handlers it calls and the streams it refuses.

#include "common/rasterjob/rasterstream.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace zep::rasterjob {
namespace {

using namespace std::string_literals;

// A host with one canvas per page, recording the handler calls.
class RecordingHost : public IRasterHost {
  public:
    explicit RecordingHost(int a = 300, int b = 300, int canvasWidth = 64, int canvasHeight = 64)
        : a_(a), b_(b), width_(canvasWidth), height_(canvasHeight) {}

    Resolution beginJob(const JobStart& start) override {
        jobs.push_back(start);
        return {a_, b_};
    }
    PageTarget beginPage(int page, int orientation, int resolution) override {
        pageNumbers.push_back(page);
        orientations.push_back(orientation);
        (void)resolution;
        canvases.push_back(std::make_unique<RgbCanvas>(width_, height_));
        return {canvases.back().get(), originX, originY};
    }
    void pageProgress(int, std::uint64_t bytesRead, std::uint64_t size) override {
        EXPECT_LE(bytesRead, size);
        ++progressCalls;
    }
    void endJob() override { ++ended; }

    std::vector<JobStart> jobs;
    std::vector<int> pageNumbers;
    std::vector<int> orientations;
    std::vector<std::unique_ptr<RgbCanvas>> canvases;
    int progressCalls = 0;
    int ended = 0;
    std::int64_t originX = 0;
    std::int64_t originY = 0;

  private:
    int a_, b_, width_, height_;
};

struct Outcome {
    explicit Outcome(int a, int b, int w, int h) : host(a, b, w, h) {}
    RecordingHost host;
    std::unique_ptr<RasterInterpreter> interpreter;
    bool ok = false;
    std::string error;
};

// The stream onto canvases of w x h with the reference resolutions a x b.
std::unique_ptr<Outcome> interpret(const std::string& stream, int a = 300, int b = 300, int w = 64,
                                   int h = 64) {
    auto run = std::make_unique<Outcome>(a, b, w, h);
    run->interpreter = std::make_unique<RasterInterpreter>(run->host, ColorParams{}, stream.size());
    run->ok = run->interpreter->run(stream, run->error);
    return run;
}

std::string row(const std::vector<Rgb>& pixels) {
    std::string bytes;
    for (const Rgb& p : pixels) {
        bytes += static_cast<char>(p.r);
        bytes += static_cast<char>(p.g);
        bytes += static_cast<char>(p.b);
    }
    return "\x1b*b" + std::to_string(bytes.size()) + "W" + bytes;
}

const std::string kEsc = "\x1b";
const Rgb kWhite{255, 255, 255};
const Rgb kRed{200, 0, 0};
const Rgb kBlue{0, 0, 200};

TEST(RasterStream, CommandsSetTheInterpreterState) {
    struct Case {
        const char* what;
        std::string stream;
        int res;
        std::int64_t vpos, row, column, width, height;
    };
    const Case cases[] = {
        {"the first resolution counts", "*t300R*t600R", 300, 0, 0, 0, 0, 0},
        {"a resolution that is not a number is 300", "*tabcR", 300, 0, 0, 0, 0, 0},
        {"relative vertical position", "*t300R*p600Y*p+120Y", 300, 720, 360, 0, 0, 0},
        {"relative backwards", "*t300R*p600Y*p-100Y", 300, 500, 250, 0, 0, 0},
        {"hexadecimal position", "*t300R*p0x1EY", 300, 30, 15, 0, 0, 0},
        {"the odd position text is ignored", "*t300R*p40Y*pCC90x0Y", 300, 40, 20, 0, 0, 0},
        {"horizontal position", "*t150R*p400X", 150, 0, 0, 100, 0, 0},
        {"positions before a resolution use scale 2", "*p100Y", 0, 100, 50, 0, 0, 0},
        {"A4 from the table", "*t300R&l26a*cAB2100x2970Y", 300, 0, 0, 0, 2481, 3507},
        {"custom size from the block", "*t300R&l101a*cAB2100x2970Y", 300, 0, 0, 0, 525, 742},
        {"landscape swaps", "*t300R&l26a&l1O*c0x0Y", 300, 0, 0, 0, 3507, 2481},
        {"a size that is not a number is A4", "*t300R&l2.5a*c0Y", 300, 0, 0, 0, 2481, 3507},
        {"an unknown size code changes nothing", "*t300R&l99a*c0Y", 300, 0, 0, 0, 0, 0},
        {"Letter", "*t200R&l2a*c0Y", 200, 0, 0, 0, 1700, 2200},
        {"escape bytes and noise between commands",
         "\x1b"
         "E junk \x1b*t300R zz",
         300, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto run = interpret(c.stream);
        ASSERT_TRUE(run->ok) << c.what << ": " << run->error;
        const RasterInterpreter& r = *run->interpreter;
        EXPECT_EQ(r.resolution(), c.res) << c.what;
        EXPECT_EQ(r.verticalPosition(), c.vpos) << c.what;
        EXPECT_EQ(r.row(), c.row) << c.what;
        EXPECT_EQ(r.column(), c.column) << c.what;
        EXPECT_EQ(r.pageWidth(), c.width) << c.what;
        EXPECT_EQ(r.pageHeight(), c.height) << c.what;
        EXPECT_EQ(run->host.ended, 1) << c.what;
    }
}

TEST(RasterStream, ColourModes) {
    struct Case {
        ColorParams params;
        Rgb in, out;
    };
    const Case cases[] = {
        {{0, 30, 240}, {1, 2, 3}, {1, 2, 3}},
        {{1, 30, 240}, {135, 30, 240}, {128, 0, 255}},  // 127.5 rounds to even
        {{1, 30, 240}, {20, 250, 100}, {0, 255, 85}},
        {{1, 100, 100}, {99, 100, 101}, {0, 0, 255}},  // no range: no division
        {{2, 30, 240}, {10, 20, 31}, {20, 20, 20}},
        {{3, 30, 240}, {240, 240, 240}, {255, 255, 255}},
        {{3, 30, 240}, {239, 255, 255}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const Rgb got = applyColorMode(c.in, c.params);
        EXPECT_EQ(got, c.out) << "mode " << c.params.mode << " in " << int(c.in.r) << ","
                              << int(c.in.g) << "," << int(c.in.b) << " got " << int(got.r) << ","
                              << int(got.g) << "," << int(got.b);
    }
}

// res 300 with A = B = 600: each pixel is a 2 x 2 cell. A page 8 x 8 dots
// (custom size 32 x 32 at 300 dpi).
const std::string kSmallPage = "*t300R&l101a&l0O*cAB32x32Y";

TEST(RasterStream, RowsDrawCellsAtTheirRowAndColumn) {
    const auto run =
        interpret(kSmallPage + "*p4Y*p2X" + row({kRed, kWhite, kBlue}) + row({kBlue}) + "\x0c", 600,
                  600, 32, 32);
    ASSERT_TRUE(run->ok) << run->error;
    ASSERT_EQ(run->host.canvases.size(), 1u);
    const RgbCanvas& page = *run->host.canvases[0];
    // Row 2 (4/600 inch at scale 2), column 1: cells from (2, 4); the vertical position
    // was just set, so the first row stays on it.
    EXPECT_EQ(page.pixel(2, 4), kRed);
    EXPECT_EQ(page.pixel(3, 5), kRed);
    EXPECT_EQ(page.pixel(4, 4), kWhite);  // white is not drawn
    EXPECT_EQ(page.pixel(6, 5), kBlue);
    // The next row advances.
    EXPECT_EQ(page.pixel(2, 6), kBlue);
    EXPECT_EQ(page.pixel(2, 3), kWhite);
    EXPECT_EQ(run->host.jobs.size(), 1u);
    EXPECT_EQ(run->host.pageNumbers, std::vector<int>{1});
    EXPECT_EQ(run->interpreter->pages(), 2);
}

TEST(RasterStream, RowsAreClippedToThePageWidth) {
    // Page 2 dots wide (custom 8 at 300 dpi): of 12 bytes only 2 pixels; of 4 bytes one.
    const std::string page2 = "*t300R&l101a*cAB8x8Y";
    auto run = interpret(page2 + "*p0Y" + row({kRed, kRed, kRed, kRed}) + "\x0c", 300, 300, 8, 8);
    ASSERT_TRUE(run->ok) << run->error;
    const RgbCanvas& page = *run->host.canvases[0];
    EXPECT_EQ(page.pixel(0, 0), kRed);
    EXPECT_EQ(page.pixel(1, 0), kRed);
    EXPECT_EQ(page.pixel(2, 0), kWhite);

    run = interpret(page2 + "*p0Y\x1b*b4W\x01\x02\x03\x04" + row({kBlue}), 300, 300, 8, 8);
    ASSERT_TRUE(run->ok) << run->error;
    EXPECT_EQ(run->host.canvases[0]->pixel(0, 0), (Rgb{1, 2, 3}));
    EXPECT_EQ(run->host.canvases[0]->pixel(1, 0), kWhite);
    // The lone fourth byte was skipped with the row: the next row is read whole.
    EXPECT_EQ(run->host.canvases[0]->pixel(0, 1), kBlue);
}

TEST(RasterStream, RectanglesAreDrawnWhenTheirPageEnds) {
    // Grey 2 with shade 50 is 127; fill value 7 gives 128; 0 black; 1 white.
    const std::string fills = "*p0Y*p0X*c4A*c2B*c50G*c2P" + "*p4Y*p0X*c7P"s + "*p8Y*p0X*c0P";
    auto run = interpret(kSmallPage + fills + "*p0Y*p0X" + row({kRed, kRed, kRed}) + "\x0c", 300,
                         300, 16, 16);
    ASSERT_TRUE(run->ok) << run->error;
    const RgbCanvas& page = *run->host.canvases[0];
    // The rectangle (2 x 1 dots) covers the row drawn after it in the stream.
    EXPECT_EQ(page.pixel(0, 0), (Rgb{127, 127, 127}));
    EXPECT_EQ(page.pixel(1, 0), (Rgb{127, 127, 127}));
    EXPECT_EQ(page.pixel(2, 0), kRed);
    EXPECT_EQ(page.pixel(0, 2), (Rgb{128, 128, 128}));
    EXPECT_EQ(page.pixel(0, 4), (Rgb{0, 0, 0}));

    // Without the form feed the listed rectangles are never drawn.
    run = interpret(kSmallPage + fills, 300, 300, 16, 16);
    ASSERT_TRUE(run->ok) << run->error;
    EXPECT_EQ(run->host.canvases[0]->pixel(0, 0), kWhite);
}

TEST(RasterStream, PagesAndHandlers) {
    const std::string stream =
        kSmallPage + row({kRed}) + "\x0c" + "&l26a*c0Y" + row({kRed}) + "\x0c" + "\x0c";
    const auto run = interpret(stream);
    ASSERT_TRUE(run->ok) << run->error;
    ASSERT_EQ(run->host.jobs.size(), 1u);  // once, at the first page size block
    EXPECT_EQ(run->host.jobs[0].pageWidth, 8);
    EXPECT_EQ(run->host.jobs[0].paperSizeCode, 101);
    EXPECT_EQ(run->host.jobs[0].resolution, 300);
    // A page without rows or fills asks for no canvas.
    EXPECT_EQ(run->host.pageNumbers, (std::vector<int>{1, 2}));
    EXPECT_EQ(run->interpreter->pages(), 4);
    EXPECT_GE(run->host.progressCalls, 4);
    EXPECT_EQ(run->host.ended, 1);
}

TEST(RasterStream, ANegativeColumnWrapsToThePreviousRow) {
    // Page 8 dots wide; column -1 puts the first pixel at the previous row's end.
    auto run = interpret(kSmallPage + "*p6Y*p-2X" + row({kRed, kBlue}), 300, 300, 8, 8);
    ASSERT_TRUE(run->ok) << run->error;
    const RgbCanvas& page = *run->host.canvases[0];
    EXPECT_EQ(page.pixel(7, 2), kRed);
    EXPECT_EQ(page.pixel(0, 3), kBlue);
}

TEST(RasterStream, BrokenStreamsEndWithAnErrorAndNoEndOfJob) {
    const std::string cases[] = {
        "*t300R*pabcY",                            // a position that is not a number
        "*t0R",                                    // resolution 0
        "*t1200R",                                 // finer than the positions' unit
        "*t300R*c1.5A",                            // a rectangle value that is not a number
        "*t300R&l101a*cAB21Y",                     // a custom size without "x"
        "*t300R&l101a*cABqxY",                     // a custom size that is not a number
        "*b3W\x01\x02\x03",                        // a row before any resolution
        "*t300R*b-3W",                             // a negative row length
        "*t300R&l101a*c" + std::string(100, '1'),  // a page size block without its end
        "*t300R&l101a*cAB90000000x8Y",             // a page beyond the limit
    };
    for (const std::string& stream : cases) {
        const auto run = interpret(stream);
        EXPECT_FALSE(run->ok) << stream;
        EXPECT_FALSE(run->error.empty()) << stream;
        EXPECT_EQ(run->host.ended, 0) << stream;
    }
    // A row shorter than announced ends the stream normally, undrawn.
    const auto shortRow = interpret(kSmallPage + "\x1b*b9W\x01\x02");
    EXPECT_TRUE(shortRow->ok) << shortRow->error;
    EXPECT_EQ(shortRow->host.ended, 1);
    EXPECT_TRUE(shortRow->host.canvases.empty());
}

// The canvas's runs give the pixels one rectangle per cell gives.
class RectPerCellCanvas : public RgbCanvas {
  public:
    using RgbCanvas::RgbCanvas;
    void fillCells(const CellRow& row) override { ICanvas::fillCells(row); }
};

TEST(RasterStream, RunsOfCellsMatchOneRectanglePerCell) {
    std::mt19937 random(7);
    std::string stream = "*t200R&l101a*cAB600x600Y";  // 100 x 100 dots
    for (int r = 0; r < 100; ++r) {
        std::vector<Rgb> pixels;
        for (int i = 0; i < 110; ++i) {
            const auto v = static_cast<std::uint8_t>(random() % 3 == 0 ? 255 : random());
            pixels.push_back({v, static_cast<std::uint8_t>(v / 2), static_cast<std::uint8_t>(r)});
        }
        if (r % 10 == 0) {
            stream += "*p" + std::to_string(r * 3) + "Y*p-" + std::to_string(r) + "X";
        }
        stream += row(pixels);
    }
    // A = 300 over res 200: cells of 2 x 2 that overlap their neighbours.
    class Host : public RecordingHost {
      public:
        explicit Host(bool runs) : RecordingHost(300, 300), runs_(runs) {}
        PageTarget beginPage(int, int, int) override {
            canvas = runs_ ? std::make_unique<RgbCanvas>(160, 160)
                           : std::make_unique<RectPerCellCanvas>(160, 160);
            return {canvas.get(), 3, 5};
        }
        std::unique_ptr<RgbCanvas> canvas;

      private:
        bool runs_;
    };
    Host fast(true);
    Host slow(false);
    std::string error;
    ASSERT_TRUE(RasterInterpreter(fast, {}, stream.size()).run(stream, error)) << error;
    ASSERT_TRUE(RasterInterpreter(slow, {}, stream.size()).run(stream, error)) << error;
    EXPECT_TRUE(fast.canvas->pixels() == slow.canvas->pixels());
    EXPECT_NE(fast.canvas->pixel(10, 10), kWhite);
}

}  // namespace
}  // namespace zep::rasterjob
