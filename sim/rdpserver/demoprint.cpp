/*
 * Builds the demo print jobs entirely in memory. Pages are drawn into Framebuffers, and a small
 * PDF writer stores each page as a deflated greyscale image. The raster job is a stream of
 * escape-code commands followed by RGB pixel rows. demoPrintJobs pairs the two byte strings with
 * their names and paper descriptions. demoPrintMessages hands each job to the shared print-message
 * builder with the next serial number.
 */
#include "sim/rdpserver/demoprint.h"

#include <zlib.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "common/print/jobrecord.h"
#include "sim/rdpserver/framebuffer.h"

namespace zep::sim::rdp {
namespace {

// Pages are drawn at this many dots per inch (the PDF's own unit is 1/72 inch).
constexpr int kPdfDpi = 100;
// A4 in PDF points.
constexpr int kA4Width = 595;
constexpr int kA4Height = 842;

// compressBound gives the worst-case size, so a single compress2 call suffices; size then holds
// the real length and the buffer is trimmed to it. Any zlib failure throws, so demoPdf either
// returns a complete file or none.
std::string deflate(const std::string& bytes) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                  Z_BEST_COMPRESSION) != Z_OK) {
        throw std::runtime_error("compressing a demo page failed");
    }
    out.resize(size);
    return out;
}

// One page's picture: white paper with the page's lines of text.
std::unique_ptr<Framebuffer> drawPage(int page, bool landscape) {
    const int widthPt = landscape ? kA4Height : kA4Width;
    const int heightPt = landscape ? kA4Width : kA4Height;
    // Points become pixels at kPdfDpi with truncating integer division: a portrait page is
    // 595*100/72 = 826 by 842*100/72 = 1169 pixels.
    auto paper = std::make_unique<Framebuffer>(widthPt * kPdfDpi / 72, heightPt * kPdfDpi / 72);
    Framebuffer& fb = *paper;
    fb.fill(Rect{0, 0, fb.width(), fb.height()}, 0xFFFFFF);
    // Three quarters of an inch, 75 pixels at 100 dpi; y advances in pixels from here on.
    const int margin = kPdfDpi * 3 / 4;
    int y = margin;
    fb.drawText(margin, y, "Zep 远程打印演示文档", 0x1F4E79, 36);
    y += 60;
    fb.fill(Rect{margin, y, fb.width() - 2 * margin, 3}, 0x2B579A);
    y += 24;
    const std::string pageLine = "第 " + std::to_string(page) + " 页，共 " +
                                 std::to_string(kDemoPdfPages) + " 页" +
                                 (landscape ? "（横向）" : "（纵向）");
    fb.drawText(margin, y, pageLine, 0x000000, 22);
    y += 44;
    static const char* const kLines[] = {
        "这份文档由远程服务器上的演示程序打印。",
        "打印任务经由虚拟通道传到本地，再交给本地打印服务。",
        "中文字符：简体中文、繁體中文、标点符号：，。！？",
        "English text and digits 0123456789 on the same page.",
    };
    for (const char* line : kLines) {
        fb.drawText(margin, y, line, 0x202020, 18);
        y += 34;
    }
    if (landscape) {
        // A table on the wide page: a grid with a header row.
        const int cols = 6;
        const int rows = 5;
        // Six equal columns span the text width. On the landscape page, which is 1169 pixels wide,
        // each is (1169 - 150) / 6 = 169 pixels, and the 5-pixel remainder stays blank on the
        // right.
        const int cellW = (fb.width() - 2 * margin) / cols;
        const int cellH = 40;
        y += 20;
        // The header row's shading is filled before the lines so the grid stays visible on top of
        // it.
        fb.fill(Rect{margin, y, cellW * cols, cellH}, 0xD9E2F3);
        // rows + 1 horizontal and cols + 1 vertical lines close every cell, outer border included.
        for (int r = 0; r <= rows; ++r) {
            fb.fill(Rect{margin, y + r * cellH, cellW * cols, 2}, 0x404040);
        }
        for (int c = 0; c <= cols; ++c) {
            fb.fill(Rect{margin + c * cellW, y, 2, cellH * rows}, 0x404040);
        }
        static const char* const kHeads[] = {"月份", "一月", "二月", "三月", "四月", "五月"};
        for (int c = 0; c < cols; ++c) {
            fb.drawText(margin + c * cellW + 10, y + 8, kHeads[c], 0x000000, 18);
        }
        // Row 0 is the header. Body rows carry a label in column 0 and the sample value r*100 +
        // c*7 in the other columns, for example 207 at row 2, column 1.
        for (int r = 1; r < rows; ++r) {
            fb.drawText(margin + 10, y + r * cellH + 8, "项目 " + std::to_string(r), 0x000000, 18);
            for (int c = 1; c < cols; ++c) {
                fb.drawText(margin + c * cellW + 10, y + r * cellH + 8,
                            std::to_string(r * 100 + c * 7), 0x000000, 18);
            }
        }
    }
    return paper;
}

