#include <algorithm>
#include <cmath>

#include "app/context/app_context.h"

namespace kr::app::context {
namespace {

struct Rgb {
  std::uint8_t r, g, b;
};

constexpr Rgb kOrange{0xF9, 0x73, 0x16};
constexpr Rgb kWhite{0xFF, 0xFF, 0xFF};

// Distance from point p to the segment a-b.
double segment_distance(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// Coverage of a rounded square of side 32 and corner radius 8 at a pixel centre.
double in_rounded_square(double x, double y) {
  constexpr double r = 8, n = 32;
  const double cx = std::clamp(x, r, n - r), cy = std::clamp(y, r, n - r);
  return std::clamp(r + 0.5 - std::hypot(x - cx, y - cy), 0.0, 1.0);
}

}  // namespace

WindowIcon make_window_icon() {
  // Drawn rather than read from an image file, so the program carries no
  // icon file and the picture stays in step with the front end's mark: an
  // orange rounded square with a white "K".
  WindowIcon icon;
  constexpr int n = WindowIcon::kSize;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      const double stroke = std::min({segment_distance(px, py, 10, 8, 10, 24), segment_distance(px, py, 10, 17, 19, 8),
                                      segment_distance(px, py, 13, 14, 20, 24)});
      const double ink = std::clamp(2.2 - stroke, 0.0, 1.0);
      const Rgb c{static_cast<std::uint8_t>(kOrange.r + (kWhite.r - kOrange.r) * ink),
                  static_cast<std::uint8_t>(kOrange.g + (kWhite.g - kOrange.g) * ink),
                  static_cast<std::uint8_t>(kOrange.b + (kWhite.b - kOrange.b) * ink)};
      auto* p = &icon.rgba[static_cast<std::size_t>((y * n + x) * 4)];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = static_cast<std::uint8_t>(std::lround(255 * in_rounded_square(px, py)));
    }
  }
  return icon;
}

}  // namespace kr::app::context
