// The window's controls as designed: names, parents, pixel geometry, texts, fonts, visibility,
// tab order, and the window itself (fixed size, centred, title and close button only).
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>
#include <iterator>

#include "FormDesign.h"
#include "FormFixture.h"
#include "TGauge.h"
#include "TRadioGroup.h"
#include "TextCodec.h"

namespace vexor::testing {
namespace {

// What the shared design table leaves to each toolkit: the Qt class that plays each control, and
// the installed font that stands in where the designed family is missing. Everything else a
// control is comes from design::kControls.
struct ControlCase {
  const char* name;
  const char* className;  // the control is a (subclass of) this
  QString standIn;
};

const design::ControlDesign* DesignNamed(std::string_view name) {
  for (const design::ControlDesign& control : design::kControls) {
    if (control.name == name) return &control;
  }
  return nullptr;
}

QString Latin1(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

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

TEST_P(FormControls, MatchTheSharedDesignTable) {
  const ControlCase& c = GetParam();
  const design::ControlDesign* designed = DesignNamed(c.name);
  ASSERT_NE(designed, nullptr) << c.name << " is not in the design table";
  auto* widget = Control<QWidget>(*form_, c.name);
  ASSERT_NE(widget, nullptr);
  EXPECT_TRUE(widget->inherits(c.className)) << widget->metaObject()->className();
  EXPECT_EQ(widget->parentWidget()->objectName(), Latin1(design::Design(designed->parent).name));
  EXPECT_EQ(widget->geometry(), QRect(designed->x, designed->y, designed->width, designed->height));
  EXPECT_EQ(ShownText(*widget), QString::fromStdString(DecodeCp1251(designed->text)));
  EXPECT_EQ(widget->isVisible(), designed->visible);

  // The designed family first, so it wins where installed; the stand-in otherwise.
  const QFont font = widget->font();
  EXPECT_EQ(font.families(), QStringList({Latin1(designed->font.family), c.standIn}));
  EXPECT_EQ(font.pixelSize(), designed->font.pixelHeight);
  EXPECT_EQ(font.bold(), designed->font.bold);
  EXPECT_TRUE(font.families().contains(QFontInfo(font).family()))
      << "resolved to " << QFontInfo(font).family().toStdString();
}

const QString kSans = QStringLiteral("MS Sans Serif");
const QString kLibSans = QStringLiteral("Liberation Sans");
const QString kLibMono = QStringLiteral("Liberation Mono");

const ControlCase kControlCases[] = {
    {"Panel1", "QLabel", kLibSans},        {"btAsk", "QPushButton", kLibSans},
    {"Panel2", "QFrame", kLibMono},        {"Label1", "QLabel", kLibSans},
    {"Gauge1", "vexor::TGauge", kLibSans}, {"RadioGroup1", "vexor::TRadioGroup", kLibSans},
    {"Memo1", "QPlainTextEdit", kLibMono}, {"Button1", "QPushButton", kLibMono},
    {"btTst", "QPushButton", kLibMono},
};

INSTANTIATE_TEST_SUITE_P(Table, FormControls, ::testing::ValuesIn(kControlCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Every control of the design has its row above: none is left unchecked.
TEST(FormControlCases, CoverTheDesignTable) {
  for (const design::ControlDesign& control : design::kControls) {
    if (control.id == design::Control::Form1) continue;
    const bool covered = std::any_of(std::begin(kControlCases), std::end(kControlCases),
                                     [&](const ControlCase& c) { return c.name == control.name; });
    EXPECT_TRUE(covered) << control.name;
  }
}

class Form : public FormControls {};

TEST_F(Form, WindowIsFixedCentredWithCloseButtonOnly) {
  EXPECT_EQ(form_->objectName(), QStringLiteral("Form1"));
  EXPECT_EQ(form_->size(), QSize(design::kClientWidth, design::kClientHeight));
  EXPECT_EQ(form_->minimumSize(), QSize(design::kClientWidth, design::kClientHeight));
  EXPECT_EQ(form_->maximumSize(), QSize(design::kClientWidth, design::kClientHeight));
  const Qt::WindowFlags flags = form_->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  const QPoint screenCentre = form_->screen()->availableGeometry().center();
  EXPECT_LE((form_->frameGeometry().center() - screenCentre).manhattanLength(), 2);

  const QFont font = form_->font();
  EXPECT_EQ(font.families(), QStringList({kSans, kLibSans}));
  EXPECT_EQ(font.pixelSize(), design::kFormFont.pixelHeight);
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
