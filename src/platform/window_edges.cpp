/*
 * Sorts a pointer position into one of eight resize zones or none, testing the corners before the
 * plain sides so that a point in both counts as a corner.
 */
#include "platform/window_edges.hpp"

namespace velnor::platform {

Edge edge_at(double x, double y, int width, int height, int border) {
  if (width <= 0 || height <= 0 || x < 0 || y < 0 || x >= width || y >= height) return Edge::None;
  // With the default border of 6 a corner reaches 18 pixels along each side: in an 800 × 600
  // window (10, 3) is NorthWest and (20, 3) is North.
  const double corner = border * 3;
  bool west = x < border;
  bool east = x >= width - border;
  bool north = y < border;
  bool south = y >= height - border;
  bool near_west = x < corner;
  bool near_east = x >= width - corner;
  bool near_north = y < corner;
  bool near_south = y >= height - corner;
  if ((north && near_west) || (west && near_north)) return Edge::NorthWest;
  if ((north && near_east) || (east && near_north)) return Edge::NorthEast;
  if ((south && near_west) || (west && near_south)) return Edge::SouthWest;
  if ((south && near_east) || (east && near_south)) return Edge::SouthEast;
  if (north) return Edge::North;
  if (south) return Edge::South;
  if (west) return Edge::West;
  if (east) return Edge::East;
  return Edge::None;
}

}  // namespace velnor::platform
