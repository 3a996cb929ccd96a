#pragma once
// What printing needs of the operating system, behind one interface: the
// USB printers that are present, serial ports, and the system's printer
// queues. The Linux implementation reads sysfs and /dev (under
// KR_DEVICE_ROOT, "/" by default) and drives CUPS through `lp` and
// `lpstat`; tests swap in their own implementation or a fake device tree.
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kr::printing {

using Millis = std::chrono::milliseconds;

inline constexpr std::string_view kLpRefused = "lp error: ";
inline constexpr std::string_view kLpSilent = "lp error: no answer within ";

// A present USB printer: its device path ("usb#VID_xxxx&PID_yyyy#serial#lpN"),
// the product name its bus reports (may be empty) and the file to write.
struct UsbPrinterDevice {
  std::string path;
  std::string description;
  std::string device_file;
};

// An opened device that takes bytes. Both calls throw kr::Error with the
// system's error text; a device that takes no byte for `stall` fails with
// "Operation timed out".
class PrinterPort {
 public:
  virtual ~PrinterPort() = default;
  virtual void write_all(std::span<const std::uint8_t> bytes, Millis stall) = 0;
  // Waits until the device has taken every byte written: a terminal's
  // output queue empty, a USB printer's last transfer done (its driver
  // takes a write at once and cancels what is still travelling when the
  // device is closed). Fails when that takes longer than `limit`.
  virtual void drain(Millis limit) = 0;
};

class PrinterPlatform {
 public:
  virtual ~PrinterPlatform() = default;
  // In the system's order; empty when nothing can be enumerated.
  virtual std::vector<UsbPrinterDevice> usb_printer_devices() = 0;
  // Opens a USB printer's device file for writing, never creating it.
  // Throws kr::Error with the system's error text.
  virtual std::unique_ptr<PrinterPort> open_usb(const UsbPrinterDevice& device) = 0;
  // The serial port of that name, set to 9600 8N1 raw and held exclusively,
  // or null when the name is no free terminal device (then it is tried as
  // a system printer).
  virtual std::unique_ptr<PrinterPort> open_serial(const std::string& name) = 0;
  // Prints the bytes as one raw document on the system printer of that
  // name. Throws kr::Error: "printer:not-found:" + name when the system
  // has no such printer, "Failed to execute lp: ..." when the spooler
  // cannot be reached, kLpSilent + "N s" when lp gave no answer in time (the
  // job may be queued), kLpRefused + lp's own words when it refused the job
  // (nothing queued).
  virtual void system_print(const std::string& name, std::span<const std::uint8_t> bytes, Millis limit) = 0;
  // The names of the system's printers, in its order.
  virtual std::vector<std::string> system_printers() = 0;
};

// The platform the commands use: Linux unless a test has set another.
std::shared_ptr<PrinterPlatform> printer_platform();
void set_printer_platform(std::shared_ptr<PrinterPlatform> platform);
std::shared_ptr<PrinterPlatform> linux_printer_platform();

}  // namespace kr::printing
