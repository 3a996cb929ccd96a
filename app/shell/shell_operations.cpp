// The shell operations the desktop window answers itself, once the
// permission table has allowed them: facts about the application, events
// between pages, the page's zoom, the window queries and the file dialogs.
// The rest (menus, tray icons, images, paths) go to the options' handler.
#include <nlohmann/json.hpp>

#include "app/shell/desktop_state.h"
#include "app/shell/page_channel.h"
#include "app/version.h"
#include "db/json/write.h"
#include "db/util/json_text.h"

namespace kr::app::shell::detail {
namespace {

using nlohmann::json;

// `value` may be a plain string, number, bool or null as well as an object; the reply carries its
// JSON text, so a string arrives in quotes.
InvokeReply ok(const json& value) { return InvokeReply{true, kr::json::json_value_text(value, kr::json::BadUtf8::Replace)}; }
InvokeReply failed(std::string text) { return InvokeReply{false, std::move(text)}; }

// A widget that has not been realised has no GdkWindow yet. The state is then zero, and the
// fullscreen, minimized and on-top queries answer false.
GdkWindowState window_state(Window& w) {
  GdkWindow* gdk = gtk_widget_get_window(w.widget);
  return gdk != nullptr ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
}

// Window operations act on the window the call names ("label"), or on the
// calling one.
Window& target_window(Window& caller, const json& args) {
  if (args.is_object() && args.contains("label") && args["label"].is_string()) {
    // An unknown label falls through to the caller, so the result refers to an existing window
    // either way.
    if (Window* w = find_window(args["label"].get<std::string>())) return *w;
  }
  return caller;
}

// Without a label the event goes to every window, the sender's included. The script is built once
// and shared, as its text does not depend on the window.
void emit_to_pages(const std::optional<std::string>& label, const std::string& event, const json& payload) {
  const std::string script = emit_script(event, kr::json::json_value_text(payload, kr::json::BadUtf8::Replace));
  for (auto& [id, w] : current()->windows) {
    if (!label || w->label == *label) run_script(*w, script);
  }
}

// Like the other answer_ functions, returns nullopt for an operation it does not know, which lets
// answer_shell_operation go on to the later handlers.
std::optional<InvokeReply> answer_app(const std::string& op) {
  if (op == "plugin:app|version") return ok(kVersion);
  if (op == "plugin:app|name") return ok(current()->ctx->product_name);
  if (op == "plugin:app|identifier") return ok(current()->ctx->identifier);
  if (op == "plugin:app|shell_version") {
    // These functions report the WebKitGTK library loaded at run time, not the headers the program
    // was built with.
    return ok(std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
              std::to_string(webkit_get_micro_version()));
  }
  if (op == "plugin:app|supports_multiple_windows") return ok(true);
  if (op == "plugin:app|bundle_type") return ok(nullptr);
  return std::nullopt;
}

std::optional<InvokeReply> answer_event(const std::string& op, const json& args) {
  // Pages keep their own listeners; the shell only delivers.
  if (op == "plugin:event|listen" || op == "plugin:event|unlisten") return ok(nullptr);
  if (op != "plugin:event|emit" && op != "plugin:event|emit_to") return std::nullopt;
  if (!args.is_object() || !args.contains("event") || !args["event"].is_string()) {
    // Keeps the part after the bar: "plugin:event|emit_to" is reported as `emit_to`.
    return failed("invalid args `event` for command `" + op.substr(op.find('|') + 1) + "`");
  }
  // value() throws on anything but an object, which the check above has ruled out. A missing
  // payload is delivered as null.
  const json payload = args.value("payload", json());
  std::optional<std::string> label;
  if (op == "plugin:event|emit_to") {
    const json target = args.value("target", json());
    // The target may be the label itself, "till-2", or an object holding it, {"label": "till-2"};
    // other forms are refused. A label that matches no window is not an error: nothing is
    // delivered and the reply is still null.
    if (target.is_string()) label = target.get<std::string>();
    if (target.is_object() && target.contains("label") && target["label"].is_string()) label = target["label"];
    if (!label) return failed("invalid args `target` for command `emit_to`");
  }
  emit_to_pages(label, args["event"].get<std::string>(), payload);
  return ok(nullptr);
}

// The operations that touch a view act on the named window's view, so a page can zoom another
// window. The list of views ignores the target.
std::optional<InvokeReply> answer_webview(Window& caller, const std::string& op, const json& args) {
  Window& w = target_window(caller, args);
  if (op == "plugin:webview|set_webview_zoom") {
    // The object test comes first because value() would throw on another type; a missing value
    // then fails the number test below.
    const json value = args.is_object() ? args.value("value", json()) : json();
    if (!value.is_number() || value.get<double>() <= 0) {
      return failed("invalid args `value` for command `set_webview_zoom`");
    }
    // The level is a factor: 1.0 is normal size, 1.25 is a quarter larger.
    webkit_web_view_set_zoom_level(w.view, value.get<double>());
    return ok(nullptr);
  }
  if (op == "plugin:webview|internal_toggle_devtools") {
    // Being allowed by the permission table is not enough here; the desktop's own flag must be set
    // as well.
    if (!current()->developer_tools) return failed("developer tools are not available in this build");
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(w.view);
    // A view belonging to the inspector is taken to mean it is open, so the same call closes it or
    // shows it.
    if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
      webkit_web_inspector_close(inspector);
    } else {
      webkit_web_inspector_show(inspector);
    }
    return ok(nullptr);
  }
  if (op == "plugin:webview|get_all_webviews") {
    json all = json::array();
    // A window holds one view, so the window's label serves for both names. The map is ordered by
    // id, which makes the list follow window ids.
    for (auto& [id, other] : current()->windows) all.push_back({{"label", other->label}, {"windowLabel", other->label}});
    return ok(all);
  }
  if (op == "plugin:webview|webview_size") {
    // GTK measures in logical pixels and the page is answered in device pixels: 800 wide at scale
    // 2 gives 1600.
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.view));
    return ok({{"width", gtk_widget_get_allocated_width(GTK_WIDGET(w.view)) * scale},
               {"height", gtk_widget_get_allocated_height(GTK_WIDGET(w.view)) * scale}});
  }
  if (op == "plugin:webview|webview_position") return ok({{"x", 0}, {"y", 0}});
  return std::nullopt;
}

