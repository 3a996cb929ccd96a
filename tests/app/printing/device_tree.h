#pragma once
// Fake devices for the printing tests: a device tree under KR_DEVICE_ROOT
// with USB printers in sysfs's usbmisc class, and `lp` / `lpstat` programs
// on PATH that behave like a CUPS with the queues the test names.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace kr::test {

namespace fs = std::filesystem;

inline void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct FakeUsbPrinter {
  std::string lp;  // "lp1"
  std::string vid, pid, serial, product;
};

// Builds sys/class/usbmisc/lpN -> the interface folder whose parent holds
// the USB device's ids, and a FIFO at dev/usb/lpN for each printer.
inline void add_usb_printers(const fs::path& root, const std::vector<FakeUsbPrinter>& printers) {
  int n = 0;
  for (const auto& p : printers) {
    const fs::path usb = root / "sys/devices/pci0000:00/usb1" / ("1-" + std::to_string(++n));
    const fs::path iface = usb / ("1-" + std::to_string(n) + ":1.0");
    fs::create_directories(iface);
    if (!p.vid.empty()) write_text(usb / "idVendor", p.vid + "\n");
    if (!p.pid.empty()) write_text(usb / "idProduct", p.pid + "\n");
    if (!p.serial.empty()) write_text(usb / "serial", p.serial + "\n");
    if (!p.product.empty()) write_text(usb / "product", p.product + "\n");
    const fs::path cls = root / "sys/class/usbmisc" / p.lp;
    fs::create_directories(cls);
    fs::create_directory_symlink(iface, cls / "device");
    fs::create_directories(root / "dev/usb");
    ::mkfifo((root / "dev/usb" / p.lp).c_str(), 0600);
  }
}

// `lpstat -e` lists `queues`; `lp -d NAME -o raw` copies its input to
// printed/NAME (appending) and fails for a queue it does not know.
class FakeCups {
 public:
  // `refusing`: listed queues whose lp refuses every job, as a stopped CUPS
  // queue does.
  explicit FakeCups(const std::vector<std::string>& queues, const std::vector<std::string>& refusing = {})
      : path_env_("PATH", (dir_.path() / "bin").string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")) {
    std::string list, closed;
    for (const auto& q : queues) list += q + "\n";
    for (const auto& q : refusing) closed += q + "\n";
    write_text(dir_ / "queues", list + closed);
    write_text(dir_ / "refusing", closed);
    write_text(dir_ / "bin/lpstat", "#!/bin/sh\ncat '" + (dir_ / "queues").string() + "'\n");
    write_text(dir_ / "bin/lp",
               "#!/bin/sh\n"
               "[ \"$1\" = -d ] && [ \"$3\" = -o ] && [ \"$4\" = raw ] || { echo \"lp: bad arguments\" >&2; exit 1; }\n"
               "grep -qxF \"$2\" '" + (dir_ / "queues").string() + "' || { echo \"lp: The printer or class does not exist.\" >&2; exit 1; }\n"
               "grep -qxF \"$2\" '" + (dir_ / "refusing").string() + "' && { echo \"lp: Destination \\\"$2\\\" is not accepting jobs.\" >&2; exit 1; }\n"
               "mkdir -p '" + (dir_ / "printed").string() + "'\n"
               "cat >> '" + (dir_ / "printed").string() + "/'\"$2\"\n");
    fs::permissions(dir_ / "bin/lpstat", fs::perms::owner_all);
    fs::permissions(dir_ / "bin/lp", fs::perms::owner_all);
  }
  std::string printed(const std::string& queue) { return read_file(dir_ / "printed" / queue); }
  bool printed_anything() { return fs::exists(dir_ / "printed"); }

 private:
  TempDir dir_;
  ScopedEnv path_env_;
};

}  // namespace kr::test
