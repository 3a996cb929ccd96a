/*
 * Runs helper programs, either capturing their output within a time limit or leaving them to go on
 * by themselves, and looks up accounts and executables for them. Both ways of running go through
 * spawn, which takes three descriptors for the child and gives back a pid or an error text.
 * run_program then moves input and output through pipes in one poll loop, while run_detached hands
 * over /dev/null and watches only for the end. Whoever holds the pid must wait for it, or the
 * ended child stays as a zombie.
 */
#include "app/process/run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace kr::process {

namespace {

// Owns both ends, with 0 for reading and 1 for writing. An end set to -1 counts as closed, so
// closing twice does nothing and every early return releases what is left.
struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() { close_both(); }
  bool open() { return pipe2(fd, O_CLOEXEC) == 0; }
  void close_end(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
  void close_both() {
    close_end(0);
    close_end(1);
  }
};

// The caller's environment with LC_ALL=C, so the spooler's messages are in
// one language whatever the shop's.
// The account's own HOME, USER and LOGNAME when the program runs as another.
std::vector<std::string> c_locale_environment(const Account* as) {
  // Drops the inherited entries before adding the new ones, so that no name appears twice with two
  // values.
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    if (std::strncmp(*e, "LC_ALL=", 7) == 0) continue;
    if (as && (std::strncmp(*e, "HOME=", 5) == 0 || std::strncmp(*e, "USER=", 5) == 0 ||
               std::strncmp(*e, "LOGNAME=", 8) == 0))
      continue;
    env.emplace_back(*e);
  }
  env.emplace_back("LC_ALL=C");
  if (as) {
    env.push_back("HOME=" + as->home);
    env.push_back("USER=" + as->name);
    env.push_back("LOGNAME=" + as->name);
  }
  return env;
}

// Both bounds are included. An empty range is skipped: with the kept descriptor at 3, the call for
// 3 to 2 does nothing.
void close_from(unsigned first, unsigned last) {
  if (first <= last) ::syscall(SYS_close_range, first, last, 0u);
}

// Holds either a pid to wait for or an error; when the error is set there is no child left to
// reap.
struct Spawned {
  pid_t pid = -1;
  std::optional<std::string> error;
};

// Starts `argv` with the three descriptors as its standard ones and nothing
// else of this process.
Spawned spawn(const std::vector<std::string>& argv, const ProgramOptions& options, int in, int out, int err) {
  Spawned s;
  if (argv.empty()) {
    s.error = std::strerror(EINVAL);
    return s;
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // env holds bare pointers into these strings, so they must stay alive and unchanged until the
  // program has started.
  auto env_texts = c_locale_environment(options.as);
  std::vector<char*> env;
  for (auto& e : env_texts) env.push_back(e.data());
  env.push_back(nullptr);

  if (!options.as) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    // Sockets made by the libraries are not all close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // This process holds SIGINT and SIGTERM back in every thread (its serving
    // loop takes them); a helper that kept them held back could never be
    // stopped by them.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | (options.new_session ? POSIX_SPAWN_SETSID : 0));
    // Returns the error number itself, which is why rc and not errno is turned into text. The name
    // is looked up on PATH here, whereas the execve further down takes args[0] as a path.
    const int rc = posix_spawnp(&s.pid, args[0], &actions, &attr, args.data(), env.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      s.pid = -1;
      s.error = std::strerror(rc);
    }
    return s;
  }

  // Another account: fork, drop to it, exec. The child makes only system
  // calls between the fork and the exec; an exec failure comes back through
  // a close-on-exec pipe.
  const Account& as = *options.as;
  // Both ends close on exec. A successful exec therefore shows as end of file on the reading end,
  // and a failed one as the error number written by the child.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    s.error = std::strerror(errno);
    return s;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    s.error = std::strerror(errno);
    ::close(report[0]);
    ::close(report[1]);
    return s;
  }
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);  // as above: nothing held back
    if (options.new_session) ::setsid();
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // Closes everything above the standard three except the reporting end, in two ranges around
    // it. With that end at 7, these are 3 to 6 and 8 upwards.
    const unsigned keep = static_cast<unsigned>(report[1]);
    close_from(3, keep - 1);
    close_from(keep + 1, ~0u);
    int e = 0;
    // The order matters: groups and gid are changed while the process still has the right to do
    // so, and setuid comes after them because it gives that right up. Any step that fails skips
    // the exec, so the program never starts under the wrong account.
    if (::setgroups(as.groups.size(), as.groups.data()) != 0 || ::setgid(as.gid) != 0 || ::setuid(as.uid) != 0 ||
        ::chdir("/") != 0) {
      e = errno;
    } else {
      ::execve(args[0], args.data(), env.data());
      e = errno;
    }
    [[maybe_unused]] auto n = ::write(report[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(report[1]);
  int e = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &e, sizeof e);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  // A whole int means that the child failed before or at the exec. It is then about to exit, so it
  // is reaped here and the caller gets only the error. Zero bytes mean that the program is
  // running.
  if (n == static_cast<ssize_t>(sizeof e)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    s.error = std::strerror(e);
    return s;
  }
  s.pid = pid;
  return s;
}

// A program that exits with 3 gives 3; one ended by a signal, such as the SIGKILL after a timeout,
// gives -1.
int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// A program that ends before it has read all of its input must not end this
// process: the write's SIGPIPE (sent to the writing thread) is held back
// while the input is written, and taken away before the thread's mask is put
// back; the write itself reports EPIPE.
class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE already pending before the hold belongs to someone else, so the destructor leaves
    // it in place.
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigpipeHeld() {
    sigset_t pending;
    sigpending(&pending);
    if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
      const timespec now{0, 0};
      // The zero timeout takes the pending signal without waiting. It must happen before the old
      // mask returns, since unblocking would deliver the signal.
      sigtimedwait(&pipe_, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;

 private:
  sigset_t pipe_{};
  sigset_t old_{};
  bool was_pending_ = false;
};

}  // namespace

