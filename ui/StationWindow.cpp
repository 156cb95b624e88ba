/*
 * Draws the station's header and tiles with Qt and hands the operator's actions to the controller
 * the window owns. The controller answers through ShowHeader and ShowTile; a tile whose progress
 * alone moved waits in pendingProgress_ for a timer, while other changes are drawn at once.
 * Closing while updates run takes two passes: closeEvent starts the controller's shutdown and
 * ignores the event, then Closed sets closed_ and closes the window again.
 */
#include "StationWindow.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "StationColours.h"
#include "StationTexts.h"

namespace vexor {
namespace {

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

QFont Sized(QFont font, int points, bool bold = false) {
  font.setPointSize(points);
  font.setBold(bold);
  return font;
}

// How often a tile whose progress alone moves is drawn. A progress bar paints itself at once
// whenever its value changes: sixteen tiles moving a percent at a time were some 600 paints a
// second, most of the window's CPU, taken from the cores the devices' updates run on. Ten a
// second still moves smoothly to the eye; a change of state is drawn at once.
constexpr int kProgressEveryMs = 100;

// Whether `next` differs from `shown` in its progress alone: the bar, its percentage, the time.
bool OnlyProgressMoved(const StationTile& shown, const StationTile& next) {
  // Takes the three progress fields from `shown`, so whatever still differs is a real change: 45%
  // to 46% gives true, "programming" to "done" gives false. An identical tile also gives true.
  StationTile same = next;
  same.percent = shown.percent;
  same.percentText = shown.percentText;
  same.elapsed = shown.elapsed;
  return same == shown;
}

}  // namespace

namespace {

QColor QColorOf(Rgb rgb) {
  // Red sits in bits 16-23, green in 8-15, blue in 0-7: 0x102030 gives 16, 32, 48.
  return QColor(static_cast<int>(rgb >> 16 & 0xFF), static_cast<int>(rgb >> 8 & 0xFF),
                static_cast<int>(rgb & 0xFF));
}

}  // namespace

QColor ColourOf(TileRole role) {
  return QColorOf(ColoursOf(role).back);
}

StationTileWidget::StationTileWidget(QWidget* parent) : QFrame(parent) {
  setAutoFillBackground(true);
  setFrameShape(QFrame::Box);
  setLineWidth(2);
  setMinimumSize(300, 220);
  auto* layout = new QVBoxLayout(this);
  const QFont base = font();
  label = new QLabel(this);
  label->setFont(Sized(base, 26, true));
  state = new QLabel(this);
  state->setFont(Sized(base, 22, true));
  port = new QLabel(this);
  port->setFont(Sized(base, 12));
  bar = new QProgressBar(this);
  // With a range of 0 to 100 the bar's own text equals the tile's percent, so percentText is not
  // drawn separately.
  bar->setRange(0, 100);
  bar->setTextVisible(true);
  bar->setFont(Sized(base, 14, true));
  bar->setMinimumHeight(28);
  elapsed = new QLabel(this);
  elapsed->setFont(Sized(base, 16));
  result = new QLabel(this);
  result->setFont(Sized(base, 16));
  // A long result breaks into lines instead of widening the tile.
  result->setWordWrap(true);
  units = new QLabel(this);
  units->setFont(Sized(base, 14));
  for (QLabel* line : {label, state, port}) layout->addWidget(line);
  layout->addWidget(bar);
  for (QLabel* line : {elapsed, result, units}) layout->addWidget(line);
  layout->addStretch();
}

void StationTileWidget::Show(const StationTile& tile) {
  QPalette colours = palette();
  colours.setColor(QPalette::Window, ColourOf(tile.role));
  colours.setColor(QPalette::WindowText, QColorOf(ColoursOf(tile.role).text));
  setPalette(colours);
  // Kept whole, because ShowTile compares the next tile with it to tell progress from a change of
  // state.
  shown_ = tile;
  label->setText(Q(tile.label));
  state->setText(Q(tile.state).toUpper());
  port->setText(Q(tile.port));
  bar->setVisible(tile.showBar);
  bar->setValue(tile.percent);
  elapsed->setText(Q(tile.elapsed));
  result->setText(Q(tile.result));
  units->setText(Q(tile.units));
}

StationWindow::StationWindow(StationController::Now now) : controller_(*this, std::move(now)) {
  setWindowTitle(Q(station_text::kProgram));
  auto* layout = new QVBoxLayout(this);
  const QFont base = font();
  title_ = new QLabel(this);
  title_->setFont(Sized(base, 22, true));
  layout->addWidget(title_);
  // The image; the order and who works; the counts; the plan.
  for (int line = 0; line < 4; ++line) {
    auto* label = new QLabel(this);
    label->setFont(Sized(base, line == 2 || line == 3 ? 18 : 13, line >= 2));
    headerLines_.push_back(label);
    layout->addWidget(label);
  }
  grid_ = new QGridLayout();
  grid_->setSpacing(12);
  layout->addLayout(grid_, 1);
  connect(&ticker_, &QTimer::timeout, this, [this] { controller_.Tick(); });
  // Runs only after ShowTile has put something aside. Updates arriving meanwhile overwrite the
  // entry of their tile, so one firing draws just the latest state of each.
  progressTimer_.setSingleShot(true);
  progressTimer_.setInterval(kProgressEveryMs);
  connect(&progressTimer_, &QTimer::timeout, this, [this] {
    for (const auto& [index, tile] : pendingProgress_) tiles_[index]->Show(tile);
    pendingProgress_.clear();
  });
}

StationWindow::~StationWindow() = default;

std::string StationWindow::Open(const std::string& stationFile, const std::string& ownExecutable) {
  return controller_.Open(stationFile, ownExecutable);
}

void StationWindow::ShowFault(const std::string& error) {
  // Before the window is on screen the box gets no parent and stands on its own.
  QMessageBox::critical(isVisible() ? this : nullptr, Q(station_text::kProgram), Q(error));
}

void StationWindow::StartBinding() {
  controller_.StartBinding();
  saveBindings_ = new QPushButton(Q(station_text::kSaveBindings), this);
  saveBindings_->setFont(Sized(font(), 16, true));
  // Position 1 is right under the title, above the header lines. The cast relies on the
  // constructor having installed a QVBoxLayout.
  static_cast<QVBoxLayout*>(layout())->insertWidget(1, saveBindings_);
  connect(saveBindings_, &QPushButton::clicked, this, [this] {
    const std::string error = controller_.EndBinding();
    if (error.empty()) {
      QMessageBox::information(this, Q(station_text::kProgram), Q(station_text::kBindingsSaved));
      // Goes through closeEvent like any other close, so the controller is shut down too. After a
      // fault the window stays open and the button can be pressed again.
      close();
    } else {
      QMessageBox::critical(this, Q(station_text::kProgram), Q(error));
    }
  });
}

void StationWindow::ShowHeader(const StationHeader& header) {
  title_->setText(Q(header.title));
  setWindowTitle(Q(header.title) + QStringLiteral(" - ") + Q(station_text::kProgram));
  // Skips empty parts together with their separator: without a work order the line starts directly
  // with the operator.
  const auto joined = [](std::initializer_list<std::string> parts) {
    QString text;
    for (const std::string& part : parts) {
      if (part.empty()) continue;
      text += (text.isEmpty() ? QString() : QStringLiteral("    ")) + Q(part);
    }
    return text;
  };
  headerLines_[0]->setText(joined({header.image}));
  headerLines_[1]->setText(joined({header.workOrder, header.operatorName}));
  headerLines_[2]->setText(joined({header.counts, header.yield, header.rate}));
  headerLines_[3]->setText(Q(header.left));
  QPalette colours = headerLines_[3]->palette();
  // The normal colour comes from the window's palette, since the label's own may still hold the
  // green of a reached quantity.
  colours.setColor(QPalette::WindowText, header.quantityReached
                                             ? ColourOf(TileRole::Passed)
                                             : palette().color(QPalette::WindowText));
  headerLines_[3]->setPalette(colours);
}

void StationWindow::ShowTile(std::size_t index, const StationTile& tile) {
  bool made = false;
  while (tiles_.size() <= index) {
    auto* widget = new StationTileWidget(this);
    const int count = static_cast<int>(controller_.File().slots.size());
    // A grid as square as possible: 6 slots give 3 columns, so index 4 lands in row 1, column 1.
    // The minimum of 1 keeps the division and remainder below valid with no slots.
    const int columns = std::max(1, static_cast<int>(std::ceil(std::sqrt(count))));
    const int at = static_cast<int>(tiles_.size());
    grid_->addWidget(widget, at / columns, at % columns);
    // Every tile the same size, whatever its texts.
    grid_->setColumnStretch(at % columns, 1);
    grid_->setRowStretch(at / columns, 1);
    tiles_.push_back(widget);
    made = true;
  }
  // A widget just made has shown nothing yet, so its first tile is drawn without waiting.
  if (!made && OnlyProgressMoved(tiles_[index]->Shown(), tile)) {
    pendingProgress_[index] = tile;
    // A running timer is left alone; restarting it on each update would keep postponing the
    // drawing while progress is steady.
    if (!progressTimer_.isActive()) progressTimer_.start();
    return;
  }
  // Drops progress still waiting, or the timer would paint an older "programming" over the new
  // state.
  pendingProgress_.erase(index);
  tiles_[index]->Show(tile);
}

void StationWindow::PostTask(Task task) {
  // Queued even when called on the UI thread, so the task never runs inside the caller. Qt
  // discards it if the window is destroyed first.
  QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void StationWindow::StartTicker(std::chrono::milliseconds interval) {
  ticker_.start(static_cast<int>(interval.count()));
}

void StationWindow::Closed() {
  // Must be set before close(), because closeEvent accepts at once only when it sees it.
  closed_ = true;
  // Within closeEvent the close under way is accepted there; a close asked anew would be lost.
  if (!inCloseEvent_) close();
}

void StationWindow::closeEvent(QCloseEvent* event) {
  if (closed_) return event->accept();
  if (controller_.Working()) {
    if (asked_) return event->ignore();  // already stopping
    const bool stop =
        askClose_ ? askClose_()
                  : QMessageBox::question(this, Q(station_text::kProgram),
                                          Q(station_text::kCloseWhileWorking)) == QMessageBox::Yes;
    // A "no" leaves the updates running and asked_ unset, so the next close asks again.
    if (!stop) return event->ignore();
    asked_ = true;
  }
  // Every running update is stopped and gets its record; Closed() comes once all have ended,
  // at once when none runs.
  inCloseEvent_ = true;
  // May call Closed() before it returns; inCloseEvent_ then keeps that from starting a nested
  // close, and closed_ is read just below.
  controller_.Close();
  inCloseEvent_ = false;
  if (closed_) return event->accept();
  event->ignore();
}

}  // namespace vexor
