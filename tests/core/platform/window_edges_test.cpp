/*
 * Checks which resize edge edge_at reports for a pointer position in a 1280 by 800 window,
 * including corners, points outside and an empty window.
 */
#include <gtest/gtest.h>

#include "platform/window_edges.hpp"

namespace velnor::platform {
namespace {

TEST(WindowEdges, BordersCornersAndInside) {
  struct Case {
    double x, y;
    Edge edge;
  };
  // The border is 6 units deep: y = 5 is North and 6 is None; x = 1274 (1280 - 6) is East and 1273
  // is None. Corners reach further along the border, so (10, 2) is still NorthWest.
  const Case cases[] = {
      {640, 400, Edge::None},      {640, 0, Edge::North},        {640, 799, Edge::South},
      {0, 400, Edge::West},        {1279, 400, Edge::East},      {0, 0, Edge::NorthWest},
      {1279, 0, Edge::NorthEast},  {0, 799, Edge::SouthWest},    {1279, 799, Edge::SouthEast},
      {10, 2, Edge::NorthWest},    {2, 790, Edge::SouthWest},    {1270, 797, Edge::SouthEast},
      {640, 5, Edge::North},       {640, 6, Edge::None},         {1274, 400, Edge::East},
      {1273, 400, Edge::None},     {-1, 400, Edge::None},        {1280, 400, Edge::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(edge_at(c.x, c.y, 1280, 800), c.edge) << c.x << "," << c.y;
  }
  EXPECT_EQ(edge_at(0, 0, 0, 0), Edge::None);
}

}  // namespace
}  // namespace velnor::platform
