// How the Windows station window looks: each tile role's colours, the header's band, and where
// the tiles sit. Sized for an operator standing at arm's length from the screen: the tiles fill
// the window, their fonts grow with them, and every colour carries its text in a colour that
// stands out on it (white on the strong colours, black on grey).
//
// No system call here: the grid's arithmetic is tested on its own.
#pragma once

#include <cstddef>
#include <vector>

#include "Display.h"
#include "StationColours.h"
#include "StationController.h"

namespace vexor::win32 {

using vexor::ColoursOf;
using vexor::TileColours;

// The window behind the tiles, and the header's band on it; once the planned quantity is
// reached the band turns amber, and its text says so too.
inline constexpr Rgb kStationBack = 0x303030;
inline constexpr Rgb kHeaderText = 0xFFFFFF;
inline constexpr Rgb kHeaderReachedBack = 0xF9A825;
inline constexpr Rgb kHeaderReachedText = 0x000000;

// The window's first size (its client area; the operator may resize it), the header's height
// and the gap around and between the tiles, in pixels.
inline constexpr int kStationWidth = 1024;
inline constexpr int kStationHeight = 720;
inline constexpr int kHeaderHeight = 124;
inline constexpr int kTileGap = 10;

struct TileRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The tiles of `count` slots in the area below the header of a client area of that size: as
// many columns as the square root of the count rounded up, rows as needed, all of one size,
// in reading order. Never narrower or lower than one pixel.
std::vector<TileRect> TileGrid(std::size_t count, int clientWidth, int clientHeight);

}  // namespace vexor::win32
