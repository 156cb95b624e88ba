// TGauge: the progress display of the window, a pie or a horizontal bar that fills in proportion
// to progress between minimum and maximum, with the percentage done written over it.
//
// Behaves like the classic gauge the window was designed with: progress is clamped to the range,
// the percentage is whole ("%d%%", truncated), the bar fills left to right in the fore colour over
// the back colour, the pie fills clockwise from 12 o'clock. The widget's own colour (palette
// role Button) shows around the pie. UI thread only, like every widget.
#pragma once

#include <QColor>
#include <QWidget>
#include <cstdint>

#include "Display.h"

namespace vexor {

class TGauge : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int minValue READ MinValue WRITE SetMinValue)
  Q_PROPERTY(int maxValue READ MaxValue WRITE SetMaxValue)
  Q_PROPERTY(int progress READ Progress WRITE SetProgress)
  Q_PROPERTY(bool showText READ ShowText WRITE SetShowText)
  Q_PROPERTY(bool border READ Border WRITE SetBorder)
  Q_PROPERTY(QColor foreColor READ ForeColor WRITE SetForeColor)
  Q_PROPERTY(QColor backColor READ BackColor WRITE SetBackColor)

 public:
  explicit TGauge(QWidget* parent = nullptr);

  GaugeKind Kind() const { return kind_; }
  void SetKind(GaugeKind kind);

  std::int32_t MinValue() const { return min_; }
  std::int32_t MaxValue() const { return max_; }
  std::int32_t Progress() const { return progress_; }
  // Any values are accepted: progress is kept within [minimum, maximum], and a maximum at or
  // below the minimum (an empty or damaged image gives a total of 0 or less) shows 0 %.
  void SetMinValue(std::int32_t minimum);
  void SetMaxValue(std::int32_t maximum);
  void SetProgress(std::int32_t progress);

  // The whole percentage done, 0-100; 64-bit arithmetic, as totals can come near 2^31.
  int PercentDone() const;

  bool ShowText() const { return showText_; }
  void SetShowText(bool show);
  // Single-line border (true) or none.
  bool Border() const { return border_; }
  void SetBorder(bool singleLine);

  QColor ForeColor() const { return fore_; }
  QColor BackColor() const { return back_; }
  void SetForeColor(const QColor& color);
  void SetBackColor(const QColor& color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Clamp();
  void PaintBar(class QPainter& painter, const QRect& area) const;
  void PaintPie(class QPainter& painter, const QRect& area) const;
  void PaintText(class QPainter& painter, const QRect& area) const;

  GaugeKind kind_ = GaugeKind::gkHorizontalBar;
  std::int32_t min_ = 0;
  std::int32_t max_ = 100;
  std::int32_t progress_ = 0;
  bool showText_ = true;
  bool border_ = true;
  QColor fore_ = Qt::black;
  QColor back_ = Qt::white;
};

}  // namespace vexor
