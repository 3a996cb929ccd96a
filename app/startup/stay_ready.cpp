#include "app/startup/stay_ready.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "app/process/run_program.h"
#include "db/config/atomic_file.h"
#include "db/error.h"
#include "db/util/utf8.h"

namespace kr::app {

namespace {

constexpr auto kCheckEvery = std::chrono::seconds(5);

void log_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

std::filesystem::path autostart_entry_path() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path base;
  if (config && *config && std::filesystem::path(config).is_absolute()) {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home ? home : "") / ".config";
  }
  return base / "autostart" / "kavrelo.desktop";
}

std::optional<std::string> current_exe_text() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe.string();
}

std::string autostart_entry_text(const std::string& exe) {
  // Inside a quoted Exec argument, ", `, $ and \ are escaped with a
  // backslash, and every backslash is doubled again as the file's strings
  // require; a literal % is written %%. A line break, tab or carriage return
  // takes the file's string escape: written as it is, it would end the Exec
  // line and start another key, such as a second Exec.
  std::string quoted = "\"";
  for (char c : exe) {
    if (c == '\\') quoted += "\\\\\\\\";
    else if (c == '"' || c == '`' || c == '$') quoted += std::string("\\\\") + c;
    else if (c == '%') quoted += "%%";
    else if (c == '\n') quoted += "\\n";
    else if (c == '\t') quoted += "\\t";
    else if (c == '\r') quoted += "\\r";
    else quoted += c;
  }
  quoted += '"';
  return "[Desktop Entry]\nType=Application\nName=Kavrelo\nExec=" + quoted + "\nX-GNOME-Autostart-enabled=true\n";
}

namespace {

// The desktop's own switch for an entry (its startup-applications settings)
// keeps the file and marks it "Hidden=true" or
// "X-GNOME-Autostart-enabled=false"; the session then starts nothing from it.
bool switched_off_by_desktop(const std::filesystem::path& entry) {
  std::ifstream in(entry);
  std::string line;
  bool main_group = false;
  while (std::getline(in, line)) {
    const std::string trimmed(trim_ascii_white_space(line));
    if (trimmed.starts_with("[")) {
      main_group = trimmed == "[Desktop Entry]";
      continue;
    }
    const auto eq = trimmed.find('=');
    if (!main_group || eq == std::string::npos) continue;
    const std::string_view key = trim_ascii_white_space(std::string_view(trimmed).substr(0, eq));
    const std::string_view value = trim_ascii_white_space(std::string_view(trimmed).substr(eq + 1));
    if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false")) return true;
  }
  return false;
}

}  // namespace

bool query_start_with_system(const std::filesystem::path& entry, const std::optional<std::string>& exe) {
  if (!exe) return false;
  std::ifstream in(entry);
  if (!in) return false;
  if (switched_off_by_desktop(entry)) return false;
  std::string line;
  while (std::getline(in, line)) {
    const std::string trimmed(trim_ascii_white_space(line));
    if (!trimmed.starts_with("Exec=")) continue;
    // The path as written in the entry: the file's string escapes undone,
    // then the argument's, then %%.
    std::string unescaped;
    const std::string_view raw = std::string_view(trimmed).substr(5);
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\' && i + 1 < raw.size()) {
        const char next = raw[i + 1];
        const char* plain = next == '\\' ? "\\" : next == 'n' ? "\n" : next == 't' ? "\t" : next == 'r' ? "\r"
                            : next == 's' ? " " : nullptr;
        if (plain) {
          unescaped += *plain;
          ++i;
          continue;
        }
      }
      unescaped += raw[i];
    }
    // The program is the first argument: quoted (backslash escapes inside)
    // or up to the first blank.
    std::string program;
    if (!unescaped.empty() && unescaped.front() == '"') {
      for (std::size_t i = 1; i < unescaped.size() && unescaped[i] != '"'; ++i) {
        if (unescaped[i] == '\\' && i + 1 < unescaped.size()) ++i;
        program += unescaped[i];
      }
    } else {
      program = unescaped.substr(0, unescaped.find(' '));
    }
    std::string unpercent;
    for (std::size_t i = 0; i < program.size(); ++i) {
      unpercent += program[i];
      if (program[i] == '%' && i + 1 < program.size() && program[i + 1] == '%') ++i;
    }
    // Paths are case-sensitive here.
    return unpercent == *exe;
  }
  return false;
}

