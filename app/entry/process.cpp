#include "app/entry/process.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <pthread.h>

#include "app/bridge/bridge_access.h"
#include "app/bridge/bridge_server.h"
#include "app/command/app_handle.h"
#include "app/command/command_table.h"
#include "app/command/dispatcher.h"
#include "app/entry/command_line.h"
#include "app/entry/large_stack_thread.h"
#include "app/entry/single_instance.h"
#include "app/phone/phone_mode.h"
#include "app/info/app_info.h"
#include "app/startup/exit.h"
#include "app/update/update_install.h"
#include "app/version.h"
#include "db/error.h"
#include "db/frame/db_state.h"
#include "db/open/sqlite_file_check.h"

namespace kr::app::entry {

namespace {

int fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return kExitFatal;
}

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Runs the bridge until SIGINT or SIGTERM. The signals are blocked in every
// thread (they were blocked before any thread started) and taken here.
int serve(Dispatcher& dispatcher, EventBus& events, const std::string& address, const ProcessSeams& seams) {
  bridge::BridgeSecret secret = bridge::bridge_secret_from_env();
  bridge::BridgeOptions options{address, secret.value, seams.assets, 1};
  options.on_stream_count = seams.on_event_streams;
  bridge::BridgeServer server(dispatcher, events, std::move(options));
  if (secret.from_environment) {
    std::printf("Kavrelo is serving on %s (secret from KR_BRIDGE_SECRET)\n", server.address_url().c_str());
  } else {
    // Printed once: the address to open, which carries this launch's secret.
    std::printf("Kavrelo is serving on %s\nOpen: %s\n", server.address_url().c_str(), server.open_url().c_str());
  }
  std::fflush(stdout);
  sigset_t set = stop_signals();
  int sig = 0;
  sigwait(&set, &sig);
  return 0;
}

// Ends the process holding the writer's lock, so that no write is cut in
// half, after noting the clean stop beside a SQLite file: the next start then
// skips reading the whole file. A write that keeps the lock past the wait
// (or a poisoned handle) ends the process without the note, as a crash
// would, and the next start checks the file.
[[noreturn]] void stop_with_writer_held(App& app, int code) {
  if (auto db = app.try_state<db::DbState>()) {
    std::promise<void> gave_up;
    auto waited = gave_up.get_future();
    std::thread([db, code, done = std::move(gave_up)]() mutable {
      try {
        const auto* file = std::get_if<db::SqliteTarget>(&db->config().target);
        db->run([&](db::Connection&) {
          if (file && !file->path.empty()) db::note_clean_stop(file->path);
          std::_Exit(code);
        });
      } catch (...) {
      }
      done.set_value();
    }).detach();
    waited.wait_for(std::chrono::seconds(10));
  }
  std::_Exit(code);
}

}  // namespace

int run_process(const std::vector<std::string>& args, const ProcessSeams& seams) {
  // The legacy recovery's flags come first, whatever follows them: its run
  // ends the process before anything else reads the command line.
  if (seams.legacy_recovery) {
    if (auto code = seams.legacy_recovery(args)) return *code;
  }

  CommandLine cl;
  try {
    cl = parse_command_line(args);
  } catch (const Error& e) {
    return fatal(e.what());
  }

  // Before anything resolves the data folder.
  if (cl.phone) phone::set_phone_mode(true);

  if (cl.help) {
    std::fputs(usage_text().c_str(), stdout);
    return 0;
  }
  if (cl.version) {
    std::printf("%s %s\n", kName, kVersion);
    return 0;
  }
  if (cl.list_commands) {
    CommandTable table = build_command_table();
    std::vector<std::string> names;
    for (const auto& row : table.rows()) names.push_back(row.name);
    std::sort(names.begin(), names.end());
    for (const auto& n : names) std::printf("%s\n", n.c_str());
    return 0;
  }

  // Block the stop signals before any thread exists, so that every thread
  // inherits the mask and the serving loop alone takes them.
  struct MaskGuard {
    sigset_t previous;
    MaskGuard() {
      sigset_t signals = stop_signals();
      pthread_sigmask(SIG_BLOCK, &signals, &previous);
      // A restart in place is exec'd from one of this program's threads and
      // hands their mask on: the window's thread takes the stop signals all
      // the same once the loop runs.
      sigdelset(&previous, SIGINT);
      sigdelset(&previous, SIGTERM);
    }
    ~MaskGuard() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
  } mask;

  try {
    auto fault = run_on_large_stack(seams.build_context ? seams.build_context : [] {}, "kr-context");
    if (fault) return fatal("the application context failed during its creation: " + *fault);
  } catch (const Error& e) {
    return fatal(e.what());
  }

  std::unique_ptr<SingleInstance> instance;
  try {
    instance = SingleInstance::claim(instance_paths(app_data_dir()), [&seams] {
      if (seams.bring_main_window_forward) {
        seams.bring_main_window_forward();
      } else {
        std::fprintf(stderr, "[instance] a later launch asked for the main window; this instance shows none\n");
      }
    });
  } catch (const Error& e) {
    return fatal(e.what());
  }
  if (!instance) {
    std::fprintf(stderr,
                 "Kavrelo is already running on the data folder %s: its main window was asked to come forward; "
                 "this launch ends.\n",
                 app_data_dir().c_str());
    return kExitAlreadyRunning;
  }
  update::tidy_update_leftovers();

  EventBus events;
  App app(events);
  Dispatcher dispatcher(build_command_table(), app);

  try {
    if (seams.setup) seams.setup(app);
  } catch (const ExitProcess& e) {
    return e.code;
  }

  // A stop signal ends the process where it stands. Threads that live as
  // long as the process (the LAN server, the backup scheduler, the change
  // listeners) hold the application and its database, and some may still be
  // starting: destroying those under them, or running the libraries' exit
  // handlers, is how a stop used to crash. Every write has committed before
  // it answered, so nothing is lost; the instance lock is released first and
  // the output flushed.
  auto stopped = [&instance, &app](int code) {
    instance.reset();
    std::fflush(nullptr);
    stop_with_writer_held(app, code);
  };
  try {
    if (cl.serve) stopped(serve(dispatcher, events, *cl.serve, seams));
    if (seams.run_desktop && seams.display_available && seams.display_available()) {
      pthread_sigmask(SIG_SETMASK, &mask.previous, nullptr);
      // The last window closed: the process ends as a stop signal ends it,
      // the clean stop noted, so the next start skips the full file check.
      stopped(seams.run_desktop(dispatcher, events, ""));
    }
    std::fprintf(stderr, "[shell] %s; serving the front end on a loopback port instead\n",
                 seams.run_desktop ? "no display for the window" : "the desktop window is not part of this build");
    stopped(serve(dispatcher, events, "127.0.0.1:0", seams));
  } catch (const Error& e) {
    // Threads that live as long as the process are running by now (the LAN
    // server, the schedulers): returning would destroy the application under
    // them, as a stop used to. The process ends as a stop ends it.
    stopped(fatal(std::string("running the application failed: ") + e.what()));
  }
  return 0;
}

}  // namespace kr::app::entry
