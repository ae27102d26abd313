/*
 * Interprets a byte stream of a printer raster language and draws it through a host. A form feed
 * ends a page, "&l" commands set paper size and orientation, "*t" sets the resolution, "*p" moves
 * the position, "*b…W" carries one row of RGB triples and "*c" sets, shades and fills rectangles
 * or introduces the page size block. RasterInterpreter pulls bytes through next() from a
 * ByteSource in chunks. It calls beginJob at the first page size block and beginPage just before
 * the first drawing of a page. Raster rows reach the canvas at once, while rectangles wait for
 * endOfPage. Any Failure thrown while reading ends run() with false and the message. RgbCanvas is
 * an in-memory canvas of RGB bytes that starts out white.
 */
#include "common/rasterjob/rasterstream.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace zep::rasterjob {
namespace {

// The byte that ends a page in command().
constexpr char kFormFeed = 0x0C;
// Longest value text read for a command (longer ones are not values of this language).
constexpr std::size_t kMaxValueText = 32;
// Longest page size block ("AB2100x2970Y" and the like).
constexpr std::size_t kMaxPageSizeBlock = 64;
// The amount each refill of buffer_ asks the source for.
constexpr std::size_t kReadChunk = 64 * 1024;

// ASCII letters only; a letter ends each value text read by readUntilLetter().
bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A decimal integer with an optional sign, nothing else.
std::optional<std::int64_t> decimal(std::string_view text) {
    // from_chars takes no leading '+', so it is dropped here, while a leading '-' is left for
    // from_chars. An empty text, trailing characters or an overflow give nullopt: "+12" is 12,
    // "12a" and "+" are nullopt.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// round(num / den) with halves to even, den > 0, exactly.
std::int64_t roundDiv(std::int64_t num, std::int64_t den) {
    // C++ division truncates toward zero, so a negative remainder is moved into [0, den) by taking
    // one from q. Then exact halves go to the even quotient: 5/2 gives 2, 7/2 gives 4 and -7/2
    // gives q=-4, r=1, which stays -4.
    std::int64_t q = num / den;
    std::int64_t r = num % den;
    if (r < 0) {
        r += den;
        --q;
    }
    if (2 * r > den || (2 * r == den && (q & 1) != 0)) {
        ++q;
    }
    return q;
}

// Bounds a position to plus or minus kMaxPosition before it is stored or added to.
std::int64_t clampPosition(std::int64_t value) {
    return std::clamp(value, -kMaxPosition, kMaxPosition);
}

// Paper codes with their size in hundredths of an inch; pageSizeCommand() turns a matching entry
// into dots.
struct PaperSize {
    int code;
    int widthHundredths;  // inches x 100
    int heightHundredths;
};
constexpr PaperSize kPaperSizes[] = {
    {1, 725, 1050}, {2, 850, 1100}, {3, 850, 1400}, {26, 827, 1169}, {27, 1169, 1654},
};

}  // namespace

// Mode 1 stretches each channel linearly between lower and upper: with lo=50, hi=200 and c=125,
// 75*255/150 = 127.5 rounds half-even to 128. Mode 2 takes the truncated mean of the channels.
// Mode 3 gives white only when every channel reaches upper, and black otherwise. Any other mode
// returns the pixel unchanged.
Rgb applyColorMode(Rgb p, const ColorParams& params) {
    const int lo = params.lower;
    const int hi = params.upper;
    switch (params.mode) {
        case 1: {
            auto stretch = [&](std::uint8_t c) -> std::uint8_t {
                if (c <= lo) {
                    return 0;
                }
                if (c >= hi) {
                    return 255;
                }
                // lo < c < hi here, so hi - lo > 0.
                return static_cast<std::uint8_t>(std::clamp<std::int64_t>(
                    roundDiv(static_cast<std::int64_t>(c - lo) * 255, hi - lo), 0, 255));
            };
            return {stretch(p.r), stretch(p.g), stretch(p.b)};
        }
        case 2: {
            const auto grey = static_cast<std::uint8_t>((p.r + p.g + p.b) / 3);
            return {grey, grey, grey};
        }
        case 3:
            if (p.r >= hi && p.g >= hi && p.b >= hi) {
                return {255, 255, 255};
            }
            return {0, 0, 0};
        default:
            return p;
    }
}

// Falls back to one fillRect per cell, all cells sharing top, width and height, each with its own
// colour.
void ICanvas::fillCells(const CellRow& row) {
    for (std::size_t i = 0; i < row.lefts.size(); ++i) {
        fillRect(row.lefts[i], row.top, row.lefts[i] + row.width, row.top + row.height,
                 row.colours[i]);
    }
}

// `size` is the total stream length passed on with every progress report.
RasterInterpreter::RasterInterpreter(IRasterHost& host, ColorParams colors, std::uint64_t size)
    : host_(host), colors_(colors), size_(size) {}

bool RasterInterpreter::run(std::string_view bytes, std::string& error) {
    std::size_t at = 0;
    // Copies the next bytes of the view and returns 0 once all of them are handed out, which
    // next() takes as the end of the stream.
    const ByteSource source = [&](char* buffer, std::size_t size) {
        const std::size_t n = std::min(size, bytes.size() - at);
        std::copy_n(bytes.data() + at, n, buffer);
        at += n;
        return n;
    };
    return run(source, error);
}

bool RasterInterpreter::run(const ByteSource& source, std::string& error) {
    // The pointer is only used by next() during this call, so the source must live until run()
    // returns.
    source_ = &source;
    buffer_.resize(kReadChunk);
    try {
        char c = 0;
        // Each byte goes to command(), which may read further bytes itself. The loop stops only
        // when the stream ends or a Failure is thrown.
        while (next(c)) {
            command(c);
        }
    } catch (const Failure& failure) {
        error = failure.message;
        return false;
    }
    // Reached only without a Failure, and whether or not beginJob was ever called.
    host_.endJob();
    return true;
}

bool RasterInterpreter::next(char& c) {
    if (ended_) {
        return false;
    }
    // The buffer is refilled only once it is used up. A zero-byte read sets ended_, so later calls
    // return false without asking the source again.
    if (at_ == filled_) {
        filled_ = (*source_)(buffer_.data(), buffer_.size());
        at_ = 0;
        if (filled_ == 0) {
            ended_ = true;
            return false;
        }
    }
    c = buffer_[at_++];
    // Counts every byte consumed, for the progress reports.
    ++read_;
    return true;
}

// The text up to a letter; the letter is the last character. Empty when the stream
// ends or no letter comes within `limit` bytes.
std::string RasterInterpreter::readUntilLetter(std::size_t limit) {
    std::string text;
    char c = 0;
    // The size is checked before each push, so up to limit+1 bytes are read. The bytes are
    // consumed even when the result is empty.
    while (text.size() <= limit && next(c)) {
        text.push_back(c);
        if (isLetter(c)) {
            return text;
        }
    }
    return {};
}

// Reads at most `limit` bytes before `end`. The terminator is consumed but not returned. On a hit
// limit or end of stream, found stays false and the partial text is returned.
std::string RasterInterpreter::readUpTo(char end, std::size_t limit, bool& found) {
    std::string text;
    found = false;
    char c = 0;
    while (text.size() < limit && next(c)) {
        if (c == end) {
            found = true;
            return text;
        }
        text.push_back(c);
    }
    return text;
}

void RasterInterpreter::command(char c) {
    // Loops so that a '&', '*' or form feed met where a command letter was expected starts the
    // next command instead of being lost. With "&&l2a", the second '&' is taken up again and "l2a"
    // sets the paper size.
    for (;;) {
        if (c == kFormFeed) {
            endOfPage();
            return;
        }
        if (c != '&' && c != '*') {
            return;
        }
        const char start = c;
        if (!next(c)) {
            return;
        }
        // The letter ending an "&l" value selects its meaning: 'a' for paper size, 'O' for
        // orientation. Other letters are consumed and ignored.
        if (start == '&' && c == 'l') {
            const std::string text = readUntilLetter(kMaxValueText);
            if (text.empty()) {
                return;
            }
            const char letter = text.back();
            const std::string value = text.substr(0, text.size() - 1);
            if (letter == 'a') {
                pageSizeCommand(value);
            } else if (letter == 'O') {
                orientation_ = value;
            }
            return;
        }
        if (start == '*') {
            switch (c) {
                case 't':
                    resolutionCommand();
                    return;
                case 'p':
                    positionCommand();
                    return;
                case 'b': {
                    const std::string text = readUntilLetter(kMaxValueText);
                    if (text.empty() || text.back() != 'W') {
                        return;  // other "*b" commands carry no data
                    }
                    // The number before 'W' is the count of bytes in the row that follows.
                    const std::optional<std::int64_t> count =
                        decimal(std::string_view(text).substr(0, text.size() - 1));
                    if (!count || *count < 0) {
                        throw Failure{"raster row length is not a number: " + text};
                    }
                    rasterRow(static_cast<std::uint64_t>(*count));
                    return;
                }
                case 'c': {
                    // After a paper size command, the next "*c" carries the page size block rather
                    // than a rectangle command.
                    if (pageSizeBlockExpected_) {
                        pageSizeBlock();
                        progress();
                        return;
                    }
                    const std::string text = readUntilLetter(kMaxValueText);
                    if (text.empty()) {
                        return;
                    }
                    const char letter = text.back();
                    if (letter != 'A' && letter != 'B' && letter != 'G' && letter != 'P') {
                        progress();
                        return;
                    }
                    const std::optional<std::int64_t> value =
                        decimal(std::string_view(text).substr(0, text.size() - 1));
                    if (!value) {
                        throw Failure{"rectangle value is not a number: " + text};
                    }
                    if (letter == 'A') {
                        // Rectangle sizes are divided by scale_ into dots of the current
                        // resolution: at 300 dpi scale_ is 2, so 100 becomes 50.
                        rectWidth_ = clampPosition(*value) / scale_;
                    } else if (letter == 'B') {
                        rectHeight_ = clampPosition(*value) / scale_;
                    } else if (letter == 'G') {
                        shade_ = std::clamp<std::int64_t>(*value, -1000000, 1000000);
                    } else {
                        fillRectangle(*value);
                    }
                    progress();
                    return;
                }
                default:
                    break;
            }
        }
        // Not a command of this language: the byte may start the next one.
        if (c != kFormFeed && c != '&' && c != '*') {
            return;
        }
    }
}

// Code "101" takes its size from the page size block instead. A code that is not a number counts
// as 26, and a code missing from the table leaves the page size unchanged. At res_ 300, code 2
// gives 300*850/100 = 2550 by 3300 dots.
void RasterInterpreter::pageSizeCommand(const std::string& text) {
    paperSize_ = text;
    if (text != "101") {
        const std::optional<std::int64_t> code = decimal(text);
        const std::int64_t wanted = code ? *code : 26;
        for (const PaperSize& size : kPaperSizes) {
            if (size.code == wanted) {
                pageWidth_ = roundDiv(std::int64_t{res_} * size.widthHundredths, 100);
                pageHeight_ = roundDiv(std::int64_t{res_} * size.heightHundredths, 100);
            }
        }
    }
    pageSizeBlockExpected_ = true;
}

// Reads the block up to 'Y' ("AB2100x2970"). For code 101, the width lies between index 2 and 'x'
// and the height follows the 'x'. At res_ 300, 2100 gives 2100*300/300/4 = 525 dots and 2970 gives
// 742.
void RasterInterpreter::pageSizeBlock() {
    bool found = false;
    const std::string block = readUpTo('Y', kMaxPageSizeBlock, found);
    if (!found) {
        // A stream that ends inside the block ends quietly, and the block stays expected.
        if (ended_) {
            return;  // the stream ends inside the block
        }
        throw Failure{"page size block without its end"};
    }
    pageSizeBlockExpected_ = false;
    std::int64_t width = pageWidth_;
    std::int64_t height = pageHeight_;
    if (paperSize_ == "101") {
        const std::size_t x = block.find('x');
        if (x == std::string::npos || x < 2) {
            throw Failure{"custom page size without width and height: " + block};
        }
        const std::optional<std::int64_t> w = decimal(std::string_view(block).substr(2, x - 2));
        const std::optional<std::int64_t> h = decimal(std::string_view(block).substr(x + 1));
        if (!w || !h || *w < 0 || *h < 0 || *w > kMaxPosition || *h > kMaxPosition) {
            throw Failure{"custom page size is not a number: " + block};
        }
        width = roundDiv(*w * res_, 300) / 4;
        height = roundDiv(*h * res_, 300) / 4;
    }
    // Orientation "1" exchanges width and height.
    if (orientation_ == "1") {
        std::swap(width, height);
    }
    if (width > kMaxPageDots || height > kMaxPageDots) {
        throw Failure{"page larger than the interpreter draws"};
    }
    pageWidth_ = width;
    pageHeight_ = height;
    // Only the first block starts the job. The host's reference resolution, clamped, becomes the
    // a_/b_ numerators of scaleX() and scaleY().
    if (page_ == 0) {
        page_ = 1;
        IRasterHost::JobStart start;
        start.pageWidth = pageWidth_;
        start.pageHeight = pageHeight_;
        const std::optional<std::int64_t> code = decimal(paperSize_);
        start.paperSizeCode =
            code ? static_cast<int>(std::clamp<std::int64_t>(*code, -1, 1 << 20)) : 26;
        const std::optional<std::int64_t> orientation = decimal(orientation_);
        start.orientation =
            orientation ? static_cast<int>(std::clamp<std::int64_t>(*orientation, -1, 1 << 20)) : 0;
        start.resolution = res_;
        const IRasterHost::Resolution r = host_.beginJob(start);
        // A reference resolution outside this range is not a canvas's.
        a_ = std::clamp(r.a, 1, 10000);
        b_ = std::clamp(r.b, 1, 10000);
    }
}

void RasterInterpreter::resolutionCommand() {
    bool found = false;
    // Reads "*t<number>R". At most six bytes are read before the R, so a seventh byte is checked
    // below.
    const std::string value = readUpTo('R', 6, found);
    if (!found) {
        bool more = false;
        char c = 0;
        // "up to 6 bytes": the seventh may still be the R.
        if (value.size() == 6 && next(c)) {
            more = c == 'R';
        }
        if (!more) {
            return;
        }
    }
    // Only the first resolution counts. A value that is not a number means 300, and it must lie
    // within 1..600.
    if (res_ != 0) {
        return;  // the first resolution counts
    }
    const std::optional<std::int64_t> parsed = decimal(value);
    const std::int64_t res = parsed ? *parsed : 300;
    if (res <= 0 || res > 600) {
        throw Failure{"unsupported resolution: " + value};
    }
    res_ = static_cast<int>(res);
    // Truncating division: 300 gives 2, 400 gives 1.
    scale_ = 600 / res_;
}

void RasterInterpreter::positionCommand() {
    std::string text;
    char c = 0;
    char letter = 0;
    // Up to eleven bytes before an 'X' or 'Y'. Without that letter, or for the text "CC90x0", the
    // command is dropped.
    while (text.size() <= 10 && next(c)) {
        if (c == 'X' || c == 'Y') {
            letter = c;
            break;
        }
        text.push_back(c);
    }
    if (letter == 0 || text == "CC90x0") {
        return;
    }
    std::string_view value = text;
    int sign = 0;
    // A leading sign makes the move relative to the current position ("+100X" adds 100); without a
    // sign the position is set.
    if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
        sign = value.front() == '+' ? 1 : -1;
        value.remove_prefix(1);
    }
    std::int64_t number = 0;
    // A "0x" anywhere in the text is removed and the rest is read as hex: "0x1A" is 26.
    const std::size_t hex = value.find("0x");
    std::string digits(value);
    int base = 10;
    if (hex != std::string_view::npos) {
        digits.erase(hex, 2);
        base = 16;
    }
    const auto [end, ec] =
        std::from_chars(digits.data(), digits.data() + digits.size(), number, base);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
        throw Failure{"position is not a number: " + text};
    }
    number = clampPosition(number);
    std::int64_t& position = letter == 'Y' ? vpos_ : hpos_;
    position = clampPosition(sign == 0 ? number : position + sign * number);
    // A Y position fixes the row that the next raster row uses instead of advancing. An X position
    // cancels the column reset that follows a fill.
    if (letter == 'Y') {
        row_ = vpos_ / scale_;
        vposJustSet_ = true;
    } else {
        column_ = hpos_ / scale_;
        lastWasFill_ = false;
    }
}

