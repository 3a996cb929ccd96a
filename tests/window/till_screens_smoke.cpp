// The till windows on a real display (a virtual one): the GTK window shell
// reports the display's monitors in physical pixels, a new till opens (on
// its own monitor when the display has one for it), a move of the till
// reaches tills.json through the placement saver within 4 seconds, a
// restart (a fresh tills state read from the file) puts the till back where
// it was moved, and bringing the main window forward shows it again.
//
// GTK 3 lists monitors through RandR only, so Xvfb (one RandR output, even
// with two Xinerama screens) shows it one monitor. The run script therefore
// prefers the X server's dummy driver, whose second output this program
// turns on at the right of the first (KR_SECOND_OUTPUT=1) before GTK starts;
// KR_EXPECT_MONITORS=2 then makes a missing monitor a failure. On Xvfb the
// monitor-2 rule is skipped (the double-shell tests cover it on scripted
// monitors) and the rest runs.
//
// The scenario runs on its own thread, as the command layer and the saver
// do, so that every shell operation goes through the window loop's queue.
// Exits 77 when there is no display, which the test runner counts as
// skipped.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/command/app_handle.h"
#include "app/shell/desktop.h"
#include "app/shell/desktop_state.h"
#include "app/tills/placement_saver.h"
#include "app/tills/till_windows.h"
#include "app/tills/tills_file.h"
#include "app/tills/tills_state.h"
#include "app/tills/window_shell_gtk.h"

namespace {

using namespace kr::app;
using namespace std::chrono_literals;

std::vector<std::string> g_failures;
void fail(const std::string& what) {
  std::cerr << "[till-screens] FAILED: " << what << std::endl;
  g_failures.push_back(what);
}

class NoCommands : public Invoker {
 public:
  void invoke(InvokeRequest request, InvokeDone done) override {
    done({false, "Command " + request.name + " not found"});
  }
};
class NoEvents : public shell::EventHub {
 public:
  Id subscribe(Callback) override { return 1; }
  void unsubscribe(Id) override {}
};

// Polls `test` every 100 ms for up to `limit`.
template <class F>
bool within(std::chrono::milliseconds limit, F&& test) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    try {
      if (test()) return true;
    } catch (const kr::Error&) {
    }
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

std::optional<tills::Place> filed_place(const std::filesystem::path& file, const std::string& label) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  try {
    const auto saved = tills::read_tills_file(text.str());
    const auto it = saved.places.find(label);
    if (it == saved.places.end()) return std::nullopt;
    return it->second;
  } catch (const kr::Error&) {
    return std::nullopt;
  }
}

struct Scenario {
  App* app;
  std::shared_ptr<tills::WindowShell> shell;
  std::filesystem::path file;
  std::size_t expected_monitors;

  void run() {
    // 1. The display's monitors, in physical pixels.
    const auto monitors = shell->monitors();
    for (const auto& m : monitors)
      std::cout << "[till-screens] monitor " << m.x << "," << m.y << " " << m.width << "x" << m.height << std::endl;
    if (monitors.size() < expected_monitors)
      fail("monitors: " + std::to_string(monitors.size()) + ", expected " + std::to_string(expected_monitors));
    if (monitors.empty()) return;
    for (const auto& m : monitors)
      if (m.width == 0 || m.height == 0) fail("a monitor without a size");

    // 2. Till 2, new: on monitor 2 at +40,+40 when there is one.
    auto tills_state = std::make_shared<tills::TillsState>(file, tills::load_tills_at_start(file));
    app->manage<tills::TillsState>(tills_state);
    tills::PlacementSaver saver(tills_state, shell);
    tills::till_window_open(*app, 2, false);
    if (!shell->exists("till-2")) return fail("till 2 did not open");
    if (!within(3s, [&] { return shell->is_visible("till-2"); })) fail("till 2 is not shown");
    if (monitors.size() >= 2) {
      const auto& second = monitors[1];
      if (!within(3s, [&] {
            const auto p = shell->outer_position("till-2");
            return p.x == second.x + 40 && p.y == second.y + 40;
          })) {
        const auto p = shell->outer_position("till-2");
        fail("till 2 at " + std::to_string(p.x) + "," + std::to_string(p.y) + ", not on monitor 2");
      }
    }

    // 3. A move reaches tills.json within 4 seconds (the saver's 2-second tick).
    const auto& target_monitor = monitors.back();
    const std::int32_t x = target_monitor.x + 120;
    const std::int32_t y = target_monitor.y + 90;
    shell->set_size("till-2", 1000, 640);
    shell->set_position("till-2", x, y);
    if (!within(4s, [&] {
          const auto place = filed_place(file, "till-2");
          return place && place->x == x && place->y == y && place->width == 1000 && place->height == 640;
        })) {
      const auto p = shell->outer_position("till-2");
      const auto s = shell->inner_size("till-2");
      std::ifstream in(file);
      std::stringstream text;
      text << in.rdbuf();
      fail("the move did not reach tills.json within 4 s (window at " + std::to_string(p.x) + "," +
           std::to_string(p.y) + " " + std::to_string(s.width) + "x" + std::to_string(s.height) + "; file: " +
           text.str() + ")");
    }

    // 4. A restart: the window goes, a fresh state is read from the file, and
    // the till comes back where it was moved.
    shell->destroy("till-2");
    if (!within(2s, [&] { return !shell->exists("till-2"); })) fail("till 2 did not close");
    app->manage<tills::TillsState>(std::make_shared<tills::TillsState>(file, tills::load_tills_at_start(file)));
    tills::till_window_open(*app, 2, false);
    if (!within(3s, [&] {
          const auto p = shell->outer_position("till-2");
          const auto s = shell->inner_size("till-2");
          return p.x == x && p.y == y && s.width == 1000 && s.height == 640;
        })) {
      const auto p = shell->outer_position("till-2");
      fail("after the restart till 2 is at " + std::to_string(p.x) + "," + std::to_string(p.y));
    }

    // 5. Bringing the main window forward (a second launch) shows it again.
    shell::detail::post_to_main([] {
      if (auto* w = shell::detail::find_window("main")) gtk_widget_hide(w->widget);
    });
    if (!within(2s, [&] { return !shell->is_visible("main"); })) fail("the main window did not hide");
    tills::main_window_bring_forward(*app);
    if (!within(2s, [&] { return shell->is_visible("main"); })) fail("the main window was not brought forward");
  }
};

