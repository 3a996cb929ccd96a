#pragma once
// Inside the desktop window: the state run_desktop() keeps while it runs.
// Main thread only; everything that arrives from other threads goes through
// post_to_main() first.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/shell/desktop.h"

namespace kr::app::shell::detail {

struct Window {
  int id = 0;
  std::string label;
  GtkWidget* widget = nullptr;
  WebKitWebView* view = nullptr;
};

struct Desktop {
  Invoker* invoker = nullptr;
  DesktopOptions options;
  const context::AppContext* ctx = nullptr;
  std::string development_url;  // empty unless this build may use it and was asked to
  std::string start_uri;
  WebKitWebContext* web_context = nullptr;
  std::map<int, std::unique_ptr<Window>> windows;
  int next_window_id = 1;
  bool developer_tools = false;
  bool tearing_down = false;
};

// The running desktop, or nullptr. Main thread only.
Desktop* current();

// Runs `fn` on the GTK main thread on a later turn of the loop, never inside
// the caller's own stack.
void post_to_main(std::function<void()> fn);

void log_line(const std::string& text);

Window* find_window(int id);
Window* find_window(const std::string& label);

// Makes a window from a configuration and loads `uri` in it; shown at once
// only when the configuration says visible. Main thread only.
Window* create_window(const context::WindowConfig& cfg, const std::string& uri);

// Runs a script in a window's page, ignoring its result.
void run_script(Window& window, const std::string& script);

// Answers a shell operation ("plugin:...") that the permission table has
// already allowed for `window`. `done` is called exactly once.
void answer_shell_operation(Window& window, const std::string& operation, const std::string& payload_json,
                            InvokeDone done);

// Shows the open-file or save-file dialog over `window` and answers with the
// chosen path(s) or null. Main thread only.
void show_file_dialog(Window& window, const std::string& operation, const std::string& payload_json, InvokeDone done);

// Opens an address with the system's handler (or the options' replacement).
void open_external(Window& window, const std::string& url);

}  // namespace kr::app::shell::detail
