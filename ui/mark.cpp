/*
 * Paints the four-tile mark: four fixed-colour squares in a 2 x 2 grid from the corner, each tile
 * wide with gap between them, rounded by radius and drawn without outline.
 */
#include "ui/mark.h"

#include <QColor>
#include <QPainter>

namespace zep::ui {

void paintMark(QPainter& p, const QPointF& corner, qreal tile, qreal gap, qreal radius) {
    const QColor tiles[] = {QColor(0xE8, 0x4C, 0x3D), QColor(0x2E, 0xCC, 0x71),
                            QColor(0x34, 0x98, 0xDB), QColor(0xF1, 0xC4, 0x0F)};
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 4; ++i) {
        p.setBrush(tiles[i]);
        p.drawRoundedRect(QRectF(corner.x() + (i % 2) * (tile + gap),
                                 corner.y() + (i / 2) * (tile + gap), tile, tile),
                          radius, radius);
    }
}

}  // namespace zep::ui
