// The desktop window on GTK 3 and WebKitGTK: the window itself, the custom
// scheme that serves the embedded front end, the page channel's calls and
// the delivery of replies and events. See desktop.h for the contract.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>

#include "app/assets/assets.h"
#include "app/phone/phone_mode.h"
#include "app/server/lan_origin.h"
#include "app/shell/desktop_state.h"
#include "app/shell/page_channel.h"
#include "db/error.h"
#include "db/util/json_text.h"

namespace kr::app::shell {
namespace detail {
namespace {

#ifdef KR_DEVELOPMENT_BUILD
// Used as an ordinary condition in resolve_start and run_desktop, so the development branches are
// compiled and checked in either build.
constexpr bool kDevelopmentBuild = true;
#else
constexpr bool kDevelopmentBuild = false;
#endif

constexpr const char* kScheme = "kr";
// Page calls and links meant for a new window are checked under this same operation name, so one
// permission entry governs both.
constexpr const char* kOpenUrl = "plugin:opener|open_url";

// Points at the Desktop on run_desktop's stack and is null outside its run. It has no lock: read
// it on the main thread only, and from other threads go through post_to_main.
Desktop* g_desktop = nullptr;

// ---- Serving the embedded front end ---------------------------------------

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  try {
    assets::Asset asset = assets::lookup(path != nullptr ? path : "/");
    // Read before the bytes are moved out below, since a moved-from string no longer has a
    // dependable size.
    const auto size = static_cast<gint64>(asset.bytes.size());
    // WebKit may read the stream after this function has returned, so the bytes move to a heap
    // string that GBytes deletes with its last reference.
    auto* owned = new std::string(std::move(asset.bytes));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, asset.mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset.mime.c_str());
    soup_message_headers_append(
        headers, "Content-Security-Policy",
        assets::window_content_security_policy(server::own_lan_origin(), phone::phone_mode_enabled()).c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The request holds its own references by now; these three calls give up only the ones made
    // here.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  } catch (const Error& e) {
    log_line(e.text());
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, e.what());
    // The request has to be finished on this path too, or the page would wait for the resource
    // without end.
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }
}

// ---- Calls from the page ---------------------------------------------------

void deliver_reply(int window_id, std::uint64_t call_id, InvokeReply reply) {
  // The window travels as an id, not a pointer: it may be closed before the reply arrives, and
  // then the lookup finds nothing and the reply is dropped.
  post_to_main([window_id, call_id, reply = std::move(reply)] {
    if (Window* w = find_window(window_id)) run_script(*w, settle_script(call_id, reply.ok, reply.body));
  });
}

// Calls take one of two ways: ordinary commands go to the invoker, shell operations first pass the
// permission check. Either way the answer returns through done, which may run on another thread
// and after the window is gone, so it captures the two ids by value.
void handle_call(Window& window, const PageCall& call) {
  const int window_id = window.id;
  const std::uint64_t call_id = call.id;
  InvokeDone done = [window_id, call_id](InvokeReply reply) { deliver_reply(window_id, call_id, std::move(reply)); };

  if (!context::is_shell_operation(call.command)) {
    try {
      // done is passed as a copy, which leaves it usable in the catch below to settle the page's
      // call.
      g_desktop->invoker->invoke(InvokeRequest{call.command, call.payload_json, window.label}, done);
    } catch (const std::exception& e) {  // a fault in the command layer must not take the window down
      log_line("command " + call.command + " failed: " + e.what());
      done(InvokeReply{false, e.what()});
    }
    return;
  }

  // Only the opener's address takes part in the check. Unreadable JSON or a url that is no string
  // leaves this empty, and the check is then made without an address.
  std::optional<std::string> url;
  if (call.command == kOpenUrl) {
    const auto args = kr::parse_json_or_discarded(call.payload_json);
    if (args.is_object() && args.contains("url") && args["url"].is_string()) url = args["url"].get<std::string>();
  }
  try {
    // The page is known to be local: foreign pages never get this far.
    context::check_shell_request(g_desktop->ctx->permissions, {window.label, true}, call.command,
                                 url ? std::optional<std::string_view>(*url) : std::nullopt);
  } catch (const Error& e) {
    done(InvokeReply{false, e.text()});
    return;
  }
  answer_shell_operation(window, call.command, call.payload_json, std::move(done));
}

// The signal data is the window's id packed into the pointer, not a pointer to the Window, so a
// message from a window already erased is simply dropped.
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  Window* window = find_window(GPOINTER_TO_INT(data));
  if (window == nullptr) return;
  const char* uri = webkit_web_view_get_uri(window->view);
  // Checked for each message against the address the view shows now. handle_call relies on it when
  // it declares the page local to the permission check.
  if (uri == nullptr || !is_local_page(uri, g_desktop->development_url)) {
    log_line("a call from a page that is not the program's own was ignored");
    return;
  }
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // The page channel speaks in strings. Another kind of value, or text that parse_page_call does
  // not accept, is dropped without a reply.
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  const std::string message = text != nullptr ? text : "";
  g_free(text);
  if (auto call = parse_page_call(message)) handle_call(*window, *call);
}