// The resolution is the divisor of scaleX() and scaleY(), so no drawing may come before it.
void RasterInterpreter::requireResolution() const {
    if (res_ == 0) {
        throw Failure{"raster data before the resolution"};
    }
}

// The host's page starts only at the first drawing after a form feed, so a page with nothing drawn
// gets no beginPage. The orientation passed is 1 only when orientation_ reads as 1, and 0
// otherwise.
void RasterInterpreter::startPageIfPending() {
    if (pageStartPending_) {
        const int orientation = static_cast<int>(decimal(orientation_).value_or(0) == 1);
        target_ = host_.beginPage(page_, orientation, res_);
        pageStartPending_ = false;
    }
}

// A negative x moves onto the page by whole page widths, one row up per width: with width 100,
// x=-150 gives k=2, so x becomes 50 and y moves up by 2.
void RasterInterpreter::wrap(std::int64_t& x, std::int64_t& y) const {
    if (x < 0 && pageWidth_ > 0) {
        const std::int64_t k = (-x + pageWidth_ - 1) / pageWidth_;
        x += k * pageWidth_;
        y -= k;
    }
}

// Converts dots at res_ into canvas units at a_ per res_ and adds the page origin: at res_ 300 and
// a_ 600, x=10 becomes 20 plus originX.
std::int64_t RasterInterpreter::scaleX(std::int64_t x) const {
    return roundDiv(x * a_, res_) + target_.originX;
}

