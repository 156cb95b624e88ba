/*
 * Splits the area below the header into equal tiles by integer arithmetic, rounding sizes down.
 */
#include "Win32StationLook.h"

#include <algorithm>
#include <cmath>

namespace vexor::win32 {

std::vector<TileRect> TileGrid(std::size_t count, int clientWidth, int clientHeight) {
  std::vector<TileRect> tiles;
  if (count == 0) return tiles;
  // Five slots give ceil(2.24) = 3 columns and (5 + 2) / 3 = 2 rows.
  const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
  const int rows = static_cast<int>((count + static_cast<std::size_t>(columns) - 1) /
                                    static_cast<std::size_t>(columns));
  const int top = kHeaderHeight + kTileGap;
  // Across there is one gap more than columns; down, top already holds the first gap. Five slots
  // in 1024 by 720 get 328 by 283 each.
  const int width = std::max(1, (clientWidth - kTileGap * (columns + 1)) / columns);
  const int height = std::max(1, (clientHeight - top - kTileGap * rows) / rows);
  for (std::size_t index = 0; index < count; ++index) {
    const int column = static_cast<int>(index % static_cast<std::size_t>(columns));
    const int row = static_cast<int>(index / static_cast<std::size_t>(columns));
    tiles.push_back({kTileGap + column * (width + kTileGap), top + row * (height + kTileGap),
                     width, height});
  }
  return tiles;
}

}  // namespace vexor::win32
