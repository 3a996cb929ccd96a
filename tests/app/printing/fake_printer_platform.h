#pragma once
// A printer platform for tests: the USB printers, serial ports and system
// queues it holds, ports that fail as a test tells them to, and a record of
// every byte written.
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/printing/printer_platform.h"
#include "db/error.h"

namespace kr::test {

struct FakePort {
  std::string written;
  std::optional<std::string> write_error;  // thrown by write_all
  std::optional<std::string> drain_error;  // thrown by drain
  // How long the bytes still queued after the last write take to leave:
  // a drain given less fails with "Operation timed out".
  printing::Millis drain_takes{0};
  // A device that takes a write at once and sends it afterwards, the way a
  // USB printer's driver does without blocking: the last write is still
  // travelling until the next write or a drain, and closing the device
  // drops it.
  bool sends_later = false;
  std::string travelling;
  // Set once the last handle on the device is gone.
  std::shared_ptr<std::atomic<bool>> closed = std::make_shared<std::atomic<bool>>(false);
};

class FakePortHandle : public printing::PrinterPort {
 public:
  explicit FakePortHandle(FakePort& port) : port_(port), sends_later_(port.sends_later), closed_(port.closed) {}
  // A USB writer may close its device after the test's platform is gone:
  // only a device that sends later, whose test waits for `closed`, is
  // touched here.
  ~FakePortHandle() override {
    if (sends_later_) port_.travelling.clear();
    closed_->store(true);
  }
  void write_all(std::span<const std::uint8_t> bytes, printing::Millis) override {
    if (port_.write_error) fail(*port_.write_error);
    arrive();
    (port_.sends_later ? port_.travelling : port_.written).append(bytes.begin(), bytes.end());
  }
  void drain(printing::Millis limit) override {
    if (port_.drain_error) fail(*port_.drain_error);
    if (limit < port_.drain_takes) fail("Operation timed out");
    arrive();
  }

 private:
  void arrive() {
    port_.written += port_.travelling;
    port_.travelling.clear();
  }
  FakePort& port_;
  bool sends_later_;
  std::shared_ptr<std::atomic<bool>> closed_;
};

class FakePrinterPlatform : public printing::PrinterPlatform {
 public:
  std::vector<printing::UsbPrinterDevice> usb;
  std::map<std::string, FakePort> usb_ports;     // by device file
  std::map<std::string, FakePort> serial_ports;  // by name
  std::map<std::string, std::string> queues;     // system printers: name -> printed bytes
  std::optional<std::string> queue_error;        // thrown by every system print

  std::vector<printing::UsbPrinterDevice> usb_printer_devices() override { return usb; }
  std::unique_ptr<printing::PrinterPort> open_usb(const printing::UsbPrinterDevice& d) override {
    auto it = usb_ports.find(d.device_file);
    if (it == usb_ports.end()) fail("No such device");
    return std::make_unique<FakePortHandle>(it->second);
  }
  std::unique_ptr<printing::PrinterPort> open_serial(const std::string& name) override {
    auto it = serial_ports.find(name);
    return it == serial_ports.end() ? nullptr : std::make_unique<FakePortHandle>(it->second);
  }
  void system_print(const std::string& name, std::span<const std::uint8_t> bytes, printing::Millis) override {
    if (queue_error) fail(*queue_error);
    auto it = queues.find(name);
    if (it == queues.end()) fail("printer:not-found:" + name);
    it->second.append(bytes.begin(), bytes.end());
  }
  std::vector<std::string> system_printers() override {
    std::vector<std::string> out;
    for (const auto& [name, printed] : queues) out.push_back(name);
    return out;
  }
};

}  // namespace kr::test