void set_start_with_system(const std::filesystem::path& entry, const std::optional<std::string>& exe, bool on) {
  if (query_start_with_system(entry, exe) == on) return;
  if (!on) {
    // Only a query that read true gets here: the entry is this program's.
    std::error_code ec;
    std::filesystem::remove(entry, ec);
    return;
  }
  if (!exe) fail("shop:startup-failed: the program's path cannot be read");
  try {
    std::error_code ec;
    std::filesystem::create_directories(entry.parent_path(), ec);
    if (ec) fail(ec.message());
    db::write_file_atomically(entry, autostart_entry_text(*exe), 0644);
  } catch (const Error& e) {
    fail(std::string("shop:startup-failed: ") + e.what());
  }
}

KeepAwake::~KeepAwake() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  stop_child();
}

void KeepAwake::set(bool on) {
  on_.store(on);
  if (!own_thread_) return;
  std::call_once(thread_once_, [this] {
    thread_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      while (!stopping_) {
        lock.unlock();
        step();
        lock.lock();
        wake_.wait_for(lock, kCheckEvery, [this] { return stopping_; });
      }
    });
  });
}

std::optional<pid_t> KeepAwake::child() const {
  std::lock_guard lock(mutex_);
  return child_;
}

void KeepAwake::stop_child() {
  if (!child_) return;
  ::kill(*child_, SIGTERM);
  int status = 0;
  while (::waitpid(*child_, &status, 0) < 0 && errno == EINTR) {
  }
  child_.reset();
}

void KeepAwake::step() {
  std::lock_guard lock(mutex_);
  if (child_) {
    int status = 0;
    if (::waitpid(*child_, &status, WNOHANG) == *child_) child_.reset();  // it ended: start it again below
  }
  if (!on_.load()) {
    stop_child();
    return;
  }
  if (child_) return;
  const auto program = process::find_on_path("systemd-inhibit");
  std::string why;
  if (!program) {
    why = "systemd-inhibit is not installed";
  } else {
    const std::string path = program->string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The program holds SIGINT and SIGTERM back in every thread; the child
      // must not, or neither its parent's death nor stop_child would end it.
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      // The lock goes with this program: the child ends when its parent does.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      const char* argv[] = {path.c_str(), "--what=sleep:idle", "--mode=block", "--who=Kavrelo",
                            "--why=The shop's database is served from this PC", "sleep", "infinity", nullptr};
      ::execv(path.c_str(), const_cast<char* const*>(argv));
      ::_exit(127);
    }
    if (pid < 0) why = std::strerror(errno);
    else child_ = pid;
  }
  if (!child_ && !told_unavailable_) {
    told_unavailable_ = true;
    log_line("[startup] keep-awake not available here: " + why);
  }
}

KeepAwake& keep_awake() {
  static KeepAwake awake;
  return awake;
}

void set_stay_ready(const std::filesystem::path& data_folder, bool on, KeepAwake& awake) {
  const auto marker = data_folder / kStayReadyOffMarker;
  if (on) {
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(marker, ec))) {
      if (!std::filesystem::remove(marker, ec) && ec) fail(ec.message());
    }
  } else {
    db::write_file_atomically(marker, kStayReadyOffText);
  }
  awake.set(on);
}

void apply_stay_ready_at_launch(const std::filesystem::path& data_folder, KeepAwake& awake,
                                const std::filesystem::path& entry, const std::optional<std::string>& exe) {
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(data_folder / kStayReadyOffMarker, ec))) return;
  awake.set(true);
  try {
    set_start_with_system(entry, exe, true);
  } catch (const Error& e) {
    log_line(std::string("KR could not be set to start with the computer: ") + e.what());
  }
}

}  // namespace kr::app
