/*
 * Keeps one instance per data folder with a file lock, and lets a later launch reach the running
 * one through a Unix socket. The launch that gets the lock binds the socket and starts a thread
 * that waits for knocks. A launch that finds the lock taken connects, sends the knock, waits for
 * an answer and gets null from claim. The lock alone decides who runs; the socket only carries the
 * request, so an instance that cannot listen still counts as running. The destructor stops the
 * thread before it closes what the thread uses.
 */
#include "app/entry/single_instance.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>
#include <openssl/sha.h>

#include "app/info/app_info.h"
#include "db/error.h"

namespace kr::app::entry {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kKnock = "show\n";
constexpr std::string_view kAnswer = "ok\n";

bool fill_address(const fs::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string& s = path.native();
  // The terminating zero needs a place too: with a 108-byte sun_path, 107 characters fit and 108
  // do not.
  if (s.size() >= sizeof addr.sun_path) return false;  // too long for a socket name
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

// Waits for `fd` to become readable; false on time-out.
bool wait_readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  int rc;
  // A signal can interrupt the wait; it then starts again with the full time-out.
  do {
    rc = ::poll(&p, 1, timeout_ms);
  } while (rc < 0 && errno == EINTR);
  return rc > 0;
}

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error return, where SIGPIPE would by default end
    // the process.
    ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

InstancePaths instance_paths(const fs::path& data_dir) {
  InstancePaths paths{data_dir / "instance.lock", data_dir / "instance.sock"};
  sockaddr_un addr;
  if (fill_address(paths.socket, addr)) return paths;
  // A socket name is short (108 bytes): a deep data folder knocks through the
  // runtime folder, under a name drawn from the data folder's path.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  // Without an absolute, existing runtime folder the long path is returned as it is, and both
  // sides then find that it does not fit.
  if (runtime && runtime[0] == '/' && fs::is_directory(runtime, ec)) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    const std::string& key = data_dir.native();
    SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
    std::string tag;
    // Eight digest bytes give 16 hex digits, a fixed length however deep the folder is. The same
    // data folder gives the same name, so both launches meet at one socket.
    for (int i = 0; i < 8; ++i) tag += fmt::format("{:02x}", digest[i]);
    paths.socket = fs::path(runtime) / fmt::format("{}-{}.sock", kAppIdentifier, tag);
  }
  return paths;
}

std::unique_ptr<SingleInstance> SingleInstance::claim(const InstancePaths& paths,
                                                      std::function<void()> on_second_launch) {
  std::error_code ec;
  if (!fs::exists(paths.lock.parent_path(), ec)) {
    // The data folder of a first start: private from its creation.
    fs::create_directories(paths.lock.parent_path(), ec);
    fs::permissions(paths.lock.parent_path(), fs::perms::owner_all, fs::perm_options::replace, ec);
  }
  int fd = ::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw Error(fmt::format("cannot open the instance lock {}: {}", paths.lock.string(), std::strerror(errno)));
  // LOCK_NB makes a held lock fail at once instead of waiting for the other instance to end.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    if (!ask_running_instance_to_show(paths)) {
      std::fprintf(stderr, "[instance] another instance is running but did not answer\n");
    }
    return nullptr;
  }

  std::unique_ptr<SingleInstance> self(new SingleInstance());
  self->paths_ = paths;
  self->on_second_launch_ = std::move(on_second_launch);
  // From here the object owns the descriptor, so each return of self below keeps the lock held.
  self->lock_fd_ = fd;

  // We hold the lock, so a socket file left there belongs to a dead instance.
  ::unlink(paths.socket.c_str());
  sockaddr_un addr;
  if (!fill_address(paths.socket, addr)) {
    std::fprintf(stderr, "[instance] socket path too long, later launches cannot reach this one: %s\n",
                 paths.socket.c_str());
    return self;
  }
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // bind creates the socket file under the umask. The mask belongs to the whole process, so it is
  // put back right after.
  mode_t old_mask = ::umask(0077);  // only this user may knock
  bool ok = s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(s, 8) == 0;
  ::umask(old_mask);
  if (!ok || ::pipe2(self->stop_pipe_, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "[instance] cannot listen for later launches: %s\n", std::strerror(errno));
    if (s >= 0) ::close(s);
    return self;
  }
  // Set before the thread starts, because listen_loop reads it without a lock.
  self->listen_fd_ = s;
  self->listener_ = std::thread([raw = self.get()] { raw->listen_loop(); });
  return self;
}

void SingleInstance::listen_loop() {
  while (true) {
    // The second descriptor is the stop pipe, which lets the destructor wake a poll that has no
    // time-out.
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the socket, so a stop wins over a knock that arrives at the same time.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    char buf[16];
    // A client that connects and stays silent holds up the loop for one second at most.
    ssize_t n = wait_readable(c, 1000) ? ::recv(c, buf, sizeof buf, 0) : -1;
    if (n > 0 && std::string_view(buf, static_cast<std::size_t>(n)).starts_with(kKnock)) {
      try {
        if (on_second_launch_) on_second_launch_();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "[instance] second launch not handled: %s\n", e.what());
      }
      // Sent even when the callback threw: the answer says that the knock was received, not that a
      // window was shown.
      write_all(c, kAnswer);
    }
    ::close(c);
  }
}

// The byte in the pipe ends the loop, and the join must come before the closes, as the thread
// still polls these descriptors. The lock goes last, so a successor cannot bind its socket before
// this one's file is removed.
SingleInstance::~SingleInstance() {
  if (listener_.joinable()) {
    (void)!::write(stop_pipe_[1], "x", 1);
    listener_.join();
  }
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(paths_.socket.c_str());
  }
  for (int fd : stop_pipe_)
    if (fd >= 0) ::close(fd);
  if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the lock
}

bool ask_running_instance_to_show(const InstancePaths& paths) {
  sockaddr_un addr;
  if (!fill_address(paths.socket, addr)) return false;
  // The running instance may still be starting: give it a few seconds.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Tries about every 50 ms until the deadline, since the lock is taken before the socket listens.
  // Once connected there is no second try: the answer has 5 seconds of its own.
  while (true) {
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      write_all(s, kKnock);
      char buf[8];
      // Any byte received counts as an answer; a closed connection gives 0 and counts as none.
      bool answered = wait_readable(s, 5000) && ::recv(s, buf, sizeof buf, 0) > 0;
      ::close(s);
      return answered;
    }
    ::close(s);
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ::usleep(50 * 1000);
  }
}

}  // namespace kr::app::entry
