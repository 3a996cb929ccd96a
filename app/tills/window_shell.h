#pragma once
// What the tills need of the window application, one operation per call,
// each addressed to one window by its label. Every operation may fail by
// throwing kr::Error with the window application's text; the tills decide
// per call whether a failure matters. Positions and sizes are physical
// pixels: the outer frame's top-left corner, the inner area's size.
//
// Implementations: the GTK shell of the desktop window (window_shell_gtk.h)
// and an in-memory double for tests. Any thread may call; the GTK one
// carries each request to the window loop's thread and waits for the
// answer (inline when the caller is that thread).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/error.h"

namespace kr::app::tills {

struct Monitor {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct TillWindowSpec {
  std::string label;
  // None: the configured title (till 1).
  std::optional<std::string> title;
};

class WindowShell {
 public:
  virtual ~WindowShell() = default;

  // The labels of the open windows (a snapshot).
  virtual std::vector<std::string> labels() = 0;
  virtual bool exists(const std::string& label) = 0;
  // Creates a window from the main window's configuration with the given
  // label and title, hidden and without a position. "no display" when no
  // window application runs; "no window configuration" without one.
  virtual void create(const TillWindowSpec& spec) = 0;
  virtual void destroy(const std::string& label) = 0;
  // In the order the system lists them.
  virtual std::vector<Monitor> monitors() = 0;

  virtual void set_size(const std::string& label, std::uint32_t width, std::uint32_t height) = 0;
  virtual void set_position(const std::string& label, std::int32_t x, std::int32_t y) = 0;
  virtual void maximize(const std::string& label) = 0;
  virtual void set_fullscreen(const std::string& label) = 0;
  virtual void show(const std::string& label) = 0;
  virtual void unminimize(const std::string& label) = 0;
  virtual void focus(const std::string& label) = 0;
  virtual void set_title(const std::string& label, const std::string& title) = 0;

  virtual bool is_minimized(const std::string& label) = 0;
  virtual bool is_visible(const std::string& label) = 0;
  virtual bool is_maximized(const std::string& label) = 0;
  virtual bool is_fullscreen(const std::string& label) = 0;
  struct Point {
    std::int32_t x = 0, y = 0;
  };
  struct Size {
    std::uint32_t width = 0, height = 0;
  };
  virtual Point outer_position(const std::string& label) = 0;
  virtual Size inner_size(const std::string& label) = 0;

  // Calls `handler` on every move or resize of the window (on the window
  // loop's thread; it must only store into atomics).
  virtual void on_moved_or_resized(const std::string& label, std::function<void()> handler) = 0;
  // False where the display cannot report or set window positions (native
  // Wayland): positions then fail and nothing is saved.
  virtual bool positions_available() { return true; }
  // Calls `handler` with the number of open till windows whenever a window
  // opens or closes.
  virtual void on_windows_changed(std::function<void(int)> handler) = 0;
};

// Runs an operation whose failure is ignored.
template <class F>
void ignore_failure(F&& fn) {
  try {
    fn();
  } catch (const Error&) {
  }
}

}  // namespace kr::app::tills