// ---- Navigation ------------------------------------------------------------

bool is_own_address(const std::string& uri) {
  if (is_local_page(uri, g_desktop->development_url)) return true;
  // Object URLs the page made itself (downloads of exported files).
  return uri.starts_with("blob:") && is_local_page(uri.substr(5), g_desktop->development_url);
}

// Returning FALSE leaves the decision to WebKit, which goes ahead with the load; TRUE says it was
// settled here, so each TRUE follows an ignore.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  // Response decisions are not navigation decisions, so they must leave before the cast below.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  Window* window = find_window(GPOINTER_TO_INT(data));
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = raw != nullptr ? raw : "";

  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // The program opens no browser windows of its own; a link meant for a
    // new window goes to the system's handler when the opener may open it.
    webkit_policy_decision_ignore(decision);
    // Without the window there is no label to check permissions for, so the link is just dropped.
    if (window == nullptr) return TRUE;
    try {
      context::check_shell_request(g_desktop->ctx->permissions, {window->label, true}, kOpenUrl, uri);
      open_external(*window, uri);
    } catch (const Error&) {
      log_line("a link to an address the program may not open was ignored");
    }
    return TRUE;
  }
  // "about:srcdoc" is a frame whose document the page wrote itself: the
  // hidden frame that prints receipts and reports.
  if (is_own_address(uri) || uri == "about:blank" || uri == "about:srcdoc") return FALSE;
  log_line("navigation away from the program's own pages was refused");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// ---- Windows ---------------------------------------------------------------

// The page asked to close its window (window.close(), as the home screen's
// "Quitter KR" does after a transfer of data).
void on_close_requested(WebKitWebView*, gpointer data) {
  // Destroying the widget emits "destroy", and on_window_destroyed then does the bookkeeping;
  // nothing is erased here.
  if (Window* w = find_window(GPOINTER_TO_INT(data))) gtk_widget_destroy(w->widget);
}

void on_window_destroyed(GtkWidget*, gpointer data) {
  if (g_desktop == nullptr) return;
  // The map owns the Window, so this frees it, and pointers to it from find_window or
  // create_window are dead from here on.
  g_desktop->windows.erase(GPOINTER_TO_INT(data));
  // The last window ends the main loop. During teardown that loop has already returned, and there
  // is none left to quit.
  if (g_desktop->windows.empty() && !g_desktop->tearing_down) gtk_main_quit();
}

}  // namespace

