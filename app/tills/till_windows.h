#pragma once
// The till windows of this PC: till 1 is the main window, tills 2 to 8 are
// copies of its configuration with their own label and title. A window is
// put back where the tills file says (when that spot is on a present
// monitor), or a new till N goes to monitor N; every move or resize raises
// TillsState's flag for the placement saver.
#include <cstdint>
#include <string>

#include "app/command/app_handle.h"

namespace kr::app::tills {

// Opens till N's window, or brings it forward when it exists (shown,
// unminimised, focused). Throws kr::Error with the window application's
// text when the window cannot be made.
void till_window_open(App& app, std::uint32_t number, bool focus);

// Applies the stored placement of the window; false when there is none,
// the TillsState is missing, or its reference point (x + width/2, y + 20)
// lies on no monitor.
bool place_restore(App& app, const std::string& label);

// Brings the main window forward, or opens it again (second launch).
void main_window_bring_forward(App& app);

// The windows' part of the start: restores the main window's placement,
// follows its moves, and reopens the tills of the list in ascending order
// (a failure is reported on the error output and the others go on). Runs
// once the window application is up.
void till_windows_at_start(App& app);

}  // namespace kr::app::tills
