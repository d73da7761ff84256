/*
 * Paints a horizontal stroke of the set colour and thickness, with flat ends, through the widget's
 * vertical middle. Mouse events pass through to the widgets beneath.
 */
#include "drawn_line.h"

#include <QPainter>

namespace kor {

DrawnLine::DrawnLine(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DrawnLine::setColor(const QColor& c) {
    color_ = c;
    update();
}

void DrawnLine::setThickness(int px) {
    thickness_ = px;
    update();
}

void DrawnLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(QPen(color_, thickness_, Qt::SolidLine, Qt::FlatCap));
    const int y = height() / 2;
    p.drawLine(0, y, width(), y);
}

} // namespace kor