// Window facts are read from GTK at the time of the call, with nothing cached. Sizes and positions
// are multiplied by the scale factor, so they agree with the view sizes given by answer_webview.
std::optional<InvokeReply> answer_window(Window& caller, const std::string& op, const json& args) {
  Window& w = target_window(caller, args);
  GtkWindow* gw = GTK_WINDOW(w.widget);
  const int scale = gtk_widget_get_scale_factor(w.widget);
  const GdkWindowState state = window_state(w);
  if (op == "plugin:window|get_all_windows") {
    json all = json::array();
    for (auto& [id, other] : current()->windows) all.push_back(other->label);
    return ok(all);
  }
  // GTK gives null for a window without a title, and a string cannot be made from that, so the
  // answer is then empty text.
  if (op == "plugin:window|title") return ok(gtk_window_get_title(gw) != nullptr ? gtk_window_get_title(gw) : "");
  if (op == "plugin:window|scale_factor") return ok(scale);
  if (op == "plugin:window|inner_size") {
    // The inner size is that of the web view, while the outer size below is asked of the
    // GtkWindow.
    return ok({{"width", gtk_widget_get_allocated_width(GTK_WIDGET(w.view)) * scale},
               {"height", gtk_widget_get_allocated_height(GTK_WIDGET(w.view)) * scale}});
  }
  if (op == "plugin:window|outer_size") {
    int width = 0, height = 0;
    gtk_window_get_size(gw, &width, &height);
    return ok({{"width", width * scale}, {"height", height * scale}});
  }
  // Both names get the same position, the one GTK reports for the window.
  if (op == "plugin:window|inner_position" || op == "plugin:window|outer_position") {
    int x = 0, y = 0;
    gtk_window_get_position(gw, &x, &y);
    return ok({{"x", x * scale}, {"y", y * scale}});
  }
  // The comparison gives a real bool. GTK's gboolean is an int, so passing one on unchanged in the
  // queries below would send the page 1 or 0 instead of true or false.
  if (op == "plugin:window|is_fullscreen") return ok((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  if (op == "plugin:window|is_minimized") return ok((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  if (op == "plugin:window|is_maximized") return ok(gtk_window_is_maximized(gw) != FALSE);
  if (op == "plugin:window|is_focused") return ok(gtk_window_is_active(gw) != FALSE);
  if (op == "plugin:window|is_decorated") return ok(gtk_window_get_decorated(gw) != FALSE);
  if (op == "plugin:window|is_resizable") return ok(gtk_window_get_resizable(gw) != FALSE);
  if (op == "plugin:window|is_maximizable" || op == "plugin:window|is_minimizable") return ok(true);
  if (op == "plugin:window|is_closable") return ok(gtk_window_get_deletable(gw) != FALSE);
  if (op == "plugin:window|is_visible") return ok(gtk_widget_get_visible(w.widget) != FALSE);
  if (op == "plugin:window|is_enabled") return ok(gtk_widget_get_sensitive(w.widget) != FALSE);
  if (op == "plugin:window|is_always_on_top") return ok((state & GDK_WINDOW_STATE_ABOVE) != 0);
  if (op == "plugin:window|theme") {
    // Follows GTK's prefer-dark setting, not the name of the theme in use. g_object_get writes
    // through the pointer as a gboolean, so the variable must have that type.
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return ok(dark ? "dark" : "light");
  }
  if (op == "plugin:window|internal_toggle_maximize") {
    if (gtk_window_is_maximized(gw)) {
      gtk_window_unmaximize(gw);
    } else {
      gtk_window_maximize(gw);
    }
    return ok(nullptr);
  }
  return std::nullopt;
}

}  // namespace

// `done` is used on one path per call: a ready reply, the file dialog, the options' handler or the
// final refusal. The prefixes exclude each other, so at most one answer_ function runs. An
// operation with a known prefix that its function does not recognise leaves `reply` empty and is
// still offered to the options' handler.
void answer_shell_operation(Window& window, const std::string& operation, const std::string& payload_json,
                            InvokeDone done) {
  const json args = kr::parse_json_or_discarded(payload_json);
  std::optional<InvokeReply> reply;
  if (operation.starts_with("plugin:app|")) reply = answer_app(operation);
  if (operation.starts_with("plugin:event|")) reply = answer_event(operation, args);
  if (operation.starts_with("plugin:webview|")) reply = answer_webview(window, operation, args);
  if (operation.starts_with("plugin:window|")) reply = answer_window(window, operation, args);
  if (operation == "plugin:opener|open_url") {
    open_external(window, args["url"].get<std::string>());  // checked against its scope already
    reply = ok(nullptr);
  }
  if (reply) {
    done(std::move(*reply));
    return;
  }
  if (operation == "plugin:dialog|open" || operation == "plugin:dialog|save") {
    // The reply comes later, when the user closes the dialog, so `done` moves along with it. The
    // dialog code gets the original text and parses it itself.
    show_file_dialog(window, operation, payload_json, std::move(done));
    return;
  }
  // The handler is optional. It receives the arguments as the page wrote them and the calling
  // window's label, and takes over the duty to answer.
  if (current()->options.other_shell_operation) {
    current()->options.other_shell_operation(operation, payload_json, window.label, std::move(done));
    return;
  }
  // Reached when nobody took the operation. Answering with a failure rejects the page's promise,
  // which would otherwise stay pending.
  done(InvokeReply{false, operation + " is not available"});
}

}  // namespace kr::app::shell::detail
