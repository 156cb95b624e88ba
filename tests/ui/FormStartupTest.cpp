// Start-up (FormCreate) and the port list: the caption, the log's first lines, the list's order,
// ports held by others, and the port search button.
#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include "FormFixture.h"
#include "HeldPort.h"
#include "ImageContainer.h"
#include "PtyPair.h"
#include "ScopedEnv.h"
#include "TRadioGroup.h"

namespace vexor::testing {
namespace {

enum class ImageFile { Good, Missing, Directory };

struct StartupCase {
  const char* name;
  ImageFile image;
  const char* fileName;
  std::string description;  // Windows-1251 bytes
  std::vector<std::string> ports;
  QString expectedCaption;  // "%1" stands for the image path
  QStringList expectedItems;
};

class Startup : public ::testing::TestWithParam<StartupCase> {};

TEST_P(Startup, CaptionLogAndPortList) {
  const StartupCase& c = GetParam();
  TempDir dir;
  std::string path = dir.Path(c.fileName);
  if (c.image == ImageFile::Good) WriteImage(dir, 300, c.description, c.fileName);
  if (c.image == ImageFile::Directory) std::filesystem::create_directory(path);
  FakePorts ports{c.ports, {}};

  auto form = StartForm(path, ports.Source());

  const QString shownPath = QFile::decodeName(QByteArray::fromStdString(path));
  EXPECT_EQ(form->windowTitle(), c.expectedCaption.arg(shownPath));
  EXPECT_EQ(LogLines(*form), QStringList({shownPath, QString::number(c.ports.size())}));
  EXPECT_EQ(Control<TRadioGroup>(*form, "RadioGroup1")->Items(), c.expectedItems);
  EXPECT_EQ(form->Image().ImageParam, 1);
}

// Image file, its name, description (Windows-1251); ports; then caption and list.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, Startup,
    ::testing::Values(
        // "Проба" in Windows-1251: the caption is decoded for the screen.
        StartupCase{"ImageWithTwoPorts", ImageFile::Good, "image.bin", "VXRFID-2 \xcf\xf0\xee\xe1\xe0", {"ttyUSB1", "ttyACM0"}, Utf8("VXRFID-2 Проба"), {"ttyACM0", "ttyUSB1"}},
        StartupCase{"MissingImageStillFillsList", ImageFile::Missing, "gone.bin", "", {"ttyS0", "ttyS1"}, "Error open file \"%1\"", {"ttyS0", "ttyS1"}},
        StartupCase{"DirectoryAsImage", ImageFile::Directory, "folder", "", {"ttyS0"}, "Error open file \"%1\"", {"ttyS0"}},
        // A path in UTF-8 survives both the log line and the error caption.
        StartupCase{"CyrillicPathMissing", ImageFile::Missing, "образ.bin", "", {"ttyS0"}, "Error open file \"%1\"", {"ttyS0"}},
        StartupCase{"NoPorts", ImageFile::Good, "image.bin", "VXRFID x", {}, "VXRFID x", {}}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

TEST(StartupWithoutArgument, OwnExecutableCarriesTheImage) {
  FakePorts ports;
  const char* argv[] = {"Prg_Vexor"};
  TForm1 form(1, argv, ports.Source());
  EXPECT_EQ(form.Image().ImageParam, 0);
  EXPECT_EQ(LogLines(form).first(),
            QFile::decodeName(QByteArray::fromStdString(OwnExecutablePath())));
  EXPECT_EQ(LogLines(form).last(), QStringLiteral("0"));
}

struct OrderCase {
  std::vector<std::string> enumeration;
  QStringList expected;
};

class PortOrder : public ::testing::TestWithParam<OrderCase> {};

// The insertion rule is not a sort: the result depends on the order the system lists the ports.
TEST_P(PortOrder, ListFollowsTheInsertionRule) {
  TempDir dir;
  FakePorts ports{GetParam().enumeration, {}};
  auto form = StartForm(WriteImage(dir, 100, "VXRFID x"), ports.Source());
  EXPECT_EQ(Control<TRadioGroup>(*form, "RadioGroup1")->Items(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortOrder,
    ::testing::Values(OrderCase{{"COM1", "COM2", "COM10"}, {"COM1", "COM10", "COM2"}},
                      OrderCase{{"COM10", "COM2", "COM1"}, {"COM1", "COM2", "COM10"}},
                      OrderCase{{"COM1", "COM10", "COM2"}, {"COM1", "COM2", "COM10"}},
                      OrderCase{{"COM3", "COM1", "COM11", "COM4"},
                                {"COM1", "COM4", "COM11", "COM3"}}));

TEST(PortList, PortsThatFailTheProbeAreCountedButNotListed) {
  TempDir dir;
  FakePorts ports{{"ttyUSB0", "ttyUSB1", "ttyUSB2"}, {"ttyUSB1"}};
  auto form = StartForm(WriteImage(dir, 100, "VXRFID x"), ports.Source());
  EXPECT_EQ(LogLines(*form).last(), QStringLiteral("3"));
  EXPECT_EQ(Control<TRadioGroup>(*form, "RadioGroup1")->Items(),
            QStringList({"ttyUSB0", "ttyUSB2"}));
}

// Real pseudo-terminals reached through VEXOR_PORTS and the real probe: one of them is held, the
// way another program holds a port, and is left out until it is released and the operator
// searches again.
TEST(PortList, HeldPortMissingUntilReleasedAndSearchedAgain) {
  TempDir dir;
  PtyPair free;
  PtyPair held;
  ScopedEnv env("VEXOR_PORTS", held.slavePath + ":" + free.slavePath);
  vexor::UniqueFd holder = HoldLocked(held.slavePath);

  auto form = StartForm(WriteImage(dir, 100, "VXRFID x"), PortSource{});
  auto* list = Control<TRadioGroup>(*form, "RadioGroup1");
  EXPECT_EQ(LogLines(*form).last(), QStringLiteral("2"));
  EXPECT_EQ(list->Items(), QStringList({QString::fromStdString(free.slavePath)}));

  holder.reset();
  QTest::mouseClick(Control<QPushButton>(*form, "Button1"), Qt::LeftButton);

  // The old item is gone, not kept beside the new ones (the order is the rule's, tested above);
  // the search logs its own count.
  QStringList items = list->Items();
  items.sort();
  QStringList expected{QString::fromStdString(held.slavePath),
                       QString::fromStdString(free.slavePath)};
  expected.sort();
  EXPECT_EQ(items, expected);
  EXPECT_EQ(LogLines(*form).mid(1), QStringList({"2", "2"}));
}

TEST(PortList, SearchButtonRebuildsTheList) {
  TempDir dir;
  // Choosing a port opens it, so the listed ports are pseudo-terminals that open for real.
  PtyPair first;
  PtyPair second;
  FakePorts ports{{first.slavePath, second.slavePath}, {}};
  auto form = StartForm(WriteImage(dir, 100, "VXRFID x"), ports.Source());
  auto* list = Control<TRadioGroup>(*form, "RadioGroup1");
  list->SetItemIndex(0);
  ASSERT_EQ(list->ItemIndex(), 0);

  ports.names = {"ttyACM3"};
  QTest::mouseClick(Control<QPushButton>(*form, "Button1"), Qt::LeftButton);
  EXPECT_EQ(list->Items(), QStringList({"ttyACM3"}));
  EXPECT_EQ(list->ItemIndex(), -1);
  EXPECT_EQ(LogLines(*form).mid(1), QStringList({"2", "1"}));

  ports.names.clear();
  QTest::mouseClick(Control<QPushButton>(*form, "Button1"), Qt::LeftButton);
  EXPECT_TRUE(list->Items().isEmpty());
  EXPECT_EQ(LogLines(*form).last(), QStringLiteral("0"));
}

}  // namespace
}  // namespace vexor::testing
