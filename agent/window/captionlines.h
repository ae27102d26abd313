#pragma once
// The lines of an icon caption: a name broken where the text allows it and cut to the
// lines a caption has.
//
// Breaks fall at the line-break opportunities of the Unicode rules (QTextBoundaryFinder):
// after spaces, between Chinese or Japanese characters, after hyphens. A run of Chinese
// characters stays on one line when it fits there, as a word does, so "Remote Desktop
// 远程桌面" breaks before "远程桌面", not inside it; a run wider than the line breaks
// between its characters. A word is broken inside only when it alone is wider than
// the line. When the name needs more lines than the caption has, the last one ends
// in "…".

#include <QString>
#include <QStringList>
#include <functional>

namespace zep::agent::window {

// The width of a text in the caption's font, in pixels.
using TextWidth = std::function<int(const QString&)>;

// At most maxLines lines (at least one), each no wider than `width` except a single
// character that alone is wider. An empty name gives no line.
QStringList captionLines(const QString& name, int width, int maxLines, const TextWidth& measure);

}  // namespace zep::agent::window
