/*
 * Carries out the tills' window operations on GTK windows. Each operation hands its work to
 * on_main, which runs it at once on the window loop's thread or posts it there and waits, bringing
 * results and errors back to the caller. Callers speak physical pixels and GTK speaks logical
 * units, so sizes and positions are converted with the scale factor on the way in and out. The
 * number of open till windows is reported after a creation and from each watched window's
 * "destroy" signal.
 */
#include "app/tills/window_shell_gtk.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "app/live/till_windows.h"
#include "app/shell/desktop_state.h"

namespace kr::app::tills {

namespace {

using shell::detail::Window;

// Limits how long a request may wait to start, not how long it may run; see the end of on_main.
constexpr auto kAnswerWait = std::chrono::seconds(5);

// Heap box that lets a std::function travel through the single data pointer of a GTK signal.
struct Handler {
  std::function<void()> fn;
};

// A window that is not realised has no GdkWindow, so the widget's own factor is used then. The
// result is at least 1 because callers divide by it.
int scale_of(Window& w) {
  GdkWindow* gdk = gtk_widget_get_window(w.widget);
  const int s = gdk != nullptr ? gdk_window_get_scale_factor(gdk) : gtk_widget_get_scale_factor(w.widget);
  return s > 0 ? s : 1;
}

// Checked at run time too: a build with X11 support may still run on a Wayland display.
bool x11_display() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_X11_DISPLAY(display);
#else
  return false;
#endif
}

GdkWindowState state_of(Window& w) {
  GdkWindow* gdk = gtk_widget_get_window(w.widget);
  if (gdk == nullptr) fail("the window is not realised");
  return gdk_window_get_state(gdk);
}

class GtkWindowShell final : public WindowShell, public std::enable_shared_from_this<GtkWindowShell> {
 public:
  GtkWindowShell() : main_thread_(std::this_thread::get_id()) {}

