// The raw print route on this machine's transports: loopback network
// printers, a pseudo-terminal as a serial port, USB printers in a fake
// device tree, and fake CUPS programs.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "app/printing/raw_print.h"
#include "db/error.h"
#include "tests/app/printing/device_tree.h"
#include "tests/app/printing/printer_sink.h"

namespace kr::test {
namespace {

using printing::RawPrintError;
using Bytes = std::vector<std::uint8_t>;

// No value means the job was taken. Otherwise the error's nothing_printed tells whether the job
// can be sent again without a risk of printing twice.
std::optional<RawPrintError> send(const std::string& destination, const Bytes& bytes) {
  return printing::print_raw_to_destination(*printing::linux_printer_platform(), destination, bytes);
}

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Catches only the application's Error. When nothing is thrown, the placeholder text makes a
// comparison fail with a readable message.
std::string error_text(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.what();
  }
  return "<no error>";
}

// Shortened limits for one test.
struct ShortLimits {
  // Copied before the constructor's body shortens the limits. They are shared by the whole
  // process, so the destructor puts them back even when an ASSERT leaves the test early.
  printing::RawPrintLimits saved = printing::raw_print_limits();
  ShortLimits() {
    printing::raw_print_limits().usb_stall = std::chrono::milliseconds(300);
    printing::raw_print_limits().serial_stall = std::chrono::milliseconds(300);
  }
  ~ShortLimits() { printing::raw_print_limits() = saved; }
};

TEST(RawPrintRoute, NetworkPrintersGetTheExactBytesOnce) {
  Bytes bytes;
  // The cast keeps the low 8 bits, so 37 * 7 = 259 becomes 3. As 7 is odd, the pattern goes
  // through all 256 byte values, and 70000 bytes are more than one read of the sink's 65536 byte
  // buffer.
  for (int i = 0; i < 70000; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 7));
  for (bool ipv6 : {false, true}) {
    PrinterSink sink(ipv6);
    EXPECT_EQ(send(sink.address(), bytes), std::nullopt) << sink.address();
    ASSERT_TRUE(sink.wait_closed(1));
    EXPECT_EQ(sink.connections(), 1);
    EXPECT_EQ(sink.received().at(0), std::string(bytes.begin(), bytes.end()));
  }
}

TEST(RawPrintRoute, RefusalsSayWhetherAnythingCouldHavePrinted) {
  // None of these gets as far as sending a byte, so all must report nothing_printed. Port 99999 is
  // above the highest port, 65535, and the upper-case "USB:" is not taken for a USB destination
  // but read as a network address.
  struct Case {
    std::string destination;
    std::string message;
  } cases[] = {
      {"", "No printer destination (Port or IP) provided"},
      {closed_address(), "Connection failed: Connection refused"},
      {"imprimante.local", "invalid socket address syntax"},
      {"fe80::1", "invalid socket address syntax"},
      {"127.0.0.1:99999", "invalid socket address syntax"},
      {"USB:VID_1A2B&PID_3C4D", "invalid socket address syntax"},
      {"bt:AA:BB", "phone:unavailable"},
  };
  for (const auto& c : cases) {
    const auto e = send(c.destination, {0x1B, 0x40});
    ASSERT_TRUE(e) << c.destination;
    EXPECT_EQ(e->message, c.message) << c.destination;
    EXPECT_TRUE(e->nothing_printed) << c.destination;
  }
}

TEST(RawPrintRoute, SerialPortGetsTheBytesUnchanged) {
  // The test holds the master side and plays the printer, while the slave's path is given to the
  // route as a serial port. O_NOCTTY keeps the terminal from becoming the test's controlling one.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave = ::ptsname(master);
  std::string got;
  // Reads while the job is being sent, so the sender need not wait for a reader. It stops at 6
  // bytes, the length of the job, or after a second of silence.
  std::thread reader([&] {
    char buf[4096];
    pollfd p{master, POLLIN, 0};
    while (::poll(&p, 1, 1000) > 0) {
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
      if (got.size() >= 6) break;
    }
  });
  // A terminal's usual output processing turns a newline into carriage return and newline, so the
  // job holds both characters to show that nothing is translated.
  EXPECT_EQ(send(slave, bytes_of("a\nb\r\x1B@")), std::nullopt);
  reader.join();
  EXPECT_EQ(got, "a\nb\r\x1B@");
  ::close(master);
}

