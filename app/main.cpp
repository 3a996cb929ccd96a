// Entry point of the program: plugs the modules of this build into the
// process entry.
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/assets/assets.h"
#include "app/entry/process.h"
#include "app/entry/restart.h"
#include "app/legacy/recovery_cli.h"
#include "app/shell/desktop.h"
#include "app/shell/startup_dialogs_gtk.h"
#include "app/startup/dialogs.h"
#include "app/startup/program_setup.h"
#include "app/startup/shop_services.h"
#include "db/frame/test_seam.h"
#include "db/util/clock.h"

namespace {

// The window's view of the command layer's event bus.
class BusHub final : public kr::app::shell::EventHub {
 public:
  // Keeps only a reference, so the bus must outlive the hub; run_desktop below makes one for the
  // length of its call.
  explicit BusHub(kr::app::EventBus& bus) : bus_(bus) {}
  Id subscribe(Callback callback) override { return bus_.subscribe(std::move(callback)); }
  void unsubscribe(Id id) override { bus_.unsubscribe(id); }

 private:
  kr::app::EventBus& bus_;
};

}  // namespace

int main(int argc, char** argv) {
  // A test build's clock run ahead, for a walk that must see a later day.
  std::optional<kr::ScopedClock> ahead;
  // The offset is copied into the clock function. Because the optional is the first local of main,
  // it is destroyed last and the shifted clock covers the whole run.
  if (const auto by = kr::db::seam::clock_ahead())
    ahead.emplace([by = *by] { return std::chrono::system_clock::now() + by; });
  kr::app::entry::remember_program_arguments(argc, argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  kr::app::entry::ProcessSeams seams;
  seams.legacy_recovery = [](const std::vector<std::string>& a) { return kr::app::legacy::legacy_recovery_cli(a); };
  seams.assets = [](std::string_view path) {
    auto asset = kr::app::assets::lookup(path);
    return kr::app::bridge::ServedAsset{std::move(asset.bytes), std::move(asset.mime)};
  };

  bool windowed = false;
  // The application handle, once the set-up has run.
  std::atomic<kr::app::App*> app_handle{nullptr};
  seams.display_available = [&windowed] { return windowed = kr::app::shell::display_available(); };
  seams.run_desktop = [&app_handle](kr::app::Invoker& invoker, kr::app::EventBus& events, const std::string& hint) {
    BusHub hub(events);
    kr::app::shell::DesktopOptions options;
    options.initial_url_hint = hint;
    // The handle is null until the set-up has stored it, and a start before that is passed over.
    options.on_started = [&app_handle] {
      if (auto* app = app_handle.load()) kr::app::program_windows_started(*app);
    };
    return kr::app::shell::run_desktop(invoker, hub, options);
  };
  // A request to come forward can arrive before the set-up is done; it then goes straight to the
  // shell, which needs no App.
  seams.bring_main_window_forward = [&app_handle] {
    if (auto* app = app_handle.load()) {
      kr::app::program_bring_forward(*app);
    } else {
      kr::app::shell::bring_main_window_forward();
    }
  };

  // Shared by two seams: the set-up fills it and the event stream count reads it. It stays empty
  // when the set-up registered no ProgramServices, hence the checks before each use.
  std::shared_ptr<kr::app::ProgramServices> services;
  seams.setup = [&](kr::app::App& app) {
    auto shop = kr::app::default_shop_services();
    kr::app::StderrDialogs text_dialogs;
    kr::app::shell::GtkStartupDialogs window_dialogs;
    // Without a display the dialogs become lines on the error output.
    const bool with_window = kr::app::shell::display_available();
    // The cast gives both arms of the choice one base type. Both dialog objects live until this
    // lambda returns, so the reference holds for the whole set-up.
    kr::app::StartupDialogs& dialogs = with_window ? static_cast<kr::app::StartupDialogs&>(window_dialogs) : text_dialogs;
    kr::app::run_program_setup(app, dialogs, *shop);
    // Stored only once run_program_setup has returned, so no other seam sees an App that is half
    // set up; if it throws, the handle stays null.
    app_handle = &app;
    services = app.try_state<kr::app::ProgramServices>();
    // The first window counts as one open view from the start.
    if (with_window && services) services->set_open_views(1);
  };
  seams.on_event_streams = [&services](int open) {
    if (services) services->set_open_views(open);
  };
  return kr::app::entry::run_process(args, seams);
}