  std::vector<std::string> labels() override {
    return on_main([] {
      std::vector<std::string> out;
      for (auto& [id, w] : shell::detail::current()->windows) out.push_back(w->label);
      return out;
    });
  }
  bool exists(const std::string& label) override {
    return on_main([&] { return shell::detail::find_window(label) != nullptr; });
  }
  void create(const TillWindowSpec& spec) override {
    on_main([&] {
      auto* d = shell::detail::current();
      const context::WindowConfig* base = d->ctx->main_window();
      if (base == nullptr && !d->ctx->windows.empty()) base = &d->ctx->windows.front();
      if (base == nullptr) fail("no window configuration");
      // Edits a copy, so the configuration that later windows start from stays as it is.
      context::WindowConfig cfg = *base;
      cfg.label = spec.label;
      cfg.x.reset();
      cfg.y.reset();
      cfg.visible = false;
      if (spec.title) cfg.title = *spec.title;
      Window* w = shell::detail::create_window(cfg, d->start_uri);
      watch_close(*w);
      // Realised now, so that the placement can be read and set before the
      // window is shown.
      gtk_widget_realize(w->widget);
      // Shows the content but not the window itself, which stays hidden until show().
      gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(w->widget)));
      report_count(nullptr);
      return 0;
    });
  }
  void destroy(const std::string& label) override {
    on_main([&] {
      // Emits "destroy", which makes a watched window report the new count through report_count.
      gtk_widget_destroy(window(label).widget);
      return 0;
    });
  }
  std::vector<Monitor> monitors() override {
    return on_main([] {
      std::vector<Monitor> out;
      GdkDisplay* display = gdk_display_get_default();
      if (display == nullptr) fail("no display");
      const int n = gdk_display_get_n_monitors(display);
      for (int i = 0; i < n; ++i) {
        GdkMonitor* m = gdk_display_get_monitor(display, i);
        GdkRectangle r;
        gdk_monitor_get_geometry(m, &r);
        // GDK gives monitor geometry in logical units. At scale 2, a monitor of 1920 by 1080 at x
        // 1920 becomes 3840 by 2160 at x 3840.
        const int s = std::max(1, gdk_monitor_get_scale_factor(m));
        out.push_back(Monitor{r.x * s, r.y * s, static_cast<std::uint32_t>(r.width * s),
                              static_cast<std::uint32_t>(r.height * s)});
      }
      return out;
    });
  }
  void set_size(const std::string& label, std::uint32_t width, std::uint32_t height) override {
    on_main([&] {
      Window& w = window(label);
      const int s = scale_of(w);
      // The division drops the remainder: at scale 2 a width of 1281 becomes 640 units, which
      // inner_size reads back as 1280. GTK requires sizes above zero, hence the minimum of 1.
      gtk_window_resize(GTK_WINDOW(w.widget), std::max(1, static_cast<int>(width) / s),
                        std::max(1, static_cast<int>(height) / s));
      return 0;
    });
  }
  void set_position(const std::string& label, std::int32_t x, std::int32_t y) override {
    on_main([&] {
      if (!x11_display()) fail("window positions are not available on this display");
      Window& w = window(label);
      const int s = scale_of(w);
      // Division truncates toward zero, also for negative coordinates: -101 at scale 2 becomes
      // -50.
      gtk_window_move(GTK_WINDOW(w.widget), x / s, y / s);
      return 0;
    });
  }
  void maximize(const std::string& label) override { act(label, [](GtkWindow* w) { gtk_window_maximize(w); }); }
  void set_fullscreen(const std::string& label) override {
    act(label, [](GtkWindow* w) { gtk_window_fullscreen(w); });
  }
  void show(const std::string& label) override {
    act(label, [](GtkWindow* w) { gtk_widget_show_all(GTK_WIDGET(w)); });
  }
  void unminimize(const std::string& label) override { act(label, [](GtkWindow* w) { gtk_window_deiconify(w); }); }
  void focus(const std::string& label) override { act(label, [](GtkWindow* w) { gtk_window_present(w); }); }
  void set_title(const std::string& label, const std::string& title) override {
    act(label, [&](GtkWindow* w) { gtk_window_set_title(w, title.c_str()); });
  }

  bool is_minimized(const std::string& label) override {
    return on_main([&] { return (state_of(window(label)) & GDK_WINDOW_STATE_ICONIFIED) != 0; });
  }
  // Works on a window that is not realised, unlike is_minimized and is_fullscreen, which need the
  // GdkWindow's state.
  bool is_visible(const std::string& label) override {
    return on_main([&] { return gtk_widget_get_visible(window(label).widget) != FALSE; });
  }
  bool is_maximized(const std::string& label) override {
    return on_main([&] { return gtk_window_is_maximized(GTK_WINDOW(window(label).widget)) != FALSE; });
  }
  bool is_fullscreen(const std::string& label) override {
    return on_main([&] { return (state_of(window(label)) & GDK_WINDOW_STATE_FULLSCREEN) != 0; });
  }
  Point outer_position(const std::string& label) override {
    return on_main([&] {
      if (!x11_display()) fail("window positions are not available on this display");
      Window& w = window(label);
      GdkWindow* gdk = gtk_widget_get_window(w.widget);
      if (gdk == nullptr) fail("the window is not realised");
      GdkRectangle frame;
      // The extents include the window manager's frame. A frame at 50, 20 with scale 2 is reported
      // as 100, 40.
      gdk_window_get_frame_extents(gdk, &frame);
      const int s = scale_of(w);
      return Point{frame.x * s, frame.y * s};
    });
  }
  Size inner_size(const std::string& label) override {
    return on_main([&] {
      Window& w = window(label);
      int width = 0, height = 0;
      gtk_window_get_size(GTK_WINDOW(w.widget), &width, &height);
      const int s = scale_of(w);
      return Size{static_cast<std::uint32_t>(width * s), static_cast<std::uint32_t>(height * s)};
    });
  }

  void on_moved_or_resized(const std::string& label, std::function<void()> handler) override {
    on_main([&] {
      Window& w = window(label);
      // GTK sends "configure-event" for moves and resizes alike, many times during a drag. The
      // closure owns the Handler and deletes it when the signal is disconnected, at the latest
      // with the widget.
      g_signal_connect_data(
          w.widget, "configure-event",
          G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
            static_cast<Handler*>(data)->fn();
            // FALSE lets the event go on to the other handlers, including GTK's own.
            return FALSE;
          }),
          new Handler{std::move(handler)}, [](gpointer data, GClosure*) { delete static_cast<Handler*>(data); },
          GConnectFlags(0));
      return 0;
    });
  }
  void on_windows_changed(std::function<void(int)> handler) override {
    {
      // The lock ends with this block, before on_main: on the window loop's thread report_count
      // runs inline and takes the same mutex, which would otherwise deadlock.
      std::lock_guard lock(mutex_);
      count_handler_ = std::move(handler);
    }
    // Windows made before the handler came (the main window) are watched
    // from now on.
    try {
      // A failure here leaves the handler stored, so the next report still reaches it.
      on_main([this] {
        for (auto& [id, w] : shell::detail::current()->windows) watch_close(*w);
        report_count(nullptr);
        return 0;
      });
    } catch (const Error&) {
    }
  }
  bool positions_available() override {
    try {
      return on_main([] { return x11_display(); });
    } catch (const Error&) {
      return true;  // nothing to place without a display
    }
  }

 private:
  // Runs `fn` on the window loop's thread and returns its result or rethrows its error. Nearly all
  // callers capture their arguments by reference, so `fn` must never start once the caller has
  // gone.
  template <class F>
  auto on_main(F&& fn) -> decltype(fn()) {
    using R = decltype(fn());
    if (!shell::desktop_running()) fail("no display");
    // Posting and waiting on this thread would block the very loop that has to run the request.
    if (std::this_thread::get_id() == main_thread_) {
      if (shell::detail::current() == nullptr) fail("no display");
      return fn();
    }
    // Shared with the posted closure, which may still sit in the queue after the caller has given
    // up and returned.
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    // 0 waiting, 1 running, 2 given up by the caller: a request that starts
    // runs to its end while the caller waits for it; one the caller gave up
    // never touches the caller's values.
    auto phase = std::make_shared<std::atomic<int>>(0);
    std::function<R()> task(std::forward<F>(fn));
    shell::detail::post_to_main([promise, phase, task = std::move(task)] {
      int expected = 0;
      // Claims the request by moving 0 to 1. If the caller has already set 2, the references held
      // by the task may be dead, so it is dropped without being called.
      if (!phase->compare_exchange_strong(expected, 1)) return;
      try {
        if (shell::detail::current() == nullptr) fail("no display");
        if constexpr (std::is_void_v<R>) {
          task();
          promise->set_value();
        } else {
          promise->set_value(task());
        }
      } catch (...) {
        // The future rethrows this in the caller's thread, so an error looks the same whether the
        // request ran inline or was posted.
        promise->set_exception(std::current_exception());
      }
    });
    if (future.wait_for(kAnswerWait) != std::future_status::ready) {
      int expected = 0;
      // After 5 seconds only one side can win the exchange from 0. If the caller wins, the request
      // will never run and the call fails; if it is already running, the exchange fails and the
      // caller waits for its end without a limit.
      if (phase->compare_exchange_strong(expected, 2)) fail("the window application did not answer");
      future.wait();
    }
    return future.get();
  }

  template <class F>
  void act(const std::string& label, F&& fn) {
    on_main([&] {
      fn(GTK_WINDOW(window(label).widget));
      return 0;
    });
  }

  // Main thread only. The reference is meant for use within the same on_main call, as the window
  // may be destroyed before the next one.
  static Window& window(const std::string& label) {
    Window* w = shell::detail::find_window(label);
    if (w == nullptr) fail("window not found: " + label);
    return *w;
  }

  void watch_close(Window& w) {
    // A window can come here twice, from create() and from on_windows_changed(). The mark keeps it
    // at one connection, so that closing it reports once.
    if (g_object_get_data(G_OBJECT(w.widget), "kr-tills-watched") != nullptr) return;
    g_object_set_data(G_OBJECT(w.widget), "kr-tills-watched", GINT_TO_POINTER(1));
    // The signal holds a plain pointer to this shell, so the shell must outlive the windows it
    // watches.
    g_signal_connect(w.widget, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                       static_cast<GtkWindowShell*>(data)->report_count(widget);
                     }),
                     this);
  }

  // Main thread only. `closing` is a window being destroyed now.
  void report_count(GtkWidget* closing) {
    std::function<void(int)> handler;
    {
      std::lock_guard lock(mutex_);
      // Copied under the lock but called without it, so the handler may itself call
      // on_windows_changed().
      handler = count_handler_;
    }
    auto* d = shell::detail::current();
    if (!handler || d == nullptr) return;
    int n = 0;
    for (auto& [id, w] : d->windows) {
      // The closing window may still be listed while its "destroy" signal runs, so it is left out:
      // three till windows with one closing give 2.
      if (w->widget != closing && is_till_window_label(w->label)) ++n;
    }
    handler(n);
  }

  const std::thread::id main_thread_;
  std::mutex mutex_;
  std::function<void(int)> count_handler_;
};

}  // namespace

// Must be called on the window loop's thread: the constructor records the calling thread as the
// one where on_main runs requests inline.
std::shared_ptr<WindowShell> make_gtk_window_shell() { return std::make_shared<GtkWindowShell>(); }

}  // namespace kr::app::tills