std::int64_t RasterInterpreter::scaleY(std::int64_t y) const {
    return roundDiv(y * b_, res_) + target_.originY;
}

void RasterInterpreter::rasterRow(std::uint64_t count) {
    // A row not preceded by a Y position goes one row below the last.
    if (vposJustSet_) {
        vposJustSet_ = false;
    } else {
        row_ = clampPosition(row_ + 1);
    }
    // Only the bytes of the page's width are kept; the rest is read past.
    const std::uint64_t kept = std::min<std::uint64_t>(
        count, static_cast<std::uint64_t>(std::max<std::int64_t>(pageWidth_, 0)) * 3);
    rowBytes_.resize(static_cast<std::size_t>(kept));
    for (std::uint64_t i = 0; i < count; ++i) {
        char c = 0;
        // A row cut short by the end of the stream draws nothing, and next() then reports the end
        // to run().
        if (!next(c)) {
            rowBytes_.clear();
            return;  // a short row ends the stream
        }
        if (i < kept) {
            rowBytes_[static_cast<std::size_t>(i)] = c;
        }
    }
    requireResolution();
    startPageIfPending();
    // After a rectangle fill in orientation "0", the row starts at column 0.
    if (lastWasFill_ && orientation_ == "0") {
        column_ = 0;
    }
    lastWasFill_ = false;

    // Cells span a_/res_ canvas units, plus one on both sides when a_ is not a multiple of res_:
    // at a_ 400 and res_ 300, that is 2.
    const std::int64_t extra = a_ % res_ != 0 ? 1 : 0;
    cells_.width = a_ / res_ + extra;
    cells_.height = b_ / res_ + extra;
    cells_.lefts.clear();
    cells_.colours.clear();
    auto flush = [&] {
        if (!cells_.lefts.empty() && target_.canvas != nullptr) {
            target_.canvas->fillCells(cells_);
        }
        cells_.lefts.clear();
        cells_.colours.clear();
    };
    std::int64_t currentY = 0;
    const std::size_t triples = rowBytes_.size() / 3;
    for (std::size_t i = 0; i < triples; ++i) {
        const Rgb pixel = applyColorMode({static_cast<std::uint8_t>(rowBytes_[i * 3]),
                                          static_cast<std::uint8_t>(rowBytes_[i * 3 + 1]),
                                          static_cast<std::uint8_t>(rowBytes_[i * 3 + 2])},
                                         colors_);
        // White pixels are not drawn.
        if (pixel == Rgb{255, 255, 255}) {
            continue;
        }
        std::int64_t x = static_cast<std::int64_t>(i) + column_;
        std::int64_t y = row_;
        wrap(x, y);
        // Wrapping can move a cell onto another row, so the collected run is flushed whenever y
        // changes.
        if (cells_.lefts.empty() || y != currentY) {
            flush();
            currentY = y;
            cells_.top = scaleY(y);
        }
        cells_.lefts.push_back(scaleX(x));
        cells_.colours.push_back(pixel);
    }
    flush();
    rowBytes_.clear();
    progress();
}

