/*
 * Paints progress within a range as a bar or a pie, with the percentage on top. The setters store
 * a value, clamp progress where the range or progress changes, and request a repaint through
 * update(), which Qt carries out later in paintEvent. Shape and text are both computed from the
 * same progress_, min_ and max_ by the gauge functions.
 */
#include "TGauge.h"

#include <QPainter>

#include "GaugeGeometry.h"

namespace vexor {
namespace {

// QPainter counts angles in sixteenths of a degree, counter-clockwise from 3 o'clock, so 1440
// points straight up.
constexpr int kTwelveOClock = 90 * 16;

}  // namespace

TGauge::TGauge(QWidget* parent) : QWidget(parent) {}

void TGauge::SetKind(GaugeKind kind) {
  if (kind_ == kind) return;
  kind_ = kind;
  update();
}

void TGauge::SetMinValue(std::int32_t minimum) {
  min_ = minimum;
  Clamp();
  update();
}

void TGauge::SetMaxValue(std::int32_t maximum) {
  // Clamping overwrites progress_, so a value cut by a smaller maximum does not return when the
  // range grows. Set the range before the progress.
  max_ = maximum;
  Clamp();
  update();
}

void TGauge::SetProgress(std::int32_t progress) {
  progress_ = progress;
  Clamp();
  update();
}

void TGauge::Clamp() {
  progress_ = gauge::ClampProgress(progress_, min_, max_);
}

int TGauge::PercentDone() const {
  return gauge::PercentDone(progress_, min_, max_);
}

void TGauge::SetShowText(bool show) {
  showText_ = show;
  update();
}

void TGauge::SetBorder(bool singleLine) {
  border_ = singleLine;
  update();
}

void TGauge::SetForeColor(const QColor& color) {
  fore_ = color;
  update();
}

void TGauge::SetBackColor(const QColor& color) {
  back_ = color;
  update();
}

void TGauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QRect area = rect();
  if (border_) {
    // The border is what stays visible of this fill once the shape covers the area shrunk by one
    // pixel per side: 200 x 20 leaves 198 x 18.
    painter.fillRect(area, palette().color(QPalette::WindowText));
    area.adjust(1, 1, -1, -1);
  }
  if (kind_ == GaugeKind::gkPie) {
    PaintPie(painter, area);
  } else {
    PaintBar(painter, area);
  }
  if (showText_) PaintText(painter, area);
}

void TGauge::PaintBar(QPainter& painter, const QRect& area) const {
  painter.fillRect(area, back_);
  const int filled = gauge::FilledWidth(progress_, min_, max_, area.width());
  if (filled > 0) painter.fillRect(QRect(area.left(), area.top(), filled, area.height()), fore_);
}

void TGauge::PaintPie(QPainter& painter, const QRect& area) const {
  painter.fillRect(area, palette().color(QPalette::Button));
  painter.setRenderHint(QPainter::Antialiasing);
  // Keep the outline inside the area: a pen is centred on the path.
  QRectF disc = QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
  painter.setBrush(back_);
  painter.drawEllipse(disc);
  // Comes before the full-disc test: with an empty range progress can equal the maximum too, and
  // would be drawn as complete.
  if (max_ <= min_ || progress_ == min_) return;
  painter.setBrush(fore_);
  // A full turn drawn as a pie would show its radius line at 12 o'clock; an ellipse has none.
  if (progress_ == max_) {
    painter.drawEllipse(disc);
    return;
  }
  // Negative span: clockwise.
  painter.drawPie(disc, kTwelveOClock, -static_cast<int>(gauge::PieSweep(progress_, min_, max_)));
}

void TGauge::PaintText(QPainter& painter, const QRect& area) const {
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.setFont(font());
  // Only %1 is replaced and the last percent sign stays: 45 gives "45%".
  painter.drawText(area, Qt::AlignCenter, QStringLiteral("%1%").arg(PercentDone()));
}

}  // namespace vexor