// Needs g_desktop set with its web context, on the main thread. The returned pointer is borrowed:
// the window belongs to g_desktop->windows until its widget is destroyed.
Window* create_window(const context::WindowConfig& cfg, const std::string& uri) {
  auto window = std::make_unique<Window>();
  // Ids count up and are not handed out again, so a late reply to a closed window cannot reach a
  // newer one.
  window->id = g_desktop->next_window_id++;
  window->label = cfg.label;
  gpointer id = GINT_TO_POINTER(window->id);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Connected before the handler is registered, so that no message can arrive while nobody
  // listens.
  g_signal_connect(content, (std::string("script-message-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(on_script_message), id);
  webkit_user_content_manager_register_script_message_handler(content, kMessageHandler);
  const std::string script_text = page_channel_script(cfg.label);
  // Injected at document start, so the channel exists before the page's own scripts run, and in
  // the top frame only, so embedded frames do not get it.
  WebKitUserScript* script = webkit_user_script_new(script_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, cfg.javascript_enabled);
  webkit_settings_set_enable_developer_extras(settings, g_desktop->developer_tools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, g_desktop->developer_tools);

  // The web context and the content manager can be set only at construction, hence g_object_new
  // with properties. The new view's reference is floating, and gtk_container_add below takes it
  // over.
  window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", g_desktop->web_context,
                                              "user-content-manager", content, "settings", settings, nullptr));
  // The view keeps its own references to both.
  g_object_unref(content);
  g_object_unref(settings);
  // The minimum size is the page's, not the frame's.
  gtk_widget_set_size_request(GTK_WIDGET(window->view), static_cast<int>(cfg.min_width),
                              static_cast<int>(cfg.min_height));
  g_signal_connect(window->view, "decide-policy", G_CALLBACK(on_decide_policy), id);
  g_signal_connect(window->view, "close", G_CALLBACK(on_close_requested), id);

  window->widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_window = GTK_WINDOW(window->widget);
  gtk_window_set_title(gtk_window, cfg.title.c_str());
  gtk_window_set_default_size(gtk_window, static_cast<int>(cfg.width), static_cast<int>(cfg.height));
  gtk_window_set_resizable(gtk_window, cfg.resizable);
  gtk_window_set_decorated(gtk_window, cfg.decorations);
  gtk_window_set_deletable(gtk_window, cfg.closable);
  gtk_window_set_skip_taskbar_hint(gtk_window, cfg.skip_taskbar);
  gtk_window_set_keep_above(gtk_window, cfg.always_on_top);
  gtk_window_set_focus_on_map(gtk_window, cfg.focus);
  gtk_window_set_accept_focus(gtk_window, cfg.focusable);
  gtk_container_add(GTK_CONTAINER(window->widget), GTK_WIDGET(window->view));
  g_signal_connect(window->widget, "destroy", G_CALLBACK(on_window_destroyed), id);

  webkit_web_view_load_uri(window->view, uri.c_str());
  if (cfg.visible) {
    gtk_widget_show_all(window->widget);
    if (cfg.focus) gtk_window_present(gtk_window);
  }
  // Taken before the move, which leaves window empty.
  Window* raw = window.get();
  g_desktop->windows.emplace(raw->id, std::move(window));
  return raw;
}

namespace {

// Expects rgba to hold kSize rows of kSize pixels, four bytes each and without padding, which is
// the row length given as the last argument. g_bytes_new copies the data, so the icon need not
// outlive this call.
void set_default_icon(const context::WindowIcon& icon) {
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, context::WindowIcon::kSize,
                                                context::WindowIcon::kSize, context::WindowIcon::kSize * 4);
  gtk_window_set_default_icon(pixbuf);
  g_object_unref(pixbuf);
  g_bytes_unref(bytes);
}

WebKitWebContext* make_web_context(const std::string& identifier) {
  // The pages keep their storage between runs, in the program's own folders
  // (which follow XDG_DATA_HOME and XDG_CACHE_HOME).
  const std::string data = std::string(g_get_user_data_dir()) + "/" + identifier + "/webview";
  const std::string cache = std::string(g_get_user_cache_dir()) + "/" + identifier + "/webview";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // The scheme belongs to this context, so it must be registered before a view of the context
  // loads a page.
  webkit_web_context_register_uri_scheme(web_context, kScheme, serve_asset, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  // Marked secure, the pages are treated like ones served over HTTPS and keep the web features
  // reserved for those.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  return web_context;
}

// Gives the address of the first page: "/some/route" is appended to the local origin, while an
// empty hint or other text gives the entry document. development_url is filled only when the
// development server is accepted, and from then on is_local_page takes it into account.
std::string resolve_start(const std::string& hint, const context::AppContext& ctx, std::string& development_url) {
  const std::string local = std::string(kLocalOrigin) + "/";
  if (hint.starts_with("http://") || hint.starts_with("https://")) {
    if (kDevelopmentBuild && hint == ctx.development_url) {
      development_url = hint;
      return hint;
    }
    log_line("this build shows only its embedded front end; the address " + ctx.development_url +
             " is for development builds");
    return local;
  }
  if (hint.starts_with("/")) return std::string(kLocalOrigin) + hint;
  return local;
}

}  // namespace

Desktop* current() { return g_desktop; }

void log_line(const std::string& text) { std::cerr << "[shell] " << text << std::endl; }

// Always defers, even when called on the main thread, so fn never runs inside its caller. The
// function lives on the heap and belongs to the idle source, whose destroy callback deletes it
// whether or not it ran. The default priority keeps replies from waiting behind redraws, as they
// would at the usual idle priority.
void post_to_main(std::function<void()> fn) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Null covers both a closed window and no running desktop, so queued work needs just this one
// test.
Window* find_window(int id) {
  if (g_desktop == nullptr) return nullptr;
  const auto it = g_desktop->windows.find(id);
  return it == g_desktop->windows.end() ? nullptr : it->second.get();
}

Window* find_window(const std::string& label) {
  if (g_desktop == nullptr) return nullptr;
  for (auto& [id, w] : g_desktop->windows) {
    if (w->label == label) return w.get();
  }
  return nullptr;
}

// Nothing waits for the result: without a callback, an error thrown by the script goes unreported
// here. evaluate_in_main_window is the variant that returns a value.
void run_script(Window& window, const std::string& script) {
  webkit_web_view_evaluate_javascript(window.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

// Makes no permission check of its own; the caller must have passed check_shell_request for this
// address first, as on_decide_policy does.
void open_external(Window& window, const std::string& url) {
  if (g_desktop->options.open_url) {
    g_desktop->options.open_url(url);
    return;
  }
  GError* error = nullptr;
  if (!gtk_show_uri_on_window(GTK_WINDOW(window.widget), url.c_str(), GDK_CURRENT_TIME, &error)) {
    log_line(std::string("the address could not be opened: ") + (error != nullptr ? error->message : "unknown"));
    g_clear_error(&error);
  }
}

}  // namespace detail

using namespace detail;

namespace {
std::atomic<bool> g_gtk_ready{false};
// Atomic because desktop_running() may be asked from any thread, while run_desktop sets it on the
// main one.
std::atomic<bool> g_running{false};
}

bool desktop_running() { return g_running.load(); }

bool display_available() {
  // A variable that is set but empty counts as no display.
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0')) return false;
  // The backend order has to be set before GTK initialises. After a failed attempt the flag stays
  // false, so the next call tries again; after a success, later calls skip this block.
  if (!g_gtk_ready) {
    // X11 (XWayland too) first: only there can windows be placed, which the
    // tills need to reopen where they stood.
    gdk_set_allowed_backends("x11,*");
    g_gtk_ready = gtk_init_check(nullptr, nullptr);
    // The toolkit takes the desktop's language for the whole process, numbers
    // included: in French the C library would then write a weight or an
    // amount as "1,250" and read "12.75" as 12. The program's numbers are
    // the machine's, never the person's: only the messages follow the desktop.
    std::setlocale(LC_NUMERIC, "C");
  }
  return g_gtk_ready;
}

int run_desktop(Invoker& invoker, EventHub& events, const std::string& initial_url_hint) {
  DesktopOptions options;
  options.initial_url_hint = initial_url_hint;
  return run_desktop(invoker, events, options);
}

int run_desktop(Invoker& invoker, EventHub& events, const DesktopOptions& options) {
  if (!display_available()) {
    log_line("running the application failed: no display could be opened");
    return 101;
  }
  if (current() != nullptr) {
    log_line("running the application failed: the window application is already running");
    return 101;
  }

  // Declared before desktop, and so destroyed after it, because desktop.ctx may point into it.
  std::optional<context::AppContext> own_context;
  if (options.context == nullptr) own_context = context::generate_context(assets::embedded_front_end());
  const context::AppContext& ctx = options.context != nullptr ? *options.context : *own_context;
  const context::WindowConfig* main = ctx.main_window();
  if (main == nullptr) {
    log_line("running the application failed: no window configuration");
    return 101;
  }

  Desktop desktop;
  desktop.invoker = &invoker;
  desktop.options = options;
  desktop.ctx = &ctx;
  // Both are needed: a development build, and a configuration that does not switch the tools off.
  // One that says nothing counts as on.
  desktop.developer_tools = kDevelopmentBuild && main->devtools.value_or(true);
  desktop.start_uri = resolve_start(options.initial_url_hint, ctx, desktop.development_url);
  desktop.web_context = make_web_context(ctx.identifier);
  // Must come before create_window, which takes the window id, web context and tool setting from
  // here, and after the fields above are filled.
  g_desktop = &desktop;
  set_default_icon(ctx.icon);

  // Events may be raised on any thread, so only the script text is built there, once for all
  // windows. The windows are walked on the main thread, where current() is asked again because the
  // desktop may have ended meanwhile.
  const EventHub::Id subscription = events.subscribe([](const std::string& event, const std::string& payload) {
    post_to_main([script = emit_script(event, payload)] {
      if (Desktop* d = current()) {
        for (auto& [id, w] : d->windows) run_script(*w, script);
      }
    });
  });

  if (main->create_at_start) create_window(*main, desktop.start_uri);
  g_running = true;
  if (options.on_started) options.on_started();
  // With no window open there is no "destroy" left to come that would end the loop, so it is not
  // entered and the function returns 0 straight away.
  if (!desktop.windows.empty()) gtk_main();

  events.unsubscribe(subscription);
  g_running = false;
  // Set first, so that destroying the last window does not call gtk_main_quit. The loop ends
  // because each destroy erases its entry in on_window_destroyed, which needs g_desktop still set:
  // clearing it earlier would leave the map full and the loop endless.
  desktop.tearing_down = true;
  while (!desktop.windows.empty()) gtk_widget_destroy(desktop.windows.begin()->second->widget);
  g_object_unref(desktop.web_context);
  // Cleared before desktop goes out of scope; closures still queued then find null instead of a
  // dead object.
  g_desktop = nullptr;
  return 0;
}

void bring_main_window_forward() {
  post_to_main([] {
    Desktop* d = current();
    if (d == nullptr) return;
    if (Window* w = find_window(std::string("main"))) {
      GtkWindow* gtk_window = GTK_WINDOW(w->widget);
      gtk_widget_show(w->widget);
      gtk_window_deiconify(gtk_window);
      gtk_window_present(gtk_window);
      return;
    }
    // Reached when the main window was closed while another one kept the loop running. The new one
    // opens at the entry document, not at the start address. run_desktop has already made sure
    // that a main window configuration exists.
    create_window(*d->ctx->main_window(), std::string(kLocalOrigin) + "/");
  });
}

void quit_desktop() {
  // gtk_main_quit belongs on the main thread. It only ends the loop; run_desktop then destroys the
  // windows that are still open.
  post_to_main([] {
    if (current() != nullptr) gtk_main_quit();
  });
}

void evaluate_in_main_window(std::string script, std::function<void(std::optional<std::string>)> done) {
  post_to_main([script = std::move(script), done = std::move(done)]() mutable {
    Window* w = find_window(std::string("main"));
    if (w == nullptr) {
      done(std::nullopt);
      return;
    }
    // WebKit's callback carries a single pointer, so done moves to the heap, and the unique_ptr in
    // the callback frees it on both of its ways out.
    auto* heap = new std::function<void(std::optional<std::string>)>(std::move(done));
    webkit_web_view_evaluate_javascript(
        w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(std::optional<std::string>)>> cb(
              static_cast<std::function<void(std::optional<std::string>)>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
          // No value means that the evaluation failed, for example because the script threw. That
          // is told apart from a script that ran but gave something without a JSON form, which is
          // reported as the text "null".
          if (value == nullptr) {
            g_clear_error(&error);
            (*cb)(std::nullopt);
            return;
          }
          gchar* json = jsc_value_to_json(value, 0);
          (*cb)(std::string(json != nullptr ? json : "null"));
          g_free(json);
          g_object_unref(value);
        },
        heap);
  });
}

void snapshot_main_window(std::string png_path, std::function<void(bool)> done) {
  post_to_main([png_path = std::move(png_path), done = std::move(done)]() mutable {
    Window* w = find_window(std::string("main"));
    if (w == nullptr) {
      done(false);
      return;
    }
    // Carries the path and the callback across the asynchronous snapshot. It is allocated below
    // and owned by the unique_ptr once the result is in.
    struct Job {
      std::string path;
      std::function<void(bool)> done;
    };
    // Takes the part of the page now visible in the view, not its full scrolled length.
    webkit_web_view_get_snapshot(
        w->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Job> job(static_cast<Job*>(data));
          GError* error = nullptr;
          cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (surface == nullptr) {
            g_clear_error(&error);
            job->done(false);
            return;
          }
          // The picture counts as taken only when the file was written too, so a path that cannot
          // be written reports false.
          const bool ok = cairo_surface_write_to_png(surface, job->path.c_str()) == CAIRO_STATUS_SUCCESS;
          cairo_surface_destroy(surface);
          job->done(ok);
        },
        new Job{std::move(png_path), std::move(done)});
  });
}

}  // namespace kr::app::shell
