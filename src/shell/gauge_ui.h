#pragma once
// A vertical bar gauge with a minimum, a maximum and a real value, filled from the bottom.
#include <QColor>
#include <QWidget>

namespace nimbrel {

class Gauge : public QWidget {
    Q_OBJECT
  public:
    Gauge(const QString& name, QColor fill, double maximum, QWidget* parent);
    double minimum() const { return min_; }
    double maximum() const { return max_; }
    double value() const { return value_; }
    void setValue(double v);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    // The bar's height in pixels for a value.
    int barHeight(double value) const;

    QColor fill_;
    double min_ = 0, max_ = 100, value_ = 0;
};

}  // namespace nimbrel
