#pragma once
// Keeping the PC that hosts the shop database ready: the program starts with
// the user's session (an XDG autostart entry) and the PC does not go to
// sleep while it runs (a `systemd-inhibit` child holding a sleep and idle
// lock). The owner may turn this off; the choice is the marker file
// "stay-ready-off" in the data folder.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <sys/types.h>

namespace kr::app {

inline constexpr const char* kStayReadyOffMarker = "stay-ready-off";
inline constexpr const char* kStayReadyOffText = "The owner turned off starting with Windows and staying awake.\n";

// $XDG_CONFIG_HOME/autostart/kavrelo.desktop ($HOME/.config when unset).
std::filesystem::path autostart_entry_path();

// The running executable's path; none when the system cannot tell.
std::optional<std::string> current_exe_text();

// The entry: Type=Application, Name=Kavrelo, Exec="<exe>" (quoted and
// escaped as desktop entries require).
std::string autostart_entry_text(const std::string& exe);

// Whether the entry exists, is not switched off by the desktop ("Hidden=true"
// or "X-GNOME-Autostart-enabled=false") and its Exec line names this
// executable (an entry that starts another installation reads false).
bool query_start_with_system(const std::filesystem::path& entry, const std::optional<std::string>& exe);

// Writes or removes the entry; only an entry naming this executable is
// removed. A failed write: "shop:startup-failed: " + the reason.
void set_start_with_system(const std::filesystem::path& entry, const std::optional<std::string>& exe, bool on);

// The sleep lock while `keep_awake` is true: a child
// `systemd-inhibit --what=sleep:idle --mode=block sleep infinity`, checked
// every 5 s, restarted when it ended, stopped when the flag falls and when
// the program ends. Where the child cannot run, one line says so.
class KeepAwake {
 public:
  // Without its own thread, `step` is called by the owner (tests).
  explicit KeepAwake(bool own_thread = true) : own_thread_(own_thread) {}
  ~KeepAwake();
  KeepAwake(const KeepAwake&) = delete;
  KeepAwake& operator=(const KeepAwake&) = delete;

  // Sets the flag and starts the checking thread the first time.
  void set(bool on);
  bool on() const { return on_.load(); }

  // One check: starts or stops the child to match the flag. The thread calls
  // it every 5 s; tests call it directly.
  void step();
  // The child holding the lock, if any.
  std::optional<pid_t> child() const;

 private:
  void stop_child();
  bool own_thread_;
  std::atomic<bool> on_{false};
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::optional<pid_t> child_;
  bool told_unavailable_ = false;
  std::once_flag thread_once_;
  std::thread thread_;
};

// The process's one keep-awake.
KeepAwake& keep_awake();

// Removes (on) or writes (off) the marker, then sets the keep-awake flag; a
// failed marker change leaves the flag as it was.
void set_stay_ready(const std::filesystem::path& data_folder, bool on, KeepAwake& awake);

// At the start of a host: unless the owner turned it off, keep awake and
// start with the session; a failure is one line on the error output.
void apply_stay_ready_at_launch(const std::filesystem::path& data_folder, KeepAwake& awake,
                                const std::filesystem::path& entry, const std::optional<std::string>& exe);

}  // namespace kr::app
