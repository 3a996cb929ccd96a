// Serial ports on Linux: terminal devices set through termios2, so that any
// line speed a device uses (not only the standard ones) can be asked for,
// and the ports listed from sysfs's tty class.
//
// <asm/termbits.h> and glibc's <termios.h> cannot live in one file: this
// one uses the kernel's structures only.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/devices/serial_ports.h"
#include "db/error.h"

namespace kr::devices {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTimedOut = "Operation timed out";

[[noreturn]] void fail_errno(int err) { fail(std::strerror(err)); }

int poll_one(int fd, short events, std::chrono::milliseconds limit) {
  pollfd p{fd, events, 0};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Rounded up: a device is never given less than its whole time-out.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const int r = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) fail_errno(errno);
    if (r == 0 && left.count() <= 0) fail(kTimedOut);
    if (r == 0) continue;
    return p.revents;
  }
}

class TtyLink : public SerialLink {
 public:
  TtyLink(int fd, std::chrono::milliseconds timeout) : fd_(fd), timeout_(timeout) {}
  ~TtyLink() override {
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);  // also drops the lock
  }

  void write_all(std::string_view bytes) override {
    // The whole write is bounded by the time-out, whatever the device does.
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) fail_errno(errno);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) fail(kTimedOut);
      const int ev = poll_one(fd_, POLLOUT, left);
      if ((ev & (POLLERR | POLLHUP)) && !(ev & POLLOUT)) fail_errno(EIO);
    }
  }

  std::string read_once(std::size_t max) override {
    const int ev = poll_one(fd_, POLLIN, timeout_);
    std::string buf(max, '\0');
    for (;;) {
      const ssize_t n = ::read(fd_, buf.data(), max);
      if (n > 0) {
        buf.resize(static_cast<std::size_t>(n));
        return buf;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) fail_errno(errno);
      // A hung-up line reads as nothing: that is no answer either.
      fail((ev & POLLHUP) ? std::strerror(EIO) : kTimedOut);
    }
  }

 private:
  int fd_;
  std::chrono::milliseconds timeout_;
};

void configure(int fd, const SerialLineSettings& s) {
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) fail_errno(errno);
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= CLOCAL | CREAD | BOTHER | (BOTHER << IBSHIFT);
  t.c_cflag |= s.dataBits == 5 ? CS5 : s.dataBits == 6 ? CS6 : s.dataBits == 7 ? CS7 : CS8;
  if (s.stopBits == 2) t.c_cflag |= CSTOPB;
  if (s.parity != Parity::None) t.c_cflag |= PARENB;
  if (s.parity == Parity::Odd) t.c_cflag |= PARODD;
  if (s.flow == FlowControl::Software) t.c_iflag |= IXON | IXOFF;
  if (s.flow == FlowControl::Hardware) t.c_cflag |= CRTSCTS;
  t.c_ispeed = s.baudRate;
  t.c_ospeed = s.baudRate;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (::ioctl(fd, TCSETS2, &t) != 0) fail_errno(errno);
}

std::string first_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

class LinuxSerialPorts : public SerialPortFacility {
 public:
  std::unique_ptr<SerialLink> open(const SerialLineSettings& s) override {
    // A name alone ("ttyUSB0") is the device of that name, as the printer
    // settings read it, never a file of the program's working folder.
    const std::string path =
        s.port.starts_with("/") ? s.port : (serial_device_root() / "dev" / s.port).string();
    // A profile is shared by every till of the shop: a name that points at
    // a disk, a file or a pipe is refused before anything is opened.
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) fail_errno(errno);
    if (!S_ISCHR(st.st_mode)) fail("not a serial port");
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fail_errno(errno);
    struct Closer {
      int fd;
      bool keep = false;
      ~Closer() {
        if (!keep) ::close(fd);
      }
    } closer{fd};
    if (!::isatty(fd)) fail("not a serial port");
    // Held exclusively: another test or a print on this port waits its turn.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) fail_errno(errno);
    if (::ioctl(fd, TIOCEXCL) != 0) fail_errno(errno);
    try {
      configure(fd, s);
    } catch (...) {
      ::ioctl(fd, TIOCNXCL);
      throw;
    }
    closer.keep = true;
    return std::make_unique<TtyLink>(fd, s.timeout);
  }

  std::vector<std::string> list_ports() override { return list_serial_port_paths(serial_device_root()); }
};

}  // namespace

fs::path serial_device_root() {
  const char* root = std::getenv("KR_DEVICE_ROOT");
  return fs::path(root && *root ? root : "/");
}

std::vector<std::string> list_serial_port_paths(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(root / "sys/class/tty", ec);
  if (ec) fail("Failed to list serial ports: " + ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) fail("Failed to list serial ports: " + ec.message());
    const fs::path entry = it->path();
    const std::string name = entry.filename().string();
    std::error_code e2;
    bool keep = name.starts_with("rfcomm") || fs::exists(entry / "device", e2);
    // Every PC lists ttyS0 to ttyS31; only those with a UART behind them
    // (a known port type) are real ports.
    if (keep && name.starts_with("ttyS")) {
      const std::string type = first_line(entry / "type");
      keep = !type.empty() && type != "0";
    }
    if (keep) out.push_back((root / "dev" / name).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::shared_ptr<SerialPortFacility> linux_serial_ports() { return std::make_shared<LinuxSerialPorts>(); }

namespace {
std::mutex g_mutex;
std::shared_ptr<SerialPortFacility> g_ports;
}  // namespace

std::shared_ptr<SerialPortFacility> serial_ports() {
  std::lock_guard l(g_mutex);
  if (!g_ports) g_ports = linux_serial_ports();
  return g_ports;
}

void set_serial_ports(std::shared_ptr<SerialPortFacility> ports) {
  std::lock_guard l(g_mutex);
  g_ports = std::move(ports);
}

}  // namespace kr::devices