TEST(RawPrintRoute, FilesThatAreNoSerialPortGoToTheSystemPrinters) {
  FakeCups cups({"Caisse"});
  TempDir dir;
  write_text(dir / "receipt-file", "kept");
  // One ordinary file and one character device that is not a terminal: neither may be written to
  // as a port, so both are looked up as queue names.
  for (const std::string destination : {(dir / "receipt-file").string(), std::string("/dev/null")}) {
    const auto e = send(destination, bytes_of("X"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message, "printer:not-found:" + destination);
    EXPECT_TRUE(e->nothing_printed);
  }
  EXPECT_EQ(read_file(dir / "receipt-file"), "kept");
  EXPECT_FALSE(cups.printed_anything());
}

TEST(RawPrintRoute, SystemPrintersThroughCups) {
  FakeCups cups({"Caisse", "Bureau"});
  auto platform = printing::linux_printer_platform();
  // The names come in the order lpstat printed them, not sorted.
  EXPECT_EQ(platform->system_printers(), (std::vector<std::string>{"Caisse", "Bureau"}));
  EXPECT_EQ(send("Bureau", bytes_of("ticket\n")), std::nullopt);
  EXPECT_EQ(cups.printed("Bureau"), "ticket\n");
  const auto e = send("Inconnue", bytes_of("x"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->message, "printer:not-found:Inconnue");
  EXPECT_TRUE(e->nothing_printed);

  // Puts its own programs ahead of the first fake's on PATH. The platform made earlier has to find
  // them, so it may not remember the old list.
  FakeCups none({});
  EXPECT_TRUE(platform->system_printers().empty());
}

// A queue that CUPS keeps but that takes no job: lp says no, nothing is
// queued, and the job may safely be sent again.
TEST(RawPrintRoute, AJobLpRefusesPrintedNothing) {
  // The fake lists refusing queues among the known ones, so lp gets past its unknown-queue check
  // and answers that the queue takes no jobs.
  FakeCups cups({"Caisse"}, {"Fermee"});
  const auto e = send("Fermee", bytes_of("x"));
  ASSERT_TRUE(e);
  // The message is lp's own error output, final newline included, behind a prefix.
  EXPECT_EQ(e->message, "lp error: lp: Destination \"Fermee\" is not accepting jobs.\n");
  EXPECT_TRUE(e->nothing_printed);
  EXPECT_FALSE(cups.printed_anything());
}

TEST(RawPrintRoute, SystemPrinterErrorsWithoutCups) {
  // No program can be found on this PATH, so starting lpstat or lp fails before any job is handed
  // over.
  ScopedEnv path("PATH", "/nonexistent");
  auto platform = printing::linux_printer_platform();
  EXPECT_EQ(error_text([&] { platform->system_printers(); }), "Failed to execute lpstat: No such file or directory");
  const auto e = send("Caisse", bytes_of("x"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->message, "Failed to execute lp: No such file or directory");
  EXPECT_TRUE(e->nothing_printed);
}

class UsbRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    // lp0 and lp1 are the same model and differ only in serial; lp2 has no serial, and lp3 has no
    // ids to be addressed by.
    add_usb_printers(root_.path(), {{"lp0", "1a2b", "3c4d", "s1", "Ticket 80"},
                                    {"lp1", "1a2b", "3c4d", "s2", ""},
                                    {"lp2", "0fe6", "811e", "", "Etiquettes"},
                                    {"lp3", "", "", "", "no ids"}});
  }
  // Reads one FIFO until its writer closes it.
  std::thread drain_into(const std::string& lp, std::string& out) {
    const std::string path = (root_ / "dev/usb" / lp).string();
    // Without O_NONBLOCK, opening a FIFO for reading would wait for a writer. Opening it here
    // rather than in the thread means a reader is in place before the test sends.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    return std::thread([fd, &out] {
      char buf[8192];
      pollfd p{fd, POLLIN, 0};
      // Until the writer has opened the FIFO, read() also returns 0, so end of file counts only
      // once some bytes have come.
      bool seen_writer = false;
      while (::poll(&p, 1, 2000) > 0) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
          seen_writer = true;
          out.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 && seen_writer) {
          break;
        } else if (n == 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      }
      ::close(fd);
    });
  }
  TempDir root_;
  // Declared after root_ because its value is root_'s path; members are built in this order and
  // destroyed in reverse.
  ScopedEnv env_{"KR_DEVICE_ROOT", root_.path().string()};
};

