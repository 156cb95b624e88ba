// TRadioGroup: the item list and its buttons, and selection firing itemClicked the same way
// for the operator's click and for code.
#include <gtest/gtest.h>

#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include "TRadioGroup.h"
#include "UiTestSupport.h"

namespace vexor {
namespace {

enum class Selecting { InCode, ByClick };

// Runs each test body once per way of selecting, so both must give the same signal and the same
// checked button.
class RadioGroupSelect : public ::testing::TestWithParam<Selecting> {
 protected:
  void SetUp() override {
    // Sized, filled and shown before any selection, because the simulated click aims at a pixel of
    // a laid-out button.
    group_.resize(129, 145);
    for (const char* item : {"COM1", "COM2", "COM3"}) group_.Add(item);
    group_.show();
  }
  void Select(int index) {
    if (GetParam() == Selecting::InCode) {
      group_.SetItemIndex(index);
    } else {
      // On the indicator: Qt takes a click on the indicator or the text, not the empty row.
      QRadioButton* button = group_.Button(index);
      // Half the height keeps the click on the row's middle whatever height the group gave it: y
      // is 10 for a row 20 pixels high.
      QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    }
  }
  TRadioGroup group_;
};

TEST_P(RadioGroupSelect, FiresOncePerChangeWithTheItemsName) {
  // The spy counts only what is emitted after its construction, so it has to exist before the
  // first Select.
  QSignalSpy clicked(&group_, &TRadioGroup::itemClicked);
  Select(1);
  ASSERT_EQ(clicked.size(), 1);
  EXPECT_EQ(clicked.at(0).at(0).toString(), QStringLiteral("COM2"));
  EXPECT_EQ(group_.ItemIndex(), 1);

  Select(1);  // no change, no second start of the update
  EXPECT_EQ(clicked.size(), 1);

  Select(2);
  ASSERT_EQ(clicked.size(), 2);
  EXPECT_EQ(clicked.at(1).at(0).toString(), QStringLiteral("COM3"));
  // Choosing the third item must also release the second, as only one button may stay checked.
  EXPECT_FALSE(group_.Button(1)->isChecked());
  EXPECT_TRUE(group_.Button(2)->isChecked());
}

INSTANTIATE_TEST_SUITE_P(Both, RadioGroupSelect,
                         ::testing::Values(Selecting::InCode, Selecting::ByClick),
                         [](const auto& row) {
                           return std::string(row.param == Selecting::InCode ? "InCode"
                                                                              : "ByClick");
                         });

TEST(RadioGroup, ItemsBecomeOneColumnOfButtonsInOrder) {
  TRadioGroup group;
  group.resize(129, 145);
  group.Add("COM1");
  group.Add("COM3");
  group.Insert(1, "COM2");
  // Three items exist by now, so index 99 puts COM4 at index 3.
  group.Insert(99, "COM4");  // out of range appends
  ASSERT_EQ(group.Items(), QStringList({"COM1", "COM2", "COM3", "COM4"}));
  ASSERT_EQ(group.findChildren<QRadioButton*>().size(), 4);
  for (int i = 0; i < 4; ++i) {
    QRadioButton* button = group.Button(i);
    EXPECT_EQ(button->text(), group.Items().at(i));
    EXPECT_TRUE(group.rect().contains(button->geometry())) << i;
    EXPECT_EQ(button->x(), group.Button(0)->x()) << "one column";
    // Each row must start exactly one button height below the previous one, leaving no gap or
    // overlap.
    if (i > 0) {
      EXPECT_EQ(button->y() - group.Button(i - 1)->y(), button->height())
          << "rows share the height";
    }
  }
}

TEST(RadioGroup, SelectionFollowsItsItemThroughInsertsAndEndsWithClear) {
  TRadioGroup group;
  group.Add("COM1");
  group.Add("COM2");
  QSignalSpy clicked(&group, &TRadioGroup::itemClicked);
  group.SetItemIndex(1);
  // Inserting ahead of the selected COM2 moves it from index 1 to 2, and the selection has to move
  // with it.
  group.Insert(0, "COM0");
  EXPECT_EQ(group.ItemIndex(), 2);
  EXPECT_TRUE(group.Button(2)->isChecked());
  EXPECT_EQ(clicked.size(), 1) << "rebuilding the buttons is no selection";

  group.SetItemIndex(-1);
  EXPECT_EQ(group.ItemIndex(), -1);
  EXPECT_FALSE(group.Button(2)->isChecked());
  // With three items 7 is out of range: nothing gets selected and no signal is fired.
  group.SetItemIndex(7);
  EXPECT_EQ(group.ItemIndex(), -1);
  EXPECT_EQ(clicked.size(), 1);

  // Selects an item again first; otherwise the index would already be -1 and Clear would have no
  // selection to drop.
  group.SetItemIndex(0);
  group.Clear();
  EXPECT_TRUE(group.Items().isEmpty());
  EXPECT_EQ(group.ItemIndex(), -1);
  // Buttons merely scheduled with deleteLater would still be found as children here, so Clear has
  // to remove them at once.
  EXPECT_TRUE(group.findChildren<QRadioButton*>().isEmpty());
}

}  // namespace
}  // namespace vexor
