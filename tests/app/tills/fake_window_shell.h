/*
 * Stands in for the real windows by keeping them in a map, where an operation reads or changes a
 * few fields. An operation first goes through lock, which takes the mutex, logs the call and fails
 * if the test asked for it. Those on an existing window then find it by label and fail when it is
 * absent. Tests prepare the public fields beforehand and read the log and the windows afterwards.
 * Stored handlers run only when a test calls move.
 */
#pragma once
// An in-memory window application for the tills' tests: windows by label
// with their state and placement, scripted monitors, and scripted failures
// ("<operation> <label>", e.g. "outer_position till-2", or "create" for
// every creation). Records every operation in order.
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/tills/window_shell.h"

namespace kr::test {

class FakeWindowShell final : public app::tills::WindowShell {
 public:
  // A window starts hidden, at the origin and at 1440 by 900, until the operations say otherwise.
  struct Win {
    std::string title;
    bool visible = false, minimized = false, maximized = false, fullscreen = false, focused = false;
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 1440, height = 900;
    std::vector<std::function<void()>> handlers;
  };

  std::vector<app::tills::Monitor> screens;
  // An entry must match the logged text exactly. Failing monitors has its own flag, no_monitors,
  // since that operation has no label.
  std::set<std::string> failing;
  bool no_monitors = false;
  std::map<std::string, Win> windows;
  std::vector<std::string> log;

  // Puts "main" in the map directly, so the log holds no creation for it.
  void open_main() { windows["main"].visible = true; }
  // A user moving the window: the handlers run as the window loop would.
  void move(const std::string& label, std::int32_t x, std::int32_t y) {
    // The handlers are copied under the lock and run after it is released, so one that calls the
    // shell again or adds a handler does not disturb the loop.
    std::vector<std::function<void()>> hs;
    {
      std::lock_guard l(m_);
      windows.at(label).x = x;
      windows.at(label).y = y;
      hs = windows.at(label).handlers;
    }
    for (auto& h : hs) h();
  }
  int count(const std::string& entry) {
    std::lock_guard l(m_);
    int n = 0;
    // The comparison adds 1 for a match and 0 otherwise. The entry is the full text, such as "show
    // till-2".
    for (const auto& e : log) n += e == entry;
    return n;
  }

  std::vector<std::string> labels() override {
    auto l = lock("labels", "");
    std::vector<std::string> out;
    for (auto& [k, v] : windows) out.push_back(k);
    return out;
  }
  bool exists(const std::string& label) override {
    auto l = lock("exists", label);
    return windows.contains(label);
  }
  void create(const app::tills::TillWindowSpec& spec) override {
    auto l = lock("create", spec.label);
    // lock has already looked for "create" with this label, and here the bare word fails any
    // creation. Either way the attempt is in the log.
    if (failing.contains("create")) fail("no display");
    Win w;
    w.title = spec.title.value_or("Kavrelo");
    // A window already under this label is replaced by a fresh one, without its handlers.
    windows[spec.label] = w;
  }
  void destroy(const std::string& label) override {
    auto l = lock("destroy", label);
    windows.erase(win(l, label));
  }
  std::vector<app::tills::Monitor> monitors() override {
    auto l = lock("monitors", "");
    if (no_monitors) fail("no monitors");
    return screens;
  }
  // Changes the size without running the handlers, as set_position does for the place.
  void set_size(const std::string& label, std::uint32_t w, std::uint32_t h) override {
    auto& x = at(lock("set_size", label), label);
    x.width = w;
    x.height = h;
  }
  void set_position(const std::string& label, std::int32_t px, std::int32_t py) override {
    auto& x = at(lock("set_position", label), label);
    x.x = px;
    x.y = py;
  }
  void maximize(const std::string& label) override { at(lock("maximize", label), label).maximized = true; }
  void set_fullscreen(const std::string& label) override { at(lock("set_fullscreen", label), label).fullscreen = true; }
  void show(const std::string& label) override { at(lock("show", label), label).visible = true; }
  // No operation here minimizes a window; a test sets the flag in windows itself.
  void unminimize(const std::string& label) override { at(lock("unminimize", label), label).minimized = false; }
  void focus(const std::string& label) override { at(lock("focus", label), label).focused = true; }
  void set_title(const std::string& label, const std::string& t) override { at(lock("set_title", label), label).title = t; }
  bool is_minimized(const std::string& label) override { return at(lock("is_minimized", label), label).minimized; }
  bool is_visible(const std::string& label) override { return at(lock("is_visible", label), label).visible; }
  bool is_maximized(const std::string& label) override { return at(lock("is_maximized", label), label).maximized; }
  bool is_fullscreen(const std::string& label) override { return at(lock("is_fullscreen", label), label).fullscreen; }
  Point outer_position(const std::string& label) override {
    auto& w = at(lock("outer_position", label), label);
    return {w.x, w.y};
  }
  Size inner_size(const std::string& label) override {
    auto& w = at(lock("inner_size", label), label);
    return {w.width, w.height};
  }
  void on_moved_or_resized(const std::string& label, std::function<void()> h) override {
    at(lock("on_moved_or_resized", label), label).handlers.push_back(std::move(h));
  }
  // The callback is dropped, so it is never called.
  void on_windows_changed(std::function<void(int)>) override {}

 private:
  // Logs the operation, holds the lock, and fails when scripted to.
  std::unique_lock<std::recursive_mutex> lock(const std::string& op, const std::string& label) {
    std::unique_lock l(m_);
    // Logged before the failure check, so count includes attempts that failed. An operation
    // without a label is logged as its bare name.
    log.push_back(label.empty() ? op : op + " " + label);
    if (failing.contains(op + " " + label)) fail(op + " failed");
    return l;
  }
  // The lock is not used inside. Asking for it makes the caller take it, and so log the operation,
  // before reaching a window. fail must not return, or the end of the map would be read.
  Win& at(const std::unique_lock<std::recursive_mutex>&, const std::string& label) {
    auto it = windows.find(label);
    if (it == windows.end()) fail("window not found: " + label);
    return it->second;
  }
  // Same search as at, but gives the iterator that destroy needs to erase the entry.
  std::map<std::string, Win>::iterator win(const std::unique_lock<std::recursive_mutex>&, const std::string& label) {
    auto it = windows.find(label);
    if (it == windows.end()) fail("window not found: " + label);
    return it;
  }
  std::recursive_mutex m_;
};

}  // namespace kr::test
