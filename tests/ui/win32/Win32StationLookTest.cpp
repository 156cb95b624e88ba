// The station window's look on Win32: the tiles' grid, colours an operator reads at arm's
// length, and the tile and header windows, whose texts are what the operator sees.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "Win32StationLook.h"
#include "Win32StationTiles.h"

namespace vexor::win32 {
namespace {

TEST(TileGrid, FillsTheAreaBelowTheHeaderInRowsOfEqualTiles) {
  const struct {
    std::size_t count;
    int columns;
    int rows;
  } rows[] = {{1, 1, 1}, {2, 2, 1}, {3, 2, 2}, {4, 2, 2}, {5, 3, 2}, {9, 3, 3}, {16, 4, 4}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.count);
    const std::vector<TileRect> tiles = TileGrid(row.count, kStationWidth, kStationHeight);
    ASSERT_EQ(tiles.size(), row.count);
    std::set<int> xs, ys;
    for (const TileRect& tile : tiles) {
      xs.insert(tile.x);
      ys.insert(tile.y);
      EXPECT_EQ(tile.width, tiles.front().width);
      EXPECT_EQ(tile.height, tiles.front().height);
      // Inside the client area, below the header, with a gap to every edge.
      EXPECT_GE(tile.x, kTileGap);
      EXPECT_GE(tile.y, kHeaderHeight + kTileGap);
      EXPECT_LE(tile.x + tile.width, kStationWidth - kTileGap);
      EXPECT_LE(tile.y + tile.height, kStationHeight - kTileGap);
    }
    EXPECT_EQ(static_cast<int>(xs.size()), row.columns);
    EXPECT_EQ(static_cast<int>(ys.size()), row.rows);
    // In reading order, and no two overlap.
    for (std::size_t i = 1; i < tiles.size(); ++i) {
      const TileRect& a = tiles[i - 1];
      const TileRect& b = tiles[i];
      EXPECT_TRUE(b.y > a.y || (b.y == a.y && b.x >= a.x + a.width + kTileGap)) << i;
    }
    // Four tiles on the first window: each large enough to read from a step back.
    if (row.count == 4) {
      EXPECT_GE(tiles.front().width, 450);
      EXPECT_GE(tiles.front().height, 250);
    }
  }
  EXPECT_TRUE(TileGrid(0, kStationWidth, kStationHeight).empty());
  // A window made very small still gets tiles of a pixel at least.
  for (const TileRect& tile : TileGrid(16, 20, 20)) {
    EXPECT_GE(tile.width, 1);
    EXPECT_GE(tile.height, 1);
  }
}

// WCAG's contrast ratio between two colours (1 to 21).
double Luminance(Rgb color) {
  const auto channel = [](unsigned value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel((color >> 16) & 0xFF) + 0.7152 * channel((color >> 8) & 0xFF) +
         0.0722 * channel(color & 0xFF);
}
double Contrast(Rgb a, Rgb b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(ColoursOf, EachRoleItsOwnFaceAndTextReadableOnIt) {
  std::set<Rgb> faces;
  for (TileRole role : {TileRole::Idle, TileRole::Working, TileRole::Passed, TileRole::Failed}) {
    SCOPED_TRACE(static_cast<int>(role));
    const TileColours colours = ColoursOf(role);
    faces.insert(colours.back);
    // 4.5: what the web's accessibility rules ask of ordinary text; the tiles' is larger.
    EXPECT_GE(Contrast(colours.text, colours.back), 4.5);
    EXPECT_GE(Contrast(colours.bar, colours.back), 3.0);
  }
  EXPECT_EQ(faces.size(), 4u);
  // Each colour is the one its name says: grey, blue, green, red the strongest channel.
  const auto strongest = [](Rgb color) {
    const unsigned r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
    return r > g && r > b ? 'r' : g > r && g > b ? 'g' : b > r && b > g ? 'b' : '-';
  };
  EXPECT_EQ(strongest(ColoursOf(TileRole::Idle).back), '-');
  EXPECT_EQ(strongest(ColoursOf(TileRole::Working).back), 'b');
  EXPECT_EQ(strongest(ColoursOf(TileRole::Passed).back), 'g');
  EXPECT_EQ(strongest(ColoursOf(TileRole::Failed).back), 'r');
  EXPECT_GE(Contrast(kHeaderText, kStationBack), 4.5);
  EXPECT_GE(Contrast(kHeaderReachedText, kHeaderReachedBack), 4.5);
}

std::wstring WindowText(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      ::GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

// A tile in a window never shown: its text lines and its role as the operator's tools read them.
TEST(TileWindow, KeepsWhatItShowsAsItsTextAndItsRoleAsAProperty) {
  HWND parent = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 500, 300, nullptr, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(parent, nullptr);
  {
    TileWindow tile;
    tile.Create(parent, 200);
    EXPECT_EQ(::GetDlgCtrlID(tile.Handle()), 200);
    StationTile shown;
    shown.label = "A1";
    shown.port = "COM7";
    shown.state = "programming";
    shown.percent = 45;
    shown.showBar = true;
    shown.percentText = "45%";
    shown.elapsed = "0:07";
    shown.units = "2 units";
    shown.role = TileRole::Working;
    tile.Show(shown);
    EXPECT_EQ(WindowText(tile.Handle()), L"A1\r\nCOM7\r\nprogramming\r\n45%\r\n0:07\r\n\r\n2 units");
    EXPECT_EQ(reinterpret_cast<INT_PTR>(::GetPropW(tile.Handle(), kTileRoleProperty)), 2);
    shown.state = "failed";
    shown.showBar = false;
    shown.percentText.clear();
    shown.result = "device error 1 (Несовпадение модели)";
    shown.role = TileRole::Failed;
    tile.Show(shown);
    EXPECT_EQ(WindowText(tile.Handle()),
              L"A1\r\nCOM7\r\nfailed\r\n\r\n0:07\r\ndevice error 1 (Несовпадение модели)\r\n2 units");
    EXPECT_EQ(reinterpret_cast<INT_PTR>(::GetPropW(tile.Handle(), kTileRoleProperty)), 4);
    // It paints whatever its size, a tiny one too.
    tile.Place(0, 0, 3, 3);
    EXPECT_TRUE(::UpdateWindow(tile.Handle()));
  }
  ::DestroyWindow(parent);
}

TEST(HeaderWindow, KeepsItsLinesAsItsText) {
  HWND parent = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1024, 100, nullptr, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(parent, nullptr);
  {
    HeaderWindow header;
    header.Create(parent, 100);
    StationHeader shown;
    shown.title = "Line 3";
    shown.image = "VX  SHA-256 0123456789ab";
    shown.workOrder = "work order WO-1";
    shown.operatorName = "operator Ann";
    shown.counts = "passed 3 · failed 0 · total 3";
    shown.yield = "first-pass yield 100%";
    shown.rate = "12.0 units/h";
    shown.left = "quantity reached";
    shown.quantityReached = true;
    header.Show(shown);
    EXPECT_EQ(WindowText(header.Handle()),
              L"Line 3\r\nVX  SHA-256 0123456789ab\r\nwork order WO-1\r\noperator Ann\r\n"
              L"passed 3 · failed 0 · total 3\r\nfirst-pass yield 100%\r\n12.0 units/h\r\n"
              L"quantity reached");
    header.Place(0, 0, 1024, kHeaderHeight);
    EXPECT_TRUE(::UpdateWindow(header.Handle()));
  }
  ::DestroyWindow(parent);
}

}  // namespace
}  // namespace vexor::win32