void RasterInterpreter::fillRectangle(std::int64_t value) {
    // Value 0 gives black, 1 white, 2 the shade as a percent of 255 (shade 50 gives 127), and
    // anything else 128.
    std::uint8_t grey = 128;
    if (value == 0) {
        grey = 0;
    } else if (value == 1) {
        grey = 255;
    } else if (value == 2) {
        grey = static_cast<std::uint8_t>(std::clamp<std::int64_t>(shade_ * 255 / 100, 0, 255));
    }
    requireResolution();
    startPageIfPending();
    std::int64_t x = column_;
    std::int64_t y = row_;
    wrap(x, y);
    const std::int64_t left = scaleX(x);
    const std::int64_t top = scaleY(y);
    std::int64_t right = scaleX(x + rectWidth_);
    std::int64_t bottom = scaleY(y + rectHeight_);
    // A rectangle that scales to zero width or height is widened to one unit so that it still
    // draws.
    if (right == left) {
        right = left + 1;
    }
    if (bottom == top) {
        bottom = top + 1;
    }
    if (rectangles_.size() >= kMaxPageRectangles) {
        throw Failure{"too many rectangles on one page"};
    }
    // Rectangles are kept until endOfPage(), which draws them over the page's rows.
    rectangles_.push_back({left, top, right, bottom, {grey, grey, grey}});
    lastWasFill_ = true;
}

