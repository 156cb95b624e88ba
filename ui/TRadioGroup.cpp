#include "TRadioGroup.h"

#include <QEvent>
#include <QRadioButton>
#include <QSignalBlocker>
#include <algorithm>

namespace vexor {
namespace {

// Room kept free at the sides and under the frame's top line.
constexpr int kSideMargin = 4;
constexpr int kBottomMargin = 5;

}  // namespace

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent) {
  group_.setExclusive(true);
  connect(&group_, &QButtonGroup::idToggled, this, &TRadioGroup::OnButtonToggled);
}

QRadioButton* TRadioGroup::Button(int index) const {
  return qobject_cast<QRadioButton*>(group_.button(index));
}

void TRadioGroup::Clear() {
  items_.clear();
  itemIndex_ = -1;
  RebuildButtons();
}

void TRadioGroup::Add(const QString& item) {
  Insert(static_cast<int>(items_.size()), item);
}

void TRadioGroup::Insert(int index, const QString& item) {
  if (index < 0 || index > items_.size()) index = static_cast<int>(items_.size());
  items_.insert(index, item);
  // The selection stays on the same item.
  if (itemIndex_ >= index) ++itemIndex_;
  RebuildButtons();
}

void TRadioGroup::SetItemIndex(int index) {
  if (index < 0 || index >= items_.size()) {
    if (QAbstractButton* checked = group_.checkedButton()) {
      // An exclusive group refuses to uncheck its last checked button.
      group_.setExclusive(false);
      checked->setChecked(false);
      group_.setExclusive(true);
    }
    itemIndex_ = -1;
    return;
  }
  // The button's toggle reports the change, exactly as it does for the operator's click.
  Button(index)->setChecked(true);
}

void TRadioGroup::OnButtonToggled(int id, bool checked) {
  if (!checked || id == itemIndex_) return;
  itemIndex_ = id;
  emit itemClicked(items_.at(id));
}

void TRadioGroup::RebuildButtons() {
  const QList<QAbstractButton*> old = group_.buttons();
  for (QAbstractButton* button : old) {
    group_.removeButton(button);
    delete button;  // owned by this widget as its Qt parent
  }
  QWidget* previous = PreviousTabStop();
  for (int i = 0; i < items_.size(); ++i) {
    auto* button = new QRadioButton(items_.at(i), this);  // owned by this widget
    button->setObjectName(QStringLiteral("RadioGroup1Item%1").arg(i));
    group_.addButton(button, i);
    if (i == itemIndex_) {
      QSignalBlocker quiet(group_);
      button->setChecked(true);
    }
    // Tab reaches the buttons where the group stands in the window, not at the window's end.
    if (previous != nullptr) setTabOrder(previous, button);
    previous = button;
    button->show();
  }
  ArrangeButtons();
}

QWidget* TRadioGroup::PreviousTabStop() const {
  // Qt links only widgets that take focus, and the group itself takes none: the buttons go
  // after the nearest one before it.
  for (QWidget* widget = previousInFocusChain(); widget != this;
       widget = widget->previousInFocusChain()) {
    if (widget->focusPolicy() != Qt::NoFocus && !isAncestorOf(widget)) return widget;
  }
  return nullptr;
}

void TRadioGroup::ArrangeButtons() {
  const QList<QAbstractButton*> buttons = group_.buttons();
  if (buttons.isEmpty()) return;
  const int count = static_cast<int>(buttons.size());
  // One column: the rows share the height under the frame's top line evenly, the remainder split
  // above and below.
  const int textHeight = fontMetrics().height();
  const int available = std::max(height() - textHeight - kBottomMargin, count);
  const int rowHeight = available / count;
  const int top = textHeight + 1 + (available % count) / 2;
  const int width = std::max(this->width() - 2 * kSideMargin - 2, 1);
  for (int i = 0; i < count; ++i) {
    group_.button(i)->setGeometry(kSideMargin, top + i * rowHeight, width, rowHeight);
  }
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  ArrangeButtons();
}

void TRadioGroup::changeEvent(QEvent* event) {
  QGroupBox::changeEvent(event);
  if (event->type() == QEvent::FontChange) ArrangeButtons();
}

}  // namespace vexor
