// Which edge of an undecorated window a pointer is on: the host resizes the window from
// there, since there is no frame of the system's to grab.
#pragma once

namespace velnor::platform {

enum class Edge { None, North, South, East, West, NorthWest, NorthEast, SouthWest, SouthEast };

inline constexpr int kResizeBorder = 6;  // pixels inside the window's edge

// The edge under (x, y) in a window of width × height; corners take a wider square so
// that they are easy to hit.
Edge edge_at(double x, double y, int width, int height, int border = kResizeBorder);

}  // namespace velnor::platform