void RasterInterpreter::endOfPage() {
    // hpos_ and vpos_ return to 0, while row_ and column_ change only at the next position command
    // or row.
    if (target_.canvas != nullptr) {
        for (const Listed& r : rectangles_) {
            target_.canvas->fillRect(r.left, r.top, r.right, r.bottom, r.colour);
        }
    }
    rectangles_.clear();
    rectangles_.shrink_to_fit();
    ++page_;
    pageStartPending_ = true;
    hpos_ = 0;
    vpos_ = 0;
}

// Reports the page, the bytes read so far and the total size.
void RasterInterpreter::progress() {
    host_.pageProgress(page_, read_, size_);
}

// Negative sizes become 0. Every byte starts at 255, so the canvas is white.
RgbCanvas::RgbCanvas(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 3, 255) {}

// Rows of three bytes per pixel; x and y must lie within the canvas.
Rgb RgbCanvas::pixel(int x, int y) const {
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                            static_cast<std::size_t>(x)) *
                           3;
    return {pixels_[at], pixels_[at + 1], pixels_[at + 2]};
}

// Clips the run to the canvas: right is exclusive, and a row outside the canvas draws nothing.
void RgbCanvas::span(std::int64_t y, std::int64_t left, std::int64_t right, Rgb colour) {
    left = std::max<std::int64_t>(left, 0);
    right = std::min<std::int64_t>(right, width_);
    if (y < 0 || y >= height_ || left >= right) {
        return;
    }
    std::uint8_t* p =
        pixels_.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                          static_cast<std::size_t>(left)) *
                             3;
    for (std::int64_t x = left; x < right; ++x) {
        *p++ = colour.r;
        *p++ = colour.g;
        *p++ = colour.b;
    }
}

// Clips vertically here, leaving span() to clip each row horizontally; bottom is exclusive.
void RgbCanvas::fillRect(std::int64_t left, std::int64_t top, std::int64_t right,
                         std::int64_t bottom, Rgb colour) {
    top = std::max<std::int64_t>(top, 0);
    bottom = std::min<std::int64_t>(bottom, height_);
    for (std::int64_t y = top; y < bottom; ++y) {
        span(y, left, right, colour);
    }
}

void RgbCanvas::fillCells(const CellRow& row) {
    // Row by row, each cell's run in order: the pixels one rectangle per cell gives.
    const std::int64_t top = std::max<std::int64_t>(row.top, 0);
    // Clips the shared row height to the canvas; span() clips each cell horizontally.
    const std::int64_t bottom = std::min<std::int64_t>(row.top + row.height, height_);
    for (std::int64_t y = top; y < bottom; ++y) {
        for (std::size_t i = 0; i < row.lefts.size(); ++i) {
            span(y, row.lefts[i], row.lefts[i] + row.width, row.colours[i]);
        }
    }
}

}  // namespace zep::rasterjob