// Gives nothing when the lookup fails or the name is unknown. The group list includes the
// account's primary group.
std::optional<Account> account_named(const std::string& name) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(static_cast<std::size_t>(size > 0 ? size : 16384));
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &found) != 0 || !found) return std::nullopt;
  Account a;
  a.name = pw.pw_name;
  a.uid = pw.pw_uid;
  a.gid = pw.pw_gid;
  a.home = pw.pw_dir ? pw.pw_dir : "/";
  int n = 32;
  a.groups.resize(static_cast<std::size_t>(n));
  // With too little room the call returns -1 and sets n to the number needed. An account in 40
  // groups fails at 32, then the list grows to 40 and the second call fills it.
  if (::getgrouplist(pw.pw_name, pw.pw_gid, a.groups.data(), &n) < 0) {
    a.groups.resize(static_cast<std::size_t>(n));
    ::getgrouplist(pw.pw_name, pw.pw_gid, a.groups.data(), &n);
  }
  a.groups.resize(static_cast<std::size_t>(std::max(n, 0)));
  return a;
}

ProgramResult run_program(const std::vector<std::string>& argv, std::span<const std::uint8_t> input,
                          std::chrono::milliseconds limit, const ProgramOptions& options) {
  ProgramResult result;
  Pipe in, out, err;
  if (!in.open() || !out.open() || !err.open()) {
    result.start_error = std::strerror(errno);
    return result;
  }
  const Spawned spawned = spawn(argv, options, in.fd[0], out.fd[1], err.fd[1]);
  if (spawned.error) {
    result.start_error = spawned.error;
    return result;
  }
  const pid_t pid = spawned.pid;
  // The child has its own copies of these ends. Keeping ours open would hold back the end of file
  // on its output, and the loop would run on until the limit.
  in.close_end(0);
  out.close_end(1);
  err.close_end(1);
  // Without this, a large input could block the write while the child is itself blocked on a full
  // output pipe that nobody reads.
  fcntl(in.fd[1], F_SETFL, O_NONBLOCK);
  // The child sees end of input at once when there is nothing to send.
  if (input.empty()) in.close_end(1);
  const SigpipeHeld held;

  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t written = 0;
  char buf[4096];
  while (out.fd[0] >= 0 || err.fd[0] >= 0 || in.fd[1] >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // Output collected up to here stays in the result.
      result.timed_out = true;
      break;
    }
    // A closed end is -1, which poll ignores and reports no events for, so the three places stay
    // fixed.
    pollfd fds[3] = {{in.fd[1], POLLOUT, 0}, {out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}};
    if (::poll(fds, 3, static_cast<int>(left.count())) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) {
      const ssize_t n = ::write(in.fd[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // Closing tells the child that its input is complete. For 10000 bytes, a first write of 4096
      // leaves the end open and the next starts at offset 4096. Any error other than a retry also
      // closes it, for instance when the child stopped reading, and its output is still collected.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) in.close_end(1);
    }
    for (int i = 1; i < 3; ++i) {
      // A hang-up is read as well, because data may still be in the pipe; only a read of zero
      // bytes closes the end.
      if (!(fds[i].revents & (POLLIN | POLLERR | POLLHUP))) continue;
      Pipe& p = i == 1 ? out : err;
      const ssize_t n = ::read(p.fd[0], buf, sizeof buf);
      if (n > 0) (i == 1 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
      else if (n == 0 || (errno != EINTR && errno != EAGAIN)) p.close_end(0);
    }
  }
  if (result.timed_out) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_code = exit_code_of(status);
  return result;
}

// Waits up to the limit for an early end and reports its exit code. If the program is still
// running by then, ended stays false and it is not killed.
DetachedResult run_detached(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                            const ProgramOptions& options) {
  DetachedResult result;
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) {
    result.start_error = std::strerror(errno);
    return result;
  }
  ProgramOptions detached = options;
  detached.new_session = true;
  const Spawned spawned = spawn(argv, detached, null_fd, null_fd, null_fd);
  ::close(null_fd);
  if (spawned.error) {
    result.start_error = spawned.error;
    return result;
  }
  const pid_t pid = spawned.pid;
  // Waits on a descriptor of the child, which becomes readable when it ends.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    // Asked before the time check, so a child that has already ended is reported even with a limit
    // of zero.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      result.ended = true;
      result.exit_code = exit_code_of(status);
      break;
    }
    if (done < 0 && errno != EINTR) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
    } else {
      ::poll(nullptr, 0, static_cast<int>(std::min<std::int64_t>(left.count(), 50)));
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  if (!result.ended) {
    // Left to run; reaped whenever it ends so that it leaves no zombie.
    std::thread([pid] {
      // The thread captures only the pid by value, since it outlives this call and its locals.
      int s = 0;
      while (::waitpid(pid, &s, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
  return result;
}

// Takes a bare name only: an empty one or one with a slash gives nothing. The first regular file
// that this process may execute wins.
std::optional<std::filesystem::path> find_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path || name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  std::string_view rest = path;
  while (true) {
    const auto colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    // Empty entries are skipped, so the current directory is not searched through them:
    // "/usr/bin::/bin" tries just the two named directories.
    if (!dir.empty()) {
      const std::filesystem::path candidate = std::filesystem::path(dir) / name;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

}  // namespace kr::process
