/*
 * A thread sleeps for one tick, then makes a pass: a raised flag is lowered, the windows are
 * sampled and the list goes to tills_place_save. An Error is absorbed at the smallest step, a
 * query, a window or a save, so the thread carries on.
 */
#include "app/tills/placement_saver.h"

#include <condition_variable>
#include <iostream>
#include <mutex>

#include "app/tills/till_label.h"
#include "db/error.h"

namespace kr::app::tills {

namespace {

// The fallback decides what a failed query means: false for is_minimized and true for is_visible
// both keep the window in the sample.
template <class F>
auto query_or(F&& fn, decltype(fn()) fallback) {
  try {
    return fn();
  } catch (const Error&) {
    return fallback;
  }
}

}  // namespace

std::vector<TillPlacement> sample_till_placements(WindowShell& shell) {
  std::vector<TillPlacement> out;
  std::vector<std::string> labels;
  try {
    labels = shell.labels();
  } catch (const Error&) {
    return out;
  }
  for (const auto& label : labels) {
    if (!is_window_label(label)) continue;
    if (query_or([&] { return shell.is_minimized(label); }, false)) continue;
    if (!query_or([&] { return shell.is_visible(label); }, true)) continue;
    const bool maximized = query_or([&] { return shell.is_maximized(label); }, false);
    const bool fullscreen = query_or([&] { return shell.is_fullscreen(label); }, false);
    WindowShell::Point pos;
    WindowShell::Size size;
    try {
      pos = shell.outer_position(label);
      size = shell.inner_size(label);
    } catch (const Error&) {
      continue;
    }
    out.push_back(TillPlacement{label, Place{pos.x, pos.y, size.width, size.height, maximized, fullscreen}});
  }
  return out;
}

void placement_saver_pass(TillsState* tills, WindowShell* shell) {
  if (tills == nullptr) return;
  // The flag is lowered before sampling, so a window moved during the pass raises it again and is
  // picked up by the next one.
  if (!tills->placements_changed().exchange(false)) return;
  const auto placements = shell ? sample_till_placements(*shell) : std::vector<TillPlacement>{};
  try {
    tills->tills_place_save(placements);
  } catch (const Error& e) {
    std::cerr << "Where the tills' windows are could not be saved: " << e.what() << std::endl;
  }
}

PlacementSaver::PlacementSaver(std::shared_ptr<TillsState> tills, std::shared_ptr<WindowShell> shell,
                               std::chrono::milliseconds tick)
    : thread_([tills = std::move(tills), shell = std::move(shell), tick](std::stop_token stop) {
        std::mutex m;
        std::condition_variable_any cv;
        while (!stop.stop_requested()) {
          {
            std::unique_lock lock(m);
            // The predicate is always false, so the wait ends only when the tick has passed or a
            // stop is requested; the check after this block then prevents a pass during shutdown.
            if (cv.wait_for(lock, stop, tick, [] { return false; })) break;
          }
          if (stop.stop_requested()) break;
          placement_saver_pass(tills.get(), shell.get());
        }
      }) {}

}  // namespace kr::app::tills
