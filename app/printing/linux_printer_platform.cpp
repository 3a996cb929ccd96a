// Printing on Linux: USB printers found through sysfs's usbmisc class and
// written at /dev/usb/lpN, serial ports as terminal devices, and the
// system's printers through CUPS's command-line programs.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/printing/printer_platform.h"
#include "app/process/run_program.h"
#include "db/error.h"

namespace kr::printing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTimedOut = "Operation timed out";

fs::path device_root() {
  const char* root = std::getenv("KR_DEVICE_ROOT");
  return fs::path(root && *root ? root : "/");
}

std::string first_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
  return line;
}

// An opened file descriptor that takes bytes, written without blocking so
// that a device that stops taking them is noticed.
class FdPort : public PrinterPort {
 public:
  explicit FdPort(int fd, bool terminal = false) : fd_(fd), terminal_(terminal) {}
  ~FdPort() override {
    if (terminal_) ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
  }

  void write_all(std::span<const std::uint8_t> bytes, Millis stall) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) fail(std::strerror(errno));
      pollfd p{fd_, POLLOUT, 0};
      const int r = ::poll(&p, 1, static_cast<int>(stall.count()));
      if (r == 0) fail(kTimedOut);
      if (r < 0 && errno != EINTR) fail(std::strerror(errno));
      if (r > 0 && (p.revents & (POLLERR | POLLHUP)) && !(p.revents & POLLOUT)) fail(std::strerror(EPIPE));
    }
  }

  void drain(Millis limit) override {
    if (!terminal_) {
      // A USB printer opened without blocking reports itself writable
      // again once its last transfer is over.
      pollfd p{fd_, POLLOUT, 0};
      int r;
      while ((r = ::poll(&p, 1, static_cast<int>(limit.count()))) < 0 && errno == EINTR) {
      }
      if (r == 0) fail(kTimedOut);
      if (r < 0) fail(std::strerror(errno));
      if ((p.revents & (POLLERR | POLLHUP)) && !(p.revents & POLLOUT)) fail(std::strerror(EPIPE));
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int queued = 0;
      if (::ioctl(fd_, TIOCOUTQ, &queued) < 0) fail(std::strerror(errno));
      if (queued <= 0) return;
      if (std::chrono::steady_clock::now() >= deadline) fail(kTimedOut);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  int fd_;
  bool terminal_;
};

bool set_raw_9600(int fd) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return false;
  ::cfmakeraw(&t);
  t.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  ::cfsetispeed(&t, B9600);
  ::cfsetospeed(&t, B9600);
  return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    const auto b = line.find_first_not_of(" \t\r");
    const auto e = line.find_last_not_of(" \t\r");
    if (b != std::string::npos) out.push_back(line.substr(b, e - b + 1));
    start = end + 1;
  }
  return out;
}

constexpr Millis kListLimit{30000};

class LinuxPrinterPlatform : public PrinterPlatform {
 public:
  std::vector<UsbPrinterDevice> usb_printer_devices() override {
    std::vector<std::pair<long, UsbPrinterDevice>> found;
    const fs::path root = device_root();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root / "sys/class/usbmisc", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.size() < 3 || name.compare(0, 2, "lp") != 0 ||
          name.find_first_not_of("0123456789", 2) != std::string::npos) {
        continue;
      }
      std::error_code e2;
      const fs::path usb = fs::canonical(entry.path() / "device", e2).parent_path();
      if (e2) continue;
      const std::string vid = first_line(usb / "idVendor");
      const std::string pid = first_line(usb / "idProduct");
      if (vid.empty() || pid.empty()) continue;
      std::string serial = first_line(usb / "serial");
      if (serial.empty()) serial = usb.filename().string();
      UsbPrinterDevice d;
      d.path = "usb#VID_" + vid + "&PID_" + pid + "#" + serial + "#" + name;
      d.description = first_line(usb / "product");
      d.device_file = (root / "dev/usb" / name).string();
      found.emplace_back(std::stol(name.substr(2)), std::move(d));
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<UsbPrinterDevice> out;
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
  }

  std::unique_ptr<PrinterPort> open_usb(const UsbPrinterDevice& device) override {
    const int fd = ::open(device.device_file.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) fail(std::strerror(errno));
    return std::make_unique<FdPort>(fd);
  }

  std::unique_ptr<PrinterPort> open_serial(const std::string& name) override {
    const std::string path = name.starts_with("/") ? name : "/dev/" + name;
    // Only a character device can be a serial port: a file or a pipe named
    // by mistake is not even opened.
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return nullptr;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Only a terminal is a serial port: a disk, a file or a pipe named by
    // mistake is never written.
    if (!::isatty(fd) || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
      ::close(fd);
      return nullptr;
    }
    if (!set_raw_9600(fd)) {
      ::ioctl(fd, TIOCNXCL);
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<FdPort>(fd, true);
  }

  void system_print(const std::string& name, std::span<const std::uint8_t> bytes, Millis limit) override {
    // A queue the system does not know prints nothing: say so plainly, so
    // the job may be sent again once the printer is set up.
    const auto list = process::run_program({"lpstat", "-e"}, {}, kListLimit);
    if (!list.start_error && !list.timed_out && list.exit_code == 0) {
      const auto names = lines_of(list.out);
      if (std::find(names.begin(), names.end(), name) == names.end()) fail("printer:not-found:" + name);
    }
    const auto r = process::run_program({"lp", "-d", name, "-o", "raw"}, bytes, limit);
    if (r.start_error) fail("Failed to execute lp: " + *r.start_error);
    if (r.timed_out) fail(std::string(kLpSilent) + std::to_string(limit.count() / 1000) + " s");
    if (r.exit_code != 0) fail(std::string(kLpRefused) + r.err);
  }

  std::vector<std::string> system_printers() override {
    const auto r = process::run_program({"lpstat", "-e"}, {}, kListLimit);
    if (r.start_error) fail("Failed to execute lpstat: " + *r.start_error);
    if (r.timed_out) fail("lpstat error: no answer within 30 s");
    if (r.exit_code != 0) {
      // Without any printer set up, CUPS answers this instead of an
      // empty list.
      if (r.err.find("No destinations added") != std::string::npos) return {};
      fail("lpstat error: " + r.err);
    }
    return lines_of(r.out);
  }
};

std::mutex g_mutex;
std::shared_ptr<PrinterPlatform> g_platform;

}  // namespace

std::shared_ptr<PrinterPlatform> linux_printer_platform() { return std::make_shared<LinuxPrinterPlatform>(); }

std::shared_ptr<PrinterPlatform> printer_platform() {
  std::lock_guard l(g_mutex);
  if (!g_platform) g_platform = linux_printer_platform();
  return g_platform;
}

void set_printer_platform(std::shared_ptr<PrinterPlatform> platform) {
  std::lock_guard l(g_mutex);
  g_platform = std::move(platform);
}

}  // namespace kr::printing