// The picture as 8-bit grey, rows top-down.
std::string greyPixels(const Framebuffer& fb) {
    std::string grey;
    grey.reserve(static_cast<std::size_t>(fb.width()) * static_cast<std::size_t>(fb.height()));
    for (int y = 0; y < fb.height(); ++y) {
        const std::uint32_t* row = fb.row(y);
        for (int x = 0; x < fb.width(); ++x) {
            const std::uint32_t p = row[x];
            const unsigned r = (p >> 16) & 0xFF;
            const unsigned g = (p >> 8) & 0xFF;
            const unsigned b = p & 0xFF;
            // Weighted luma in integer arithmetic. The weights sum to 1000, so white 0xFFFFFF
            // stays 255 and black stays 0.
            grey.push_back(static_cast<char>((r * 299 + g * 587 + b * 114) / 1000));
        }
    }
    return grey;
}

// A PDF file built object by object, with its cross-reference table.
class PdfWriter {
  public:
    // The line after the version header is a comment of bytes above 0x7F, the usual PDF way to
    // mark a file as binary.
    PdfWriter() { out_ = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"; }

    // Object numbers are handed out in advance so that objects can refer forward.
    int reserve() {
        // Stores a zero offset until object() writes the body. Numbers start at 1 because entry 0
        // of the cross-reference table is the free-list head.
        offsets_.push_back(0);
        return static_cast<int>(offsets_.size());
    }

    void object(int number, const std::string& body) {
        // Records the byte offset where "N 0 obj" begins, which the cross-reference table needs;
        // objects may therefore be written in any order.
        offsets_[static_cast<std::size_t>(number) - 1] = out_.size();
        out_ += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    }

    void stream(int number, const std::string& dictionary, const std::string& data) {
        // /Length is the exact byte count of data, so the data may hold any bytes without
        // escaping.
        object(number, "<< " + dictionary + " /Length " + std::to_string(data.size()) +
                           " >>\nstream\n" + data + "\nendstream");
    }

    std::string finish(int root) {
        const std::size_t xref = out_.size();
        // Counting the mandatory free entry 0 gives offsets_.size() + 1 entries, the same count
        // the trailer's /Size repeats.
        out_ += "xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f \n";
        char entry[32];
        for (const std::size_t offset : offsets_) {
            // Each entry is exactly 20 bytes: a 10-digit offset, a space, a 5-digit generation, a
            // space, "n", a space and a newline.
            std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
            out_ += entry;
        }
        out_ += "trailer\n<< /Size " + std::to_string(offsets_.size() + 1) + " /Root " +
                std::to_string(root) + " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        // Moves the buffer out, so finish is meant to be called once per writer.
        return std::move(out_);
    }

  private:
    std::string out_;
    std::vector<std::size_t> offsets_;  // by object number - 1
};

}  // namespace

