// How each transport's failure reaches the queue: whether it may be sent
// again (nothing printed) or must be looked at (uncertain), on a fake
// platform whose devices fail on demand.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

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

// A USB printer's driver takes each write at once and sends it afterwards;
// closing the device cancels what is still travelling. The job is done
// only once the printer has taken its last bytes.
TEST(TransportOutcomes, AUsbJobIsDoneOnlyWhenThePrinterTookItsLastBytes) {
  FakePrinterPlatform platform;
  platform.usb.push_back({"usb#VID_1A2B&PID_3C4D#1-1#lp0", "", "lp0"});
  platform.usb_ports["lp0"].sends_later = true;
  Bytes receipt(20000);
  for (std::size_t i = 0; i < receipt.size(); ++i) receipt[i] = static_cast<std::uint8_t>(i * 13);
  EXPECT_EQ(printing::print_raw_to_destination(platform, "usb:VID_1A2B&PID_3C4D", receipt), std::nullopt);
  // The writer closes the device on its own thread, after its last word.
  while (!platform.usb_ports["lp0"].closed->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(platform.usb_ports["lp0"].written.size(), receipt.size());
  EXPECT_TRUE(platform.usb_ports["lp0"].written == std::string(receipt.begin(), receipt.end()));

  // A printer that never finishes the last transfer: uncertain, not sent.
  platform.usb_ports["lp0"] = FakePort{};
  platform.usb_ports["lp0"].sends_later = true;
  platform.usb_ports["lp0"].drain_error = "Operation timed out";
  const auto e = printing::print_raw_to_destination(platform, "usb:VID_1A2B&PID_3C4D", receipt);
  while (!platform.usb_ports["lp0"].closed->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->message, "USB write failed: Operation timed out");
  EXPECT_FALSE(e->nothing_printed);
}

// A serial printer takes bytes at 9600 baud, about 960 a second: when the
// last write returns, the port's output buffer (4 KiB on a PC's UART) still
// holds more than 4 seconds of a picture receipt. The job is sent once they
// have left, not uncertain because they took longer than a few seconds.
TEST(TransportOutcomes, ASerialReceiptIsSentOnceItsLastBytesLeaveAt9600Baud) {
  FakePrinterPlatform platform;
  platform.serial_ports["ttyS0"].drain_takes = printing::Millis(4096 * 1000 / 960);
  Bytes receipt(20000, 0x55);
  EXPECT_EQ(printing::print_raw_to_destination(platform, "ttyS0", receipt), std::nullopt);
  EXPECT_EQ(platform.serial_ports["ttyS0"].written.size(), receipt.size());

  // A line that never empties is still uncertain.
  platform.serial_ports["ttyS0"] = FakePort{};
  platform.serial_ports["ttyS0"].drain_takes = printing::Millis(3600 * 1000);
  const auto e = printing::print_raw_to_destination(platform, "ttyS0", receipt);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->message, "Serial flush failed: Operation timed out");
  EXPECT_FALSE(e->nothing_printed);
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
