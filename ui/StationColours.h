// The station windows' colours, the same on Linux and Windows: idle grey, working blue, passed
// green, failed red, each with a text colour that stands out on it (white on the strong colours,
// black on grey), for an operator at arm's length. The state is always written on the tile too.
#pragma once

#include "Display.h"
#include "StationController.h"

namespace vexor {

struct TileColours {
  Rgb back;  // the tile's face
  Rgb text;  // its texts
  Rgb bar;   // the bar's filled part; the empty part is the face, framed in text colour
};

constexpr TileColours ColoursOf(TileRole role) {
  switch (role) {
    case TileRole::Working:
      return {0x1565C0, 0xFFFFFF, 0xFFFFFF};
    case TileRole::Passed:
      return {0x2E7D32, 0xFFFFFF, 0xFFFFFF};
    case TileRole::Failed:
      return {0xC62828, 0xFFFFFF, 0xFFFFFF};
    case TileRole::Idle:
      break;
  }
  return {0xD6D6D6, 0x202020, 0x202020};
}

}  // namespace vexor
