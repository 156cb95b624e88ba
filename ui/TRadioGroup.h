// TRadioGroup: a group box holding one column of radio buttons made from a list of items, the
// port list of the window.
//
// The items are the model: Add, Insert and Clear rebuild the buttons, and the buttons share the
// group's height evenly, one row per item. Selecting an item, by the operator's click or by
// SetItemIndex in code, fires itemClicked(name) once, the same way for both. UI thread only.
#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QStringList>

class QRadioButton;

namespace vexor {

class TRadioGroup : public QGroupBox {
  Q_OBJECT

 public:
  explicit TRadioGroup(QWidget* parent = nullptr);

  const QStringList& Items() const { return items_; }
  void Clear();
  void Add(const QString& item);
  // index may be 0..Items().size(); out of range appends.
  void Insert(int index, const QString& item);

  // The selected item, -1 for none.
  int ItemIndex() const { return itemIndex_; }
  // Selects an item as the operator's click would: when the selection changes to an item,
  // itemClicked fires before this returns. -1 or an index out of range selects nothing and
  // fires nothing.
  void SetItemIndex(int index);

  QRadioButton* Button(int index) const;

 Q_SIGNALS:
  // Named apart from QGroupBox::clicked(bool), which a box without a check mark never sends.
  void itemClicked(const QString& name);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void RebuildButtons();
  void ArrangeButtons();
  QWidget* PreviousTabStop() const;
  void OnButtonToggled(int id, bool checked);

  QStringList items_;
  int itemIndex_ = -1;
  QButtonGroup group_;
};

}  // namespace vexor
