#pragma once
// The desktop window: a GTK 3 window with a WebKitGTK web view showing the
// embedded front end, answering the page's calls through the command layer.
//
// - Pages load from the custom scheme "kr://app/", served from the embedded
//   table (assets::lookup) with the content security policy as a header.
// - A user script gives each page `window.__KR_IPC__` (invoke, listen);
//   calls arrive through a script-message handler. Names beginning with
//   "plugin:" are shell operations, decided by the permission table; all
//   others go to the Invoker. Replies and events are delivered back to the
//   page on the GTK main thread, whatever thread produced them.
// - Only the program's own pages may call anything or stay loaded: a
//   navigation to another origin is not followed.
// - Developer tools exist only in development builds, which may also load
//   the front end from the development server when asked to.
//
// Every function here except display_available() and run_desktop() may be
// called from any thread; they do nothing when no desktop is running.
#include <functional>
#include <optional>
#include <string>

#include "app/command/invoke.h"
#include "app/context/app_context.h"
#include "app/shell/event_hub.h"

namespace kr::app::shell {

// Whether a window can be shown: a display is named and GTK can open it.
// Initialises GTK on success. Call it on the main thread.
bool display_available();

struct DesktopOptions {
  // The application context built at start-up; null: built here from the
  // embedded front-end table. Must outlive run_desktop().
  const context::AppContext* context = nullptr;

  // Where the main window starts:
  //   ""                        the entry document of the embedded front end;
  //   "/some/route"             that route of the embedded front end;
  //   "http://localhost:8085/"  the development server, honoured only by
  //                             development builds (others log and ignore it).
  std::string initial_url_hint;

  // Opens an address with the system's handler after the permission table
  // allowed it (plugin:opener|open_url, and new-window links that pass the
  // same check). Default: the desktop's own URI launcher.
  std::function<void(const std::string& url)> open_url;

  // Shell operations the window does not answer itself (the file dialogs,
  // menus, tray icons...), called after the permission table allowed them.
  // `done` must be called exactly once, on any thread. Without it those
  // operations fail with "<operation> is not available".
  std::function<void(const std::string& operation, const std::string& payload_json, const std::string& window,
                     InvokeDone done)>
      other_shell_operation;

  // Called on the main thread once the main window exists.
  std::function<void()> on_started;
};

// Runs the window application on the calling (main) thread until its last
// window closes or quit_desktop() is called. Returns 0 then, or 101 after
// writing "[shell] running the application failed: ..." when no window
// could be made.
int run_desktop(Invoker& invoker, EventHub& events, const DesktopOptions& options);
int run_desktop(Invoker& invoker, EventHub& events, const std::string& initial_url_hint);

// Whether run_desktop() is running its window loop now (any thread).
bool desktop_running();

// Brings the main window forward (shown, restored, focused), or makes it
// again when it was closed. For a second launch of the program.
void bring_main_window_forward();

// Ends run_desktop() as if the last window had closed.
void quit_desktop();

// Runs `script` in the main window's page and calls `done` on the main
// thread with the JSON text of its value (nothing on failure or when there
// is no main window).
void evaluate_in_main_window(std::string script, std::function<void(std::optional<std::string>)> done);

// Writes a PNG picture of the main window's page to `png_path` and calls
// `done` on the main thread with whether it worked.
void snapshot_main_window(std::string png_path, std::function<void(bool)> done);

}  // namespace kr::app::shell
