#pragma once
// The set-up as the program runs it: the steps of setup_app wired to the
// modules of this build, the managed state registered on the application
// handle, and the live-change threads kept for the life of the process.
#include <memory>

#include "app/command/app_handle.h"
#include "app/startup/dialogs.h"
#include "app/startup/shop_services.h"

namespace kr::app {

// What the running program keeps from its set-up.
class ProgramServices {
 public:
  virtual ~ProgramServices() = default;
  // The number of open windows and bridge event streams, for the SQLite
  // change poller.
  virtual void set_open_views(int n) = 0;
};

// Runs the set-up; registers `db::DbState` (as std::shared_ptr) and
// `ProgramServices` on `app`. A fatal step throws ExitProcess.
void run_program_setup(App& app, StartupDialogs& dialogs, ShopServices& shop);

// Once the window loop runs: reopens this PC's till windows where they
// stood and keeps the change poller told how many are open.
void program_windows_started(App& app);

// A later launch of the program: the main window comes forward.
void program_bring_forward(App& app);

}  // namespace kr::app
