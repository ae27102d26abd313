#include "agent/window/captionlines.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <vector>

namespace zep::agent::window {
namespace {

const QChar kEllipsis(0x2026);

// Characters between which the rules allow a break although no space separates them:
// the ideographic scripts and their punctuation.
bool ideographic(char32_t c) {
    switch (QChar::script(c)) {
        case QChar::Script_Han:
        case QChar::Script_Hiragana:
        case QChar::Script_Katakana:
        case QChar::Script_Hangul:
        case QChar::Script_Bopomofo:
            return true;
        default:
            return (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF);
    }
}

char32_t codePointBefore(const QString& s, qsizetype pos) {
    if (pos >= 2 && s.at(pos - 1).isLowSurrogate() && s.at(pos - 2).isHighSurrogate()) {
        return QChar::surrogateToUcs4(s.at(pos - 2), s.at(pos - 1));
    }
    return s.at(pos - 1).unicode();
}

char32_t codePointAt(const QString& s, qsizetype pos) {
    if (pos + 1 < s.size() && s.at(pos).isHighSurrogate() && s.at(pos + 1).isLowSurrogate()) {
        return QChar::surrogateToUcs4(s.at(pos), s.at(pos + 1));
    }
    return s.at(pos).unicode();
}

struct Span {
    qsizetype start = 0;
    qsizetype end = 0;
};

// The caption being filled, line by line, as spans of the name.
class Filler {
  public:
    Filler(const QString& name, int width, const TextWidth& measure)
        : name_(name), width_(width), measure_(measure) {}

    // Adds [start, end) to the current line when it fits there; false otherwise.
    bool fitsOnLine(qsizetype start, qsizetype end) const {
        const qsizetype from = open_ ? current_.start : start;
        return measure_(name_.mid(from, end - from).trimmed()) <= width_;
    }
    void append(qsizetype start, qsizetype end) {
        if (!open_) {
            current_ = {start, end};
            open_ = true;
        } else {
            current_.end = end;
        }
    }
    // Adds the span on this line if it fits, else on a new one; false when it does
    // not fit a line of its own either.
    bool place(qsizetype start, qsizetype end) {
        if (fitsOnLine(start, end)) {
            append(start, end);
            return true;
        }
        endLine();
        if (fitsOnLine(start, end)) {
            append(start, end);
            return true;
        }
        return false;
    }
    void endLine() {
        if (open_) {
            lines_.push_back(current_);
            open_ = false;
        }
    }
    std::size_t lineCount() const { return lines_.size(); }
    std::vector<Span> finish() {
        endLine();
        return lines_;
    }

  private:
    const QString& name_;
    int width_;
    const TextWidth& measure_;
    std::vector<Span> lines_;
    Span current_;
    bool open_ = false;
};

// The span cut into user-perceived characters, placed one by one.
void placeAnywhere(Filler& filler, const QString& name, qsizetype start, qsizetype end) {
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    graphemes.setPosition(start);
    qsizetype from = start;
    while (from < end) {
        qsizetype to = graphemes.toNextBoundary();
        if (to < 0 || to > end) {
            to = end;
        }
        if (!filler.place(from, to)) {
            filler.append(from, to);  // one character wider than the line
            filler.endLine();
        }
        from = to;
    }
}

// The longest start of the text that fits with "…" after it (the text itself does
// not fit). Only the start is measured, however long the text.
QString elided(const QString& text, int width, const TextWidth& measure) {
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    QString best;
    for (qsizetype to = graphemes.toNextBoundary(); to > 0 && to <= text.size();
         to = graphemes.toNextBoundary()) {
        const QString candidate = text.left(to).trimmed() + kEllipsis;
        if (measure(candidate) > width) {
            break;
        }
        best = candidate;
    }
    return best.isEmpty() ? QString(kEllipsis) : best;
}

}  // namespace

QStringList captionLines(const QString& name, int width, int maxLines, const TextWidth& measure) {
    // Line ends and tabs in a name are spaces here: the caption has its own lines.
    const QString text = name.simplified();
    if (text.isEmpty()) {
        return {};
    }
    // The break opportunities; each one between two ideographic characters is weak:
    // the run around it is kept whole when it fits a line.
    std::vector<qsizetype> breaks;
    std::vector<bool> weak;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    for (qsizetype p = finder.toNextBoundary(); p > 0; p = finder.toNextBoundary()) {
        if (p >= text.size()) {
            break;
        }
        breaks.push_back(p);
        weak.push_back(ideographic(codePointBefore(text, p)) && ideographic(codePointAt(text, p)));
    }
    breaks.push_back(text.size());
    weak.push_back(false);

    const std::size_t shown = static_cast<std::size_t>(std::max(1, maxLines));
    Filler filler(text, width, measure);
    qsizetype wordStart = 0;
    std::size_t firstPiece = 0;
    // Laying out stops once there is a line more than the caption shows.
    for (std::size_t i = 0; i < breaks.size() && filler.lineCount() <= shown; ++i) {
        if (weak[i]) {
            continue;
        }
        // A word: the pieces from firstPiece to i.
        if (!filler.place(wordStart, breaks[i])) {
            qsizetype pieceStart = wordStart;
            for (std::size_t k = firstPiece; k <= i; ++k) {
                if (!filler.place(pieceStart, breaks[k])) {
                    placeAnywhere(filler, text, pieceStart, breaks[k]);
                }
                pieceStart = breaks[k];
            }
        }
        wordStart = breaks[i];
        firstPiece = i + 1;
    }
    const std::vector<Span> spans = filler.finish();

    QStringList lines;
    for (std::size_t i = 0; i < spans.size() && i < shown; ++i) {
        if (i + 1 == shown && spans.size() > shown) {
            lines << elided(text.mid(spans[i].start).trimmed(), width, measure);
        } else {
            lines << text.mid(spans[i].start, spans[i].end - spans[i].start).trimmed();
        }
    }
    return lines;
}

}  // namespace zep::agent::window
