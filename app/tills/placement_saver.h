#pragma once
// Remembers where the till windows stand: every 2 seconds, when a window
// moved or was resized since the last pass, samples every open till window
// and hands the placements to the tills file. An idle pass is one sleep,
// one state lookup and one atomic exchange.
#include <chrono>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

#include "app/tills/tills_state.h"
#include "app/tills/window_shell.h"

namespace kr::app::tills {

// The placements of the open till windows ("main" and "till-2".."till-8"):
// minimised and hidden windows are left out, as is a window that cannot
// report its position or inner size; failed maximised / full-screen
// queries count as false.
std::vector<TillPlacement> sample_till_placements(WindowShell& shell);

// One pass after the sleep: does nothing unless the tills' state exists and
// its flag was raised; a failed save is written to the error output.
void placement_saver_pass(TillsState* tills, WindowShell* shell);

// The saver's thread; destroying it stops and joins the thread. It keeps the
// state and the shell alive for as long as it runs.
class PlacementSaver {
 public:
  PlacementSaver(std::shared_ptr<TillsState> tills, std::shared_ptr<WindowShell> shell,
                 std::chrono::milliseconds tick = std::chrono::seconds(2));

 private:
  std::jthread thread_;
};

}  // namespace kr::app::tills
