// The window's controls as designed: names, parents, pixel geometry, texts, fonts, visibility,
// tab order, and the window itself (fixed size, centred, title and close button only).
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>

#include "FormDesign.h"
#include "FormFixture.h"
#include "TextCodec.h"
#include "TGauge.h"
#include "TRadioGroup.h"

namespace vexor::testing {
namespace {

struct ControlCase {
  const char* name;
  const char* className;  // the control is a (subclass of) this
  const char* parent;
  QRect geometry;
  QString text;  // for controls that show one; empty otherwise
  QString designFamily;
  QString standIn;
  int pixelSize;
  bool bold;
  bool visible;
};

class FormControls : public ::testing::TestWithParam<ControlCase> {
 protected:
  void SetUp() override {
    form_ = StartForm(WriteImage(dir_, 100, "VXRFID x"), ports_.Source());
    form_->show();
  }
  TempDir dir_;
  FakePorts ports_{{"ttyUSB0", "ttyUSB1"}, {}};
  std::unique_ptr<TForm1> form_;
};

QString ShownText(const QWidget& widget) {
  if (auto* label = qobject_cast<const QLabel*>(&widget)) return label->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(&widget)) return button->text();
  if (auto* group = qobject_cast<const QGroupBox*>(&widget)) return group->title();
  return {};
}

TEST_P(FormControls, MatchTheDesign) {
  const ControlCase& c = GetParam();
  auto* widget = Control<QWidget>(*form_, c.name);
  ASSERT_NE(widget, nullptr);
  EXPECT_TRUE(widget->inherits(c.className)) << widget->metaObject()->className();
  EXPECT_EQ(widget->parentWidget()->objectName(), QString::fromLatin1(c.parent));
  EXPECT_EQ(widget->geometry(), c.geometry);
  EXPECT_EQ(ShownText(*widget), c.text);
  EXPECT_EQ(widget->isVisible(), c.visible);

  // The designed family first, so it wins where installed; the stand-in otherwise.
  const QFont font = widget->font();
  EXPECT_EQ(font.families(), QStringList({c.designFamily, c.standIn}));
  EXPECT_EQ(font.pixelSize(), c.pixelSize);
  EXPECT_EQ(font.bold(), c.bold);
  EXPECT_TRUE(font.families().contains(QFontInfo(font).family()))
      << "resolved to " << QFontInfo(font).family().toStdString();
}

const QString kSans = QStringLiteral("MS Sans Serif");
const QString kBlack = QStringLiteral("Arial Black");
const QString kCourier = QStringLiteral("Courier New");
const QString kLibSans = QStringLiteral("Liberation Sans");
const QString kLibMono = QStringLiteral("Liberation Mono");

// One row per control, as designed: name, kind, parent, geometry, text, font, visible.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, FormControls,
    ::testing::Values(
        ControlCase{"Panel1", "QLabel", "Form1", {0, 0, 451, 33}, "UpLoad step 1 of 4", kBlack, kLibSans, 16, true, true},
        ControlCase{"btAsk", "QPushButton", "Panel1", {376, 4, 57, 25}, "Ask", kBlack, kLibSans, 16, true, false},
        ControlCase{"Panel2", "QFrame", "Form1", {0, 33, 451, 564}, "", kCourier, kLibMono, 13, false, true},
        ControlCase{"Label1", "QLabel", "Panel2", {8, 8, 433, 25}, "Select COM port", kSans, kLibSans, 19, false, true},
        ControlCase{"Gauge1", "vexor::TGauge", "Panel2", {8, 40, 433, 137}, "", kBlack, kLibSans, 21, true, false},
        ControlCase{"RadioGroup1", "vexor::TRadioGroup", "Panel2", {176, 32, 129, 145}, "", kSans, kLibSans, 13, false, true},
        ControlCase{"Memo1", "QPlainTextEdit", "Panel2", {8, 192, 433, 361}, "", kCourier, kLibMono, 11, false, true},
        ControlCase{"Button1", "QPushButton", "Panel2", {8, 8, 105, 25}, Utf8("Поиск порта"), kCourier, kLibMono, 13, false, true},
        ControlCase{"btTst", "QPushButton", "Panel2", {336, 8, 89, 25}, "Test", kCourier, kLibMono, 13, false, true}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

// The Windows window is built from the shared design table; the Qt form must not drift from it.
TEST_F(FormControls, FollowTheSharedDesignTable) {
  for (const design::ControlDesign& control : design::kControls) {
    const QString name = QString::fromLatin1(control.name.data(), control.name.size());
    SCOPED_TRACE(name.toStdString());
    QWidget* widget = control.id == design::Control::Form1
                          ? form_.get()
                          : Control<QWidget>(*form_, name.toLatin1().constData());
    ASSERT_NE(widget, nullptr);
    if (control.id != design::Control::Form1) {
      const auto& parent = design::Design(control.parent);
      EXPECT_EQ(widget->parentWidget()->objectName(),
                QString::fromLatin1(parent.name.data(), parent.name.size()));
      EXPECT_EQ(widget->geometry(),
                QRect(control.x, control.y, control.width, control.height));
      EXPECT_EQ(widget->isVisible(), control.visible);
      EXPECT_EQ(ShownText(*widget),
                QString::fromStdString(DecodeCp1251(control.text)));
    } else {
      EXPECT_EQ(widget->size(), QSize(design::kClientWidth, design::kClientHeight));
    }
    const QFont font = widget->font();
    EXPECT_EQ(font.families().value(0),
              QString::fromLatin1(control.font.family.data(), control.font.family.size()));
    EXPECT_EQ(font.pixelSize(), control.font.pixelHeight);
    EXPECT_EQ(font.bold(), control.font.bold);
  }
}

class Form : public FormControls {};

TEST_F(Form, WindowIsFixedCentredWithCloseButtonOnly) {
  EXPECT_EQ(form_->objectName(), QStringLiteral("Form1"));
  EXPECT_EQ(form_->size(), QSize(451, 597));
  EXPECT_EQ(form_->minimumSize(), QSize(451, 597));
  EXPECT_EQ(form_->maximumSize(), QSize(451, 597));
  const Qt::WindowFlags flags = form_->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  const QPoint screenCentre = form_->screen()->availableGeometry().center();
  EXPECT_LE((form_->frameGeometry().center() - screenCentre).manhattanLength(), 2);

  const QFont font = form_->font();
  EXPECT_EQ(font.families(), QStringList({kSans, kLibSans}));
  EXPECT_EQ(font.pixelSize(), 11);
}

TEST_F(Form, LogTimerAndGaugeStartAsDesigned) {
  auto* memo = Control<QPlainTextEdit>(*form_, "Memo1");
  EXPECT_EQ(memo->palette().color(QPalette::Active, QPalette::Base), QColor(0x00, 0xFF, 0xFF));
  EXPECT_EQ(memo->palette().color(QPalette::Inactive, QPalette::Base), QColor(0x00, 0xFF, 0xFF));
  EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_TRUE(memo->verticalScrollBar()->isVisible()) << "shown even with two lines";
  EXPECT_FALSE(memo->isReadOnly());

  auto* timer = Control<QTimer>(*form_, "Timer1");
  EXPECT_EQ(timer->interval(), 1500);
  EXPECT_FALSE(timer->isActive());
  EXPECT_FALSE(timer->isSingleShot());

  auto* gauge = Control<TGauge>(*form_, "Gauge1");
  EXPECT_EQ(gauge->Kind(), GaugeKind::gkHorizontalBar);
  EXPECT_EQ(gauge->MinValue(), 0);
  EXPECT_EQ(gauge->MaxValue(), 100);
  EXPECT_EQ(gauge->Progress(), 0);
  EXPECT_TRUE(gauge->ShowText());
  EXPECT_FALSE(gauge->Border());
  EXPECT_EQ(gauge->ForeColor(), QColor(0xFF, 0x00, 0x00));
  EXPECT_EQ(gauge->BackColor(), QColor(0x00, 0xFF, 0x00));
}

// Tab moves through the window as designed: the Ask button, the port list (each of its
// buttons), the log, the search button, the Test button; and nothing else takes focus.
TEST_F(Form, TabOrder) {
  auto* list = Control<TRadioGroup>(*form_, "RadioGroup1");
  // At start-up, and again once a new search has made new buttons.
  for (int search = 0; search < 2; ++search) {
    if (search == 1) form_->Button1Click();
    QStringList order;
    QWidget* widget = form_.get();
    do {
      if (widget->focusPolicy() & Qt::TabFocus) order << widget->objectName();
      widget = widget->nextInFocusChain();
    } while (widget != form_.get());
    EXPECT_EQ(order, QStringList({"btAsk", list->Button(0)->objectName(),
                                  list->Button(1)->objectName(), "Memo1", "Button1", "btTst"}))
        << "search " << search;
  }
}

// The buttons sit on the label's band and are drawn over it.
TEST_F(Form, ButtonsAreAboveTheLabel) {
  auto* label = Control<QWidget>(*form_, "Label1");
  for (const char* name : {"Button1", "btTst"}) {
    auto* button = Control<QWidget>(*form_, name);
    EXPECT_TRUE(label->geometry().intersects(button->geometry())) << name;
    EXPECT_EQ(form_->findChild<QWidget*>("Panel2")->childAt(button->geometry().center()), button)
        << name;
  }
}

}  // namespace
}  // namespace vexor::testing
