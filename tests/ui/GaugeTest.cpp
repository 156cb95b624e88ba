// TGauge: clamping and the percentage done, and what it actually paints.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <limits>

#include "TGauge.h"
#include "UiTestSupport.h"

namespace vexor {
namespace {

constexpr std::int32_t kMaxInt = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMinInt = std::numeric_limits<std::int32_t>::min();

struct RangeCase {
  const char* name;
  std::int32_t minimum;
  std::int32_t maximum;
  std::int32_t progress;
  std::int32_t expectedProgress;
  int expectedPercent;
};

class GaugeRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(GaugeRange, ClampsProgressAndTruncatesPercentage) {
  const RangeCase& c = GetParam();
  TGauge gauge;
  gauge.SetMinValue(c.minimum);
  gauge.SetMaxValue(c.maximum);
  gauge.SetProgress(c.progress);
  EXPECT_EQ(gauge.Progress(), c.expectedProgress);
  EXPECT_EQ(gauge.PercentDone(), c.expectedPercent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GaugeRange,
    ::testing::Values(RangeCase{"Middle", 0, 100, 50, 50, 50},
                      RangeCase{"TruncatedNotRounded", 0, 3, 2, 2, 66},
                      RangeCase{"AboveMaximum", 0, 100, 150, 100, 100},
                      RangeCase{"BelowMinimum", 10, 100, -5, 10, 0},
                      RangeCase{"ImageTotalBlock", 0, 28623, 512, 512, 1},
                      // An empty or damaged image gives a total of 0 or less: no division.
                      RangeCase{"MaximumEqualsMinimum", 0, 0, 10, 0, 0},
                      RangeCase{"MaximumBelowMinimum", 10, 5, 7, 10, 0},
                      // Totals near 2^31 overflow 32-bit products.
                      RangeCase{"NearTopOfRange", 0, kMaxInt, kMaxInt - 1, kMaxInt - 1, 99},
                      RangeCase{"WholeIntRange", kMinInt, kMaxInt, 0, 0, 50},
                      RangeCase{"AtMaximumOfWholeRange", kMinInt, kMaxInt, kMaxInt, kMaxInt, 100}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(GaugeRange, LoweringTheMaximumPullsProgressDown) {
  TGauge gauge;
  gauge.SetProgress(80);
  gauge.SetMaxValue(50);
  EXPECT_EQ(gauge.Progress(), 50);
  gauge.SetMaxValue(200);  // the clamped value stays; raising the range does not restore 80
  EXPECT_EQ(gauge.Progress(), 50);
  EXPECT_EQ(gauge.PercentDone(), 25);
}

// Rendering fixture: a gauge of known size in known colours, text off unless a case turns it on.
QImage Render(TGauge& gauge) {
  return gauge.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

const QColor kFore(0x00, 0xFF, 0x00);
const QColor kBack(0xFF, 0xFF, 0xFF);

struct BarCase {
  const char* name;
  std::int32_t maximum;
  std::int32_t progress;
  bool border;
  int filledColumns;  // columns of the inner area in the fore colour, from the left
};

class GaugeBar : public ::testing::TestWithParam<BarCase> {};

TEST_P(GaugeBar, FillsLeftToRightInForeColourOverBackColour) {
  const BarCase& c = GetParam();
  TGauge gauge;
  gauge.resize(202, 30);
  gauge.SetKind(GaugeKind::gkHorizontalBar);
  gauge.SetForeColor(kFore);
  gauge.SetBackColor(kBack);
  gauge.SetShowText(false);
  gauge.SetBorder(c.border);
  gauge.SetMaxValue(c.maximum);
  gauge.SetProgress(c.progress);
  QImage image = Render(gauge);

  const int inset = c.border ? 1 : 0;
  const int innerWidth = gauge.width() - 2 * inset;
  const int row = gauge.height() / 2;
  for (int x = 0; x < innerWidth; ++x) {
    QColor want = x < c.filledColumns ? kFore : kBack;
    ASSERT_EQ(image.pixelColor(inset + x, row), want) << "column " << x;
  }
  if (c.border) {
    EXPECT_EQ(image.pixelColor(0, row), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(gauge.width() - 1, row), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(gauge.width() / 2, 0), QColor(Qt::black));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GaugeBar,
                         ::testing::Values(BarCase{"Empty", 100, 0, false, 0},
                                           BarCase{"Quarter", 100, 25, false, 50},
                                           BarCase{"QuarterInsideBorder", 100, 25, true, 50},
                                           BarCase{"ClampedFull", 100, 300, true, 200},
                                           BarCase{"ExactFractionNotPercent", 1000, 333, true, 66},
                                           BarCase{"NoRange", 0, 50, true, 0}),
                         [](const auto& row) { return std::string(row.param.name); });

struct PieCase {
  const char* name;
  std::int32_t progress;  // of 100
  // Which quadrants, clockwise from 12 o'clock, are filled in the fore colour.
  bool topRight, bottomRight, bottomLeft, topLeft;
};

class GaugePie : public ::testing::TestWithParam<PieCase> {};

TEST_P(GaugePie, FillsClockwiseFromTwelveOClock) {
  const PieCase& c = GetParam();
  TGauge gauge;
  gauge.resize(101, 101);
  gauge.SetKind(GaugeKind::gkPie);
  gauge.SetForeColor(kFore);
  gauge.SetBackColor(kBack);
  gauge.SetShowText(false);
  gauge.SetBorder(false);
  gauge.SetProgress(c.progress);
  QImage image = Render(gauge);

  // Points well inside each quadrant of the disc, away from the slice edges.
  auto at = [&](int x, int y) { return image.pixelColor(x, y); };
  EXPECT_EQ(at(65, 30), c.topRight ? kFore : kBack);
  EXPECT_EQ(at(65, 70), c.bottomRight ? kFore : kBack);
  EXPECT_EQ(at(35, 70), c.bottomLeft ? kFore : kBack);
  EXPECT_EQ(at(35, 30), c.topLeft ? kFore : kBack);
  // Outside the disc the gauge shows its own colour.
  EXPECT_EQ(at(1, 1), gauge.palette().color(QPalette::Button));
}

INSTANTIATE_TEST_SUITE_P(Cases, GaugePie,
                         ::testing::Values(PieCase{"Empty", 0, false, false, false, false},
                                           PieCase{"Quarter", 25, true, false, false, false},
                                           PieCase{"ThreeQuarters", 75, true, true, true, false},
                                           PieCase{"Full", 100, true, true, true, true}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(GaugeText, PercentageIsDrawnInTheCentreOnlyWhenOn) {
  for (GaugeKind kind : {GaugeKind::gkHorizontalBar, GaugeKind::gkPie}) {
    TGauge gauge;
    gauge.resize(200, 100);
    gauge.SetKind(kind);
    // One colour for both parts, so every pixel that differs is the text's.
    gauge.SetForeColor(kBack);
    gauge.SetBackColor(kBack);
    gauge.SetBorder(false);
    gauge.SetProgress(50);
    QFont font = gauge.font();
    font.setPixelSize(20);
    gauge.setFont(font);

    gauge.SetShowText(false);
    QImage off = Render(gauge);
    gauge.SetShowText(true);
    QImage on = Render(gauge);

    // Every pixel the text changes lies in the centre, and there are enough of them to be text.
    const QRect centre(60, 30, 80, 40);
    int changedInCentre = 0;
    for (int y = 0; y < on.height(); ++y) {
      for (int x = 0; x < on.width(); ++x) {
        if (on.pixelColor(x, y) == off.pixelColor(x, y)) continue;
        ASSERT_TRUE(centre.contains(x, y))
            << "text pixel away from the centre at " << x << "," << y;
        ++changedInCentre;
      }
    }
    EXPECT_GT(changedInCentre, 30) << "no text in the centre, kind " << static_cast<int>(kind);
  }
}

}  // namespace
}  // namespace vexor