// Turns on the display's second RandR output at the right of the first,
// with the first one's mode, as a user plugging in a second screen would.
bool add_second_output() {
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return false;
  bool ok = false;
  const Window root = DefaultRootWindow(dpy);
  XRRScreenResources* res = XRRGetScreenResources(dpy, root);
  if (res != nullptr && res->noutput >= 2 && res->ncrtc >= 2) {
    XRROutputInfo* first = XRRGetOutputInfo(dpy, res, res->outputs[0]);
    XRRCrtcInfo* crtc = first != nullptr && first->crtc != 0 ? XRRGetCrtcInfo(dpy, res, first->crtc) : nullptr;
    if (crtc != nullptr) {
      RROutput second = res->outputs[1];
      XRRAddOutputMode(dpy, second, crtc->mode);
      const int width = static_cast<int>(crtc->width) * 2;
      const int height = static_cast<int>(crtc->height);
      XGrabServer(dpy);
      XRRSetScreenSize(dpy, root, width, height, width / 4, height / 4);
      ok = XRRSetCrtcConfig(dpy, res, res->crtcs[1], CurrentTime, static_cast<int>(crtc->width), 0, crtc->mode,
                            RR_Rotate_0, &second, 1) == Success;
      XUngrabServer(dpy);
      XSync(dpy, False);
      // A probing read: the server looks at its outputs again and reports
      // the new one connected to readers of the current state (GTK).
      if (XRRScreenResources* again = XRRGetScreenResources(dpy, root)) XRRFreeScreenResources(again);
      XRRFreeCrtcInfo(crtc);
    }
    if (first != nullptr) XRRFreeOutputInfo(first);
  }
  if (res != nullptr) XRRFreeScreenResources(res);
  XCloseDisplay(dpy);
  return ok;
}

}  // namespace

int main() {
  if (std::getenv("KR_SECOND_OUTPUT") != nullptr && !add_second_output())
    fail("the display's second output could not be turned on");
  if (!shell::display_available()) {
    std::cerr << "[till-screens] no display; skipped" << std::endl;
    return 77;
  }
  const char* dir = std::getenv("XDG_DATA_HOME");
  const std::filesystem::path folder = std::filesystem::path(dir != nullptr ? dir : "/tmp") / "till-screens";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const char* expected = std::getenv("KR_EXPECT_MONITORS");

  EventBus bus;
  App app(bus);
  auto shell = tills::make_gtk_window_shell();
  app.manage<tills::WindowShell>(shell);
  Scenario scenario{&app, shell, folder / "tills.json",
                    static_cast<std::size_t>(expected != nullptr ? std::atoi(expected) : 1)};
  std::thread worker;

  g_timeout_add_seconds(
      60,
      [](gpointer) -> gboolean {
        fail("timed out");
        shell::quit_desktop();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  NoCommands invoker;
  NoEvents events;
  shell::DesktopOptions options;
  options.on_started = [&] {
    worker = std::thread([&] {
      try {
        scenario.run();
      } catch (const kr::Error& e) {
        fail(std::string("a window operation failed: ") + e.what());
      }
      shell::quit_desktop();
    });
  };
  const int code = shell::run_desktop(invoker, events, options);
  if (worker.joinable()) worker.join();
  if (code != 0) fail("run_desktop returned " + std::to_string(code));
  if (!g_failures.empty()) return 1;
  std::cout << "[till-screens] passed" << std::endl;
  return 0;
}
