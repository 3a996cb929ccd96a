/*
 * Opens, places and brings forward the till windows through the WindowShell. till_windows_at_start
 * handles the main window, then passes each saved till to till_window_open, which creates the
 * window, tries place_restore, falls back to a monitor chosen by till number, and then follows its
 * moves. Placing, showing and focusing are best effort under ignore_failure, while a failed create
 * reaches the caller. Moves come back only as a flag in TillsState.
 */
#include "app/tills/till_windows.h"

#include <iostream>

#include "app/tills/till_label.h"
#include "app/tills/tills_state.h"
#include "app/tills/window_bindings.h"
#include "app/tills/window_shell.h"
#include "db/error.h"

namespace kr::app::tills {

namespace {

std::shared_ptr<WindowShell> shell_of(const App& app) {
  auto shell = app.try_state<WindowShell>();
  if (!shell) fail("no display");
  return shell;
}

void follow_moves(App& app, WindowShell& shell, const std::string& label) {
  // The handler runs on the window loop's thread: it only raises the flag,
  // and only once the tills' state exists.
  ignore_failure([&] {
    // The handler keeps a reference to app, so app must outlive the windows it is registered for.
    shell.on_moved_or_resized(label, [&app] {
      if (auto tills = app.try_state<TillsState>()) tills->placements_changed().store(true);
    });
  });
}

}  // namespace

bool place_restore(App& app, const std::string& label) {
  auto tills = app.try_state<TillsState>();
  auto shell = app.try_state<WindowShell>();
  if (!tills || !shell) return false;
  const auto place = tills->place_of(label);
  if (!place) return false;
  // If the monitors cannot be read, the list stays empty, no monitor matches and the stored place
  // is not used.
  std::vector<Monitor> monitors;
  try {
    monitors = shell->monitors();
  } catch (const Error&) {
  }
  // With x = -300, width = 1000 and y = 0 the point is (200, 20), so on a 1920 by 1080 monitor at
  // (0, 0) the place is used although its left part is off screen. The sums are 64-bit because
  // extreme 32-bit values from the file would overflow.
  const std::int64_t px = std::int64_t{place->x} + std::int64_t{place->width} / 2;
  const std::int64_t py = std::int64_t{place->y} + 20;
  const bool on_screen = std::any_of(monitors.begin(), monitors.end(), [&](const Monitor& m) {
    return px >= m.x && px < std::int64_t{m.x} + m.width && py >= m.y && py < std::int64_t{m.y} + m.height;
  });
  if (!on_screen) return false;
  // Size and position come first, so that maximizing or fullscreen is applied on top of the stored
  // rectangle.
  ignore_failure([&] { shell->set_size(label, place->width, place->height); });
  ignore_failure([&] { shell->set_position(label, place->x, place->y); });
  if (place->maximized) ignore_failure([&] { shell->maximize(label); });
  if (place->fullscreen) ignore_failure([&] { shell->set_fullscreen(label); });
  return true;
}

void till_window_open(App& app, std::uint32_t number, bool focus) {
  auto shell = shell_of(app);
  const std::string label = till_label(number);
  // An existing window keeps its place and is focused even when focus is false.
  if (shell->exists(label)) {
    ignore_failure([&] { shell->show(label); });
    ignore_failure([&] { shell->unminimize(label); });
    ignore_failure([&] { shell->focus(label); });
    return;
  }
  TillWindowSpec spec{label, std::nullopt};
  if (number >= 2) {
    std::string name;
    try {
      name = register_binding_for_till(app, number).name;
    } catch (const Error&) {
      name = fallback_till_name(number);
    }
    spec.title = "Kavrelo · " + name;
  }
  shell->create(spec);
  const bool applied = place_restore(app, label);
  if (number >= 2 && !applied) {
    try {
      const auto monitors = shell->monitors();
      // Till 3 needs at least three monitors and goes to monitors[2], 40 in from its corner. It is
      // moved there before maximizing so that it fills that monitor. With fewer monitors it is
      // left where it was created.
      if (monitors.size() >= number) {
        const Monitor& m = monitors[number - 1];
        ignore_failure([&] { shell->set_position(label, m.x + 40, m.y + 40); });
        ignore_failure([&] { shell->maximize(label); });
      }
    } catch (const Error&) {
      // Without a monitor list the window stays where the system puts it.
    }
  }
  follow_moves(app, *shell, label);
  ignore_failure([&] { shell->show(label); });
  if (focus) ignore_failure([&] { shell->focus(label); });
}

void main_window_bring_forward(App& app) {
  auto shell = app.try_state<WindowShell>();
  if (shell && shell->exists("main")) {
    ignore_failure([&] { shell->show("main"); });
    ignore_failure([&] { shell->unminimize("main"); });
    ignore_failure([&] { shell->focus("main"); });
    return;
  }
  try {
    till_window_open(app, 1, true);
  } catch (const Error& e) {
    std::cerr << "KR's window could not be opened again: " << e.what() << std::endl;
  }
}

void till_windows_at_start(App& app) {
  auto tills = app.try_state<TillsState>();
  auto shell = app.try_state<WindowShell>();
  if (!tills || !shell) return;
  if (!shell->positions_available()) std::cerr << "[tills] window positions are not available on this display" << std::endl;
  bool main_exists = false;
  ignore_failure([&] { main_exists = shell->exists("main"); });
  if (main_exists) {
    place_restore(app, "main");
    follow_moves(app, *shell, "main");
  }
  for (std::uint32_t n : tills->tills_numbers()) {
    try {
      // Focus is false so that the tills created at the start do not take the focus one after
      // another.
      till_window_open(app, n, false);
    } catch (const Error& e) {
      std::cerr << "Till " << n << " could not be opened: " << e.what() << std::endl;
    }
  }
}

}  // namespace kr::app::tills