TEST_F(UsbRoute, ListsPrintersByModelAndSerial) {
  // Serials come out in upper case, a printer without a product name gets a general one, and lp3
  // is left out because it has no ids.
  const auto list = printing::usb_printer_list(*printing::linux_printer_platform());
  EXPECT_EQ(list.dump(),
            R"([{"destination":"usb:VID_1A2B&PID_3C4D#S1","name":"Ticket 80"},)"
            R"({"destination":"usb:VID_1A2B&PID_3C4D#S2","name":"USB printer"},)"
            R"({"destination":"usb:VID_0FE6&PID_811E","name":"Etiquettes"}])");
}

TEST_F(UsbRoute, PrintsOnTheChosenPrinter) {
  std::string got;
  auto reader = drain_into("lp1", got);
  Bytes bytes(20000, 'z');
  // Lower case and a trailing space must still match. The serial decides between lp0 and lp1,
  // whose model is the same.
  EXPECT_EQ(send("usb:vid_1a2b&pid_3c4d#s2 ", bytes), std::nullopt);
  reader.join();
  EXPECT_EQ(got, std::string(20000, 'z'));
}

TEST_F(UsbRoute, MissingOrStalledPrinters) {
  for (const std::string destination : {"usb:", "usb:#ABC", "usb:VID_9999&PID_0001"}) {
    const auto e = send(destination, bytes_of("x"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message, "USB printer " + destination + " not found: check that it is plugged in and switched on");
    EXPECT_TRUE(e->nothing_printed);
  }
  // Nobody reading the FIFO: the device cannot be opened.
  auto e = send("usb:VID_0FE6&PID_811E", bytes_of("x"));
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->message.starts_with("USB printer usb:VID_0FE6&PID_811E could not be opened: ")) << e->message;
  EXPECT_TRUE(e->nothing_printed);

  // A reader that never reads: the pipe fills and the printer stops taking.
  ShortLimits limits;
  // An open reading end lets the printer be opened, but nothing is ever read from it.
  const int fd = ::open((root_ / "dev/usb/lp2").c_str(), O_RDONLY | O_NONBLOCK);
  // More than a Linux pipe holds by default, 65536 bytes, so the write stops partway and the
  // shortened 300 ms stall limit ends it.
  e = send("usb:VID_0FE6&PID_811E", Bytes(300000, 'q'));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->message, "The USB printer stopped taking the job: check its paper and cover");
  // Some bytes had already gone into the pipe, so sending the job again could print it twice.
  EXPECT_FALSE(e->nothing_printed);
  ::close(fd);
}

// The key is the model and serial in upper case, with the part after the serial dropped. A path
// without a serial still has a key, but one without a vendor id or not starting with usb has none.
TEST(UsbPathKey, ReadsModelAndSerial) {
  using Key = std::optional<std::pair<std::string, std::string>>;
  EXPECT_EQ(printing::usb_path_key("\\\\?\\usb#vid_1a2b&pid_3c4d#s1#{28d78fad}"), Key({"VID_1A2B&PID_3C4D", "S1"}));
  EXPECT_EQ(printing::usb_path_key("USB#VID_1A2B&PID_3C4D"), Key({"VID_1A2B&PID_3C4D", ""}));
  EXPECT_EQ(printing::usb_path_key("usb#pid_1#x"), std::nullopt);
  EXPECT_EQ(printing::usb_path_key("hid#vid_1a2b#x"), std::nullopt);
}

}  // namespace
}  // namespace kr::test
