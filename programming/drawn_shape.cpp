#include "drawn_shape.h"

#include <QPainter>

namespace kor {

DrawnShape::DrawnShape(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DrawnShape::setFill(Fill f) {
    fill_ = f;
    update();
}

void DrawnShape::setColor(const QColor& c) {
    color_ = c;
    update();
}

void DrawnShape::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(QPen(color_, 2));
    // Qt's "backward" diagonal runs from bottom left to top right: the upward diagonal.
    p.setBrush(QBrush(color_, fill_ == Fill::DiagonalUp ? Qt::BDiagPattern : Qt::FDiagPattern));
    p.drawRect(rect().adjusted(1, 1, -1, -1));
}

} // namespace kor
