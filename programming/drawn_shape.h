#pragma once
// A rectangle of a window's drawing (the splitter box and the module of the programming window), filled
// with a diagonal hatch that the connection animation swaps.

#include <QWidget>

namespace kor {

class DrawnShape : public QWidget {
    Q_OBJECT
public:
    enum class Fill { DiagonalUp, DiagonalDown };

    explicit DrawnShape(QWidget* parent = nullptr);
    Fill fill() const { return fill_; }
    void setFill(Fill f);
    void setColor(const QColor& c);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Fill fill_ = Fill::DiagonalUp;
    QColor color_ = Qt::black;
};

} // namespace kor
