// Icon captions: where names break into lines and where the last line is cut, with a
// font whose widths are known (Latin letters 6 pixels, Chinese characters 12, a space
// 3, "…" 6).

#include "agent/window/captionlines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zep::agent::window {
namespace {

int width(const QString& text) {
    int w = 0;
    for (const QChar c : text) {
        w += c == QLatin1Char(' ') ? 3 : c.unicode() >= 0x2E80 ? 12 : 6;
    }
    return w;
}

std::vector<std::string> lines(const char* name, int cellWidth, int maxLines) {
    std::vector<std::string> out;
    for (const QString& line : captionLines(QString::fromUtf8(name), cellWidth, maxLines, width)) {
        out.push_back(line.toStdString());
    }
    return out;
}

TEST(CaptionLines, BreakBetweenWordsAndKeepChineseRunsWhole) {
    using Lines = std::vector<std::string>;
    struct Case {
        const char* name;
        int width;
        int maxLines;
        Lines expected;
    } const cases[] = {
        {"Notes", 60, 2, {"Notes"}},
        {"", 60, 2, {}},
        {"  Notes  ", 60, 2, {"Notes"}},
        // Line ends in a name do not add lines of their own.
        {"Remote\nDesktop", 100, 2, {"Remote Desktop"}},
        // Latin words stay whole.
        {"Microsoft Office Excel", 60, 3, {"Microsoft", "Office", "Excel"}},
        {"Remote Desktop 远程桌面", 60, 3, {"Remote", "Desktop", "远程桌面"}},
        // The Chinese run moves to the next line whole rather than leave "远" behind.
        {"Remote Desktop 远程桌面", 100, 2, {"Remote Desktop", "远程桌面"}},
        // Mixed text that fits shares a line.
        {"PDF 阅读器", 60, 2, {"PDF 阅读器"}},
        // A Chinese run wider than the line breaks between its characters.
        {"财务报表与预算管理系统二零二六版",
         60,
         4,
         {"财务报表与", "预算管理系", "统二零二六", "版"}},
        {"Remote 财务报表与预算管理", 60, 3, {"Remote", "财务报表与", "预算管理"}},
        // Only a word wider than the line is broken inside, and only where it must.
        {"Supercalifragilisticexpialidocious",
         60,
         4,
         {"Supercalif", "ragilistic", "expialidoc", "ious"}},
        {"A Supercalifragilistic", 60, 3, {"A", "Supercalif", "ragilistic"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lines(c.name, c.width, c.maxLines), c.expected);
    }
}

TEST(CaptionLines, TheLastLineEndsInAnEllipsisWhenTheNameNeedsMore) {
    using Lines = std::vector<std::string>;
    struct Case {
        const char* name;
        int maxLines;
        Lines expected;
    } const cases[] = {
        {"Remote Desktop 远程桌面", 2, {"Remote", "Desktop…"}},
        {"Remote Desktop", 1, {"Remote De…"}},
        {"财务报表与预算管理系统二零二六版", 2, {"财务报表与", "预算管理…"}},
        {"Supercalifragilisticexpialidocious", 2, {"Supercalif", "ragilisti…"}},
        // Exactly as many lines as the caption has: nothing is cut.
        {"Microsoft Office Excel", 3, {"Microsoft", "Office", "Excel"}},
        // No room at all: at least one line.
        {"Remote Desktop", 0, {"Remote De…"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lines(c.name, 60, c.maxLines), c.expected);
    }
    // Every line fits the cell.
    for (const QString& line : captionLines(
             QStringLiteral("Remote Desktop 远程桌面 Supercalifragilistic"), 60, 3, width)) {
        EXPECT_LE(width(line), 60) << line.toStdString();
    }
}

}  // namespace
}  // namespace zep::agent::window
