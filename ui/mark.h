#pragma once
// The product's mark, four coloured tiles in a square, drawn by every program's
// artwork (the agent's Start glyph and program icon, the session client's banner).

#include <QPointF>

class QPainter;

namespace zep::ui {

// Two rows of two tiles of side `tile`, `gap` apart, from the top-left `corner`, with
// corners rounded by `radius`. Leaves the painter's pen off and its brush on the last
// tile's colour.
void paintMark(QPainter& p, const QPointF& corner, qreal tile, qreal gap, qreal radius);

}  // namespace zep::ui