std::string demoPdf() {
    PdfWriter pdf;
    // Catalog and Pages get numbers 1 and 2, and each page then takes three consecutive numbers
    // for its page, content and image objects: page 1 gets 3, 4, 5 and page 4 gets 12, 13, 14.
    const int catalog = pdf.reserve();
    const int pages = pdf.reserve();
    std::string kids;
    struct PageObjects {
        int page, content, image;
    };
    std::vector<PageObjects> numbers;
    for (int i = 0; i < kDemoPdfPages; ++i) {
        numbers.push_back({pdf.reserve(), pdf.reserve(), pdf.reserve()});
        kids += std::to_string(numbers.back().page) + " 0 R ";
    }
    pdf.object(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    pdf.object(pages, "<< /Type /Pages /Kids [" + kids + "] /Count " +
                          std::to_string(kDemoPdfPages) + " >>");
    for (int i = 0; i < kDemoPdfPages; ++i) {
        // Index 2 is the third page, the only landscape one; its MediaBox swaps width and height
        // to 842 by 595 points.
        const bool landscape = i == 2;
        const int w = landscape ? kA4Height : kA4Width;
        const int h = landscape ? kA4Width : kA4Height;
        const std::unique_ptr<Framebuffer> paper = drawPage(i + 1, landscape);
        const Framebuffer& fb = *paper;
        const PageObjects& n = numbers[static_cast<std::size_t>(i)];
        pdf.object(n.page, "<< /Type /Page /Parent " + std::to_string(pages) +
                               " 0 R /MediaBox [0 0 " + std::to_string(w) + " " +
                               std::to_string(h) + "] /Resources << /XObject << /Im0 " +
                               std::to_string(n.image) + " 0 R >> >> /Contents " +
                               std::to_string(n.content) + " 0 R >>");
        // The content stream scales the image's unit square to the whole MediaBox, so an
        // 826-pixel-wide picture fills 595 points whatever its pixel count.
        pdf.stream(n.content, "",
                   "q " + std::to_string(w) + " 0 0 " + std::to_string(h) + " 0 0 cm /Im0 Do Q");
        // Width and Height are the pixel size and each pixel is one grey byte, matching the
        // top-down row order of greyPixels.
        pdf.stream(n.image,
                   "/Type /XObject /Subtype /Image /Width " + std::to_string(fb.width()) +
                       " /Height " + std::to_string(fb.height()) +
                       " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                   deflate(greyPixels(fb)));
    }
    return pdf.finish(catalog);
}

// The block is 4 * 300 = 1200 by 300 * 6 / 5 = 360 pixels. Each pixel row becomes its own raster
// transfer of red, green and blue bytes.
std::string demoRasterStream() {
    constexpr int kDpi = 300;
    // The printed block: 4 x 1.2 inches of colour text.
    Framebuffer fb(4 * kDpi, kDpi * 6 / 5);
    fb.fill(Rect{0, 0, fb.width(), fb.height()}, 0xFFFFFF);
    fb.drawText(20, 10, "Zep 光栅打印演示", 0x1F4E79, 120);
    fb.drawText(20, 200, "红色 Red  绿色 Green  蓝色 Blue", 0xC00000, 60);
    fb.fill(Rect{20, 300, 360, 40}, 0x00A000);
    fb.fill(Rect{400, 300, 360, 40}, 0x0000C0);

    const std::string esc = "\x1b";
    // Resolution, A4 portrait, the page size block, then the block half an inch in
    // from the top left (positions in 1/600 inch).
    std::string out = esc + "E" + esc + "*t300R" + esc + "&l26a" + esc + "&l0O" + esc +
                      "*c2100x2970Y" + esc + "*p300Y" + esc + "*p300X";
    // Every row has the same 1200 * 3 = 3600 bytes, so one row header is built once and repeated
    // before each row.
    const std::string rowHead = esc + "*b" + std::to_string(fb.width() * 3) + "W";
    for (int y = 0; y < fb.height(); ++y) {
        out += rowHead;
        const std::uint32_t* row = fb.row(y);
        for (int x = 0; x < fb.width(); ++x) {
            out.push_back(static_cast<char>((row[x] >> 16) & 0xFF));
            out.push_back(static_cast<char>((row[x] >> 8) & 0xFF));
            out.push_back(static_cast<char>(row[x] & 0xFF));
        }
    }
    // A grey bar under the block (width and height in 1/600 inch): 4 x 0.1 inch at 50%.
    out += esc + "*p1200Y" + esc + "*p300X" + esc + "*c2400A" + esc + "*c60B" + esc + "*c50G" +
           esc + "*c2P";
    // A form feed ends the page after the bar.
    out += "\x0c";
    return out;
}

// The last field of each entry is announceCompressing, true only for the raster job.
std::vector<DemoPrintJob> demoPrintJobs() {
    // Paper descriptions of the long layout: A4 portrait, one copy, the document name
    // in hex.
    return {
        {"demo.pdf", "0,1,1,0,1,9,2100,2970,44656D6F20646F63756D656E74", demoPdf(), false},
        {"demo.prn", "0,1,1,0,1,9,2100,2970,44656D6F20726173746572", demoRasterStream(), true},
    };
}

// serial is incremented before each job, so a caller passing 0 gets jobs 1 and 2 and is left
// holding 2. All of the PDF's messages come before the raster stream's.
std::vector<std::string> demoPrintMessages(std::int32_t& serial) {
    std::vector<std::string> messages;
    for (const DemoPrintJob& job : demoPrintJobs()) {
        for (std::string& text : print::printJobMessages(job.bytes, job.name, job.description,
                                                         ++serial, job.announceCompressing)) {
            messages.push_back(std::move(text));
        }
    }
    return messages;
}

}  // namespace zep::sim::rdp
