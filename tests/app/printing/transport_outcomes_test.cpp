// How each transport's failure reaches the queue: whether it may be sent
// again (nothing printed) or must be looked at (uncertain), on a fake
// platform whose devices fail on demand.
#include <gtest/gtest.h>

#include <functional>

#include "app/printing/raw_print.h"
#include "tests/app/printing/fake_printer_platform.h"

namespace kr::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(TransportOutcomes, DeviceFailuresAreUncertainOnlyOnceBytesMayHaveLeft) {
  struct Case {
    std::string name, destination;
    std::function<void(FakePrinterPlatform&)> setup;
    std::optional<std::string> message;  // nothing: printed
    bool nothing_printed;
  } cases[] = {
      {"serial", "ttyUSB0", [](FakePrinterPlatform& p) { p.serial_ports["ttyUSB0"]; }, std::nullopt, false},
      {"serial write", "ttyUSB0",
       [](FakePrinterPlatform& p) { p.serial_ports["ttyUSB0"].write_error = "Operation timed out"; },
       "Serial write failed: Operation timed out", false},
      {"serial flush", "ttyUSB0",
       [](FakePrinterPlatform& p) { p.serial_ports["ttyUSB0"].drain_error = "Operation timed out"; },
       "Serial flush failed: Operation timed out", false},
      {"queue", "Caisse", [](FakePrinterPlatform& p) { p.queues["Caisse"]; }, std::nullopt, false},
      {"unknown queue", "Caisse", [](FakePrinterPlatform&) {}, "printer:not-found:Caisse", true},
      {"no spooler", "Caisse", [](FakePrinterPlatform& p) { p.queue_error = "Failed to execute lp: No such file or directory"; },
       "Failed to execute lp: No such file or directory", true},
      // lp that refuses queued nothing: safe to send again; lp that never
      // answered may have queued it.
      {"spooler refusal", "Caisse", [](FakePrinterPlatform& p) { p.queue_error = "lp error: paper jam\n"; },
       "lp error: paper jam\n", true},
      {"spooler silent", "Caisse", [](FakePrinterPlatform& p) { p.queue_error = "lp error: no answer within 30 s"; },
       "lp error: no answer within 30 s", false},
      {"usb write", "usb:VID_1A2B&PID_3C4D",
       [](FakePrinterPlatform& p) {
         p.usb.push_back({"usb#VID_1A2B&PID_3C4D#1-1#lp0", "", "lp0"});
         p.usb_ports["lp0"].write_error = "Input/output error";
       },
       "USB write failed: Input/output error", false},
      {"usb open", "usb:VID_1A2B&PID_3C4D",
       [](FakePrinterPlatform& p) { p.usb.push_back({"usb#VID_1A2B&PID_3C4D#1-1#lp0", "", "lp0"}); },
       "USB printer usb:VID_1A2B&PID_3C4D could not be opened: No such device", true},
      {"usb", "usb:VID_1A2B&PID_3C4D",
       [](FakePrinterPlatform& p) {
         p.usb.push_back({"usb#VID_1A2B&PID_3C4D#1-1#lp0", "", "lp0"});
         p.usb_ports["lp0"];
       },
       std::nullopt, false},
  };
  for (const auto& c : cases) {
    FakePrinterPlatform platform;
    c.setup(platform);
    const auto e = printing::print_raw_to_destination(platform, c.destination, Bytes{'h', 'i'});
    if (!c.message) {
      EXPECT_EQ(e, std::nullopt) << c.name << ": " << (e ? e->message : "");
      continue;
    }
    ASSERT_TRUE(e) << c.name;
    EXPECT_EQ(e->message, *c.message) << c.name;
    EXPECT_EQ(e->nothing_printed, c.nothing_printed) << c.name;
  }
}

TEST(TransportOutcomes, ZeroBytesStillReachTheDevice) {
  FakePrinterPlatform platform;
  platform.usb.push_back({"usb#VID_1A2B&PID_3C4D#1-1#lp0", "", "lp0"});
  platform.usb_ports["lp0"];
  platform.serial_ports["ttyS0"];
  EXPECT_EQ(printing::print_raw_to_destination(platform, "usb:VID_1A2B&PID_3C4D", {}), std::nullopt);
  EXPECT_EQ(printing::print_raw_to_destination(platform, "ttyS0", {}), std::nullopt);
}

}  // namespace
}  // namespace kr::test
