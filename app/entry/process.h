#pragma once
// The process entry: reads the command line, keeps one instance per user,
// builds the application context on its own large-stack thread, assembles
// the command layer, then either runs the desktop window or, with --serve
// (or when there is no window to show), the local browser bridge.
//
// Exit codes: 0 after a normal end (and for a later launch that handed over
// to the running instance); the legacy recovery step's own code when it
// handled the command line; 101 after a fatal stop (message on stderr) or a
// fault while the context was built.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge/asset_source.h"
#include "app/command/app_handle.h"
#include "app/command/event_bus.h"
#include "app/command/invoke.h"

namespace kr::app::entry {

inline constexpr int kExitFatal = 101;
// A later launch on a data folder that another instance already holds.
inline constexpr int kExitAlreadyRunning = 2;

// What the program plugs in from the parts that are built elsewhere. Every
// member may be empty.
struct ProcessSeams {
  // The legacy recovery step: the exit code when it handled the command line.
  std::function<std::optional<int>(const std::vector<std::string>& args)> legacy_recovery;
  // Builds the application context; runs on the 8 MiB thread. Throwing is a
  // fault: exit 101.
  std::function<void()> build_context;
  // The desktop window.
  std::function<bool()> display_available;
  std::function<int(Invoker&, EventBus&, const std::string& initial_url_hint)> run_desktop;
  std::function<void()> bring_main_window_forward;
  // The front end's files, for the bridge.
  bridge::AssetSource assets;
  // The set-up sequence: runs once on the main thread before any command is
  // served; registers the managed state on `app`. A fatal step throws
  // ExitProcess (app/startup/exit.h) with the process's exit code.
  std::function<void(App& app)> setup;
  // Told how many of the bridge's event streams are open.
  std::function<void(int open_streams)> on_event_streams;
};

int run_process(const std::vector<std::string>& args, const ProcessSeams& seams);

}  // namespace kr::app::entry
