#pragma once
// A line of a window's drawing (the connection lines of the splitter-box picture): a horizontal stroke
// across the widget's middle.

#include <QWidget>

namespace kor {

class DrawnLine : public QWidget {
    Q_OBJECT
public:
    explicit DrawnLine(QWidget* parent = nullptr);
    void setColor(const QColor& c);
    void setThickness(int px);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor color_ = Qt::black;
    int thickness_ = 2;
};

} // namespace kor
