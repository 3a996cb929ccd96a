// Label scales: the probe datagrams, the probe and the sweep against fakes
// on loopback, the transfer through a fake library (codes, key files, a
// library that throws), and the real program without the maker's library.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "app/devices/scale_library.h"
#include "app/devices/scale_probe.h"
#include "app/devices/scale_transfer.h"
#include "tests/app/support/command_fixture.h"
#include "tests/support/scoped_env.h"

namespace kr::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::uint32_t ip(const char* text) {
  in_addr a{};
  ::inet_pton(AF_INET, text, &a);
  return ntohl(a.s_addr);
}

// A TCP listener on `address` (any free port) that accepts and closes.
struct TcpFake {
  int fd = -1;
  std::uint16_t port = 0;
  // The port in the zeroed address stays 0, which makes the system pick a free one; getsockname
  // then reads back which. Nothing here calls accept: the kernel completes connections into the
  // backlog of 16, and that is enough for a connect to succeed.
  explicit TcpFake(const char* address = "127.0.0.1") {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip(address));
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 16);
    socklen_t l = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
    port = ntohs(a.sin_port);
  }
  ~TcpFake() { ::close(fd); }
};

std::string read_text(const fs::path& p) {
  // Reads bytes unchanged, so the \r\n endings that the tests compare survive. A file that cannot
  // be opened gives an empty string.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string error_text(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.what();
  }
  // A visible marker instead of an empty string, so a call that did not throw reads plainly in the
  // failure output.
  return "<no error>";
}

// A port nobody listens on.
std::uint16_t closed_port() {
  // The listener closes when f goes out of scope, leaving a number that was free a moment ago.
  // Nothing reserves it, so it should be used straight away.
  TcpFake f;
  return f.port;
}

TEST(ScaleProbe, TheThreeDatagrams) {
  const double days = devices::scale_probe_days_now();
  const auto p = devices::scale_probe_packets(days);
  EXPECT_EQ(p[0].port, 5002);
  EXPECT_EQ(p[0].bytes.size(), 21u);
  EXPECT_EQ(std::string(p[0].bytes.begin() + 14, p[0].bytes.begin() + 19), "ACLAS");
  EXPECT_EQ(p[0].bytes.back(), 0xDD);
  EXPECT_EQ(p[1].port, 5001);
  ASSERT_EQ(p[1].bytes.size(), 259u);
  // The name fills bytes 6 to 11, and the zero checked next ends it.
  EXPECT_EQ(std::string(p[1].bytes.begin() + 6, p[1].bytes.begin() + 12), "link65");
  EXPECT_EQ(p[1].bytes[12], 0);
  EXPECT_EQ(p[2].port, 5003);
  ASSERT_EQ(p[2].bytes.size(), 40u);
  EXPECT_EQ(p[2].bytes[0], 3);
  EXPECT_EQ(p[2].bytes[8], 1);
  double field = 0;
  // Copied out because offset 12 is not a multiple of 8, so reading the bytes in place as a double
  // could be misaligned.
  std::memcpy(&field, p[2].bytes.data() + 12, 8);
  // Unix time as a fraction of days, shifted by 25569: noon on 1 January 1970 is 43200 / 86400 +
  // 25569 = 25569.5.
  const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() / 86400 +
                     25569;
  // The tolerance is two seconds expressed in days, as the clock moves on between building the
  // datagrams and this reading.
  EXPECT_NEAR(field, now, 2.0 / 86400);
  EXPECT_EQ(std::string(p[2].bytes.begin() + 24, p[2].bytes.begin() + 29), "ACLAS");
  EXPECT_EQ(std::vector<std::uint8_t>(p[2].bytes.begin() + 29, p[2].bytes.begin() + 33),
            (std::vector<std::uint8_t>{1, 0, 0, 1}));
}

TEST(ScaleProbe, LocalNetworksAreTheLowestPrivateAddressOfEachSlash24) {
  const auto nets = devices::scale_networks_of({ip("192.168.1.50"), ip("127.0.0.1"), ip("192.168.1.7"), ip("8.8.8.8"),
                                                ip("172.16.0.2"), ip("172.32.0.2"), ip("169.254.1.1"), ip("10.0.0.9")});
  EXPECT_EQ(nets, (std::vector<std::uint32_t>{ip("10.0.0.9"), ip("172.16.0.2"), ip("192.168.1.7")}));
}

TEST(ScaleProbe, ASweepFindsAScaleOnTheLocalNetworkOnce) {
  // Loopback's own /8 stands for a LAN here; the PC's real networks are not
  // touched.
  TcpFake scale("127.0.0.7");
  const auto r = devices::scale_discover_on({ip("127.0.0.1")}, scale.port, std::chrono::steady_clock::now());
  // The port differs from run to run, so it is spliced into the expected text.
  EXPECT_EQ(r["found"], json::parse(R"([{"ip":"127.0.0.7","port":)" + std::to_string(scale.port) +
                                    R"(,"sameNetwork":true,"via":"127.0.0.1"}])"));
  EXPECT_EQ(r["localAddresses"], json::array({"127.0.0.1"}));
  EXPECT_LT(r["durationMs"].get<int>(), 2500);
}

class ScaleCommands : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // The library's state belongs to the process and outlives a test, so an earlier load or fault
    // would otherwise carry over into this one.
    devices::scale_sdk_reset_for_tests();
  }
  void TearDown() override {
    // The factory is cleared as well as the state, or the next test could be given a library made
    // by this one.
    devices::set_scale_library_factory(nullptr);
    devices::scale_sdk_reset_for_tests();
  }
  // Initialised while the fixture is constructed, after the base class has made dir_ and before
  // SetUp runs, so the variable is in place before any command is called.
  ScopedEnv data_{"XDG_DATA_HOME", (dir_ / "data").string()};
  fs::path sdk() { return dir_ / "data/kavrelo/scale-sdk"; }
};

TEST_F(ScaleCommands, ProbeAnswersOrSaysItDidNot) {
  TcpFake scale;
  const std::string at = "127.0.0.1:" + std::to_string(scale.port);
  auto r = call("scale_probe", {{"ip", "127.0.0.1"}, {"port", scale.port}});
  EXPECT_EQ(r.body, "\"" + at + " answered\"");

  const auto port = closed_port();
  const auto start = std::chrono::steady_clock::now();
  r = call("scale_probe", {{"ip", "127.0.0.1"}, {"port", port}, {"timeoutMs", 300}});
  // Loopback refuses a TCP connection at once, yet the probe has to use its whole 300 ms, since a
  // scale may still answer over UDP. The 10 ms of slack allow for timer rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body, "127.0.0.1:" + std::to_string(port) + " did not answer");

  // Too large, negative and fractional: each is refused with the argument's name in the message.
  for (json bad : {json(70000), json(-1), json(1.5)}) {
    r = call("scale_probe", {{"ip", "127.0.0.1"}, {"port", bad}});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.body.find("`port`"), std::string::npos) << r.body;
  }
  r = call("scale_discover", {{"port", 70000}});
  EXPECT_NE(r.body.find("`port`"), std::string::npos) << r.body;
}

TEST_F(ScaleCommands, WithoutTheMakersLibraryAnAnsweringScaleGetsTheLoaderText) {
  TcpFake scale;
  // pluFile carries the file's contents, not a path.
  json request = {{"ip", "127.0.0.1"}, {"port", scale.port}, {"pluFile", "ID\t\r\n"}};
  auto r = call("scale_sync_plu", {{"request", request}});
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.body.starts_with("cannot load " + (sdk() / "AclasSDK.so").string() + ": ")) << r.body;
  // The settings file is written before the library is loaded and the PLU file only after, so a
  // failed load leaves the first without the second.
  EXPECT_TRUE(fs::exists(sdk() / "AclasSDK.ini"));
  EXPECT_FALSE(fs::exists(sdk() / "plu_127_0_0_1.txt"));

  // A file that is a library but not the maker's.
  fs::copy_file("/lib/x86_64-linux-gnu/libm.so.6", sdk() / "AclasSDK.so");
  // libm loads but has no AclasSDK_Initialize, so this attempt gets one step further. It also
  // shows that a failed load is not remembered: the same process tries again.
  r = call("scale_sync_plu", {{"request", request}});
  EXPECT_TRUE(r.body.starts_with("AclasSDK_Initialize missing: ")) << r.body;

  // Removes what the earlier attempts left, so that the last check on this directory proves that
  // an unreachable scale creates nothing.
  fs::remove_all(sdk());
  const auto port = closed_port();
  request["port"] = port;
  r = call("scale_sync_plu", {{"request", request}});
  // A scale that does not answer is a normal result whose own ok is false, while a library that
  // cannot be loaded fails the command itself.
  ASSERT_TRUE(r.ok) << r.body;
  auto j = r.json();
  EXPECT_EQ(j["ok"], false);
  EXPECT_EQ(j["reachable"], false);
  EXPECT_EQ(j["code"], -1);
  EXPECT_EQ(j["message"], "127.0.0.1:" + std::to_string(port) + " did not answer");
  EXPECT_EQ(j["filePath"], "");
  // Null and not false, because no keys were attempted.
  EXPECT_TRUE(j["keysOk"].is_null());
  EXPECT_FALSE(fs::exists(sdk()));

  // A key of -1 does not fit an unsigned number, so the request is refused while it is being read.
  r = call("scale_sync_plu", {{"request", {{"ip", "1"}, {"pluFile", ""}, {"keys", {{{"key", -1}, {"plu", 1}}}}}}});
  EXPECT_NE(r.body.find("`request`"), std::string::npos) << r.body;
}

// The maker's library as the transfer sees it: each task answers the code
// the test set, and the key reads fill their file from `buttons`.
struct FakeScale {
  std::map<std::uint32_t, std::uint32_t> buttons;
  std::int32_t plu_code = 0, read_code = 0, write_code = 0;
  bool throw_on_plu = false;
  // Makes only the check after writing return a wrong value, to exercise the comparison with what
  // was written.
  bool garble_read_back = false;
  int initialized = 0;
  std::vector<std::string> tasks;
};

class FakeLibrary : public devices::ScaleLibrary {
 public:
  // Holds a reference, so a test can assign a fresh FakeScale to its variable and the library
  // already in use sees the new state without being created again.
  explicit FakeLibrary(FakeScale& s) : s_(s) {}
  void load(const fs::path&) override {}
  void initialize() override { ++s_.initialized; }
  // The three numbers select the task: a = 0 sends the PLU file, a = 1 with b = 1 reads the keys
  // into the file, and a = 1 with b = 0 writes them from it.
  std::int32_t exec_task(const char* address, std::uint32_t port, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                         const char* file) override {
    s_.tasks.push_back(std::string(address) + ":" + std::to_string(port) + " " + std::to_string(a) +
                       std::to_string(b) + std::to_string(c) + " " + fs::path(file).filename().string());
    if (a == 0) {
      if (s_.throw_on_plu) throw std::runtime_error("library crashed");
      return s_.plu_code;
    }
    if (b == 1) {
      // Works on a copy, so a garbled read spoils the file but not the keys the scale holds.
      auto keys = s_.buttons;
      if (s_.garble_read_back && fs::path(file).filename().string().starts_with("keys_after")) keys[1] += 1;
      // An empty keypad leaves no file although the code may still be 0; the transfer has to treat
      // that as keys it could not read.
      if (!keys.empty()) std::ofstream(file, std::ios::binary) << devices::write_scale_keys(keys);
      return s_.read_code;
    }
    // A refused write leaves the buttons as they were. An accepted one replaces the whole map, so
    // any key missing from the file would be lost.
    if (s_.write_code == 0) {
      std::ifstream in(file, std::ios::binary);
      s_.buttons = devices::parse_scale_keys(std::string(std::istreambuf_iterator<char>(in), {}));
    }
    return s_.write_code;
  }

 private:
  FakeScale& s_;
};

TEST(ScaleTransfer, CodesKeysAndTheFaultLatch) {
  TempDir dir;
  devices::scale_sdk_reset_for_tests();
  FakeScale scale;
  devices::set_scale_library_factory([&] { return std::make_unique<FakeLibrary>(scale); });
  devices::ScaleSyncRequest req{"192.168.1.50", 5002, "PLU\r\n", {}};

  auto r = devices::scale_sdk_sync(dir.path(), req);
  EXPECT_EQ(r.code, 0);
  EXPECT_FALSE(r.keys);
  EXPECT_EQ(r.pluFile, dir / "plu_192_168_1_50.txt");
  EXPECT_EQ(read_text(dir / "plu_192_168_1_50.txt"), "PLU\r\n");
  // With no keys requested, the PLU file is the only task sent.
  EXPECT_EQ(scale.tasks, std::vector<std::string>{"192.168.1.50:5002 000 plu_192_168_1_50.txt"});

  // Keys 5 and 7 on a keypad of six: the file holds all six, 5 changed.
  for (std::uint32_t k = 1; k <= 6; ++k) scale.buttons[k] = 100 + k;
  // Key 5 exists and takes 42. Key 7 lies past the six that the scale reported, so it is left out
  // of the file and listed in the message, while the transfer still counts as a success.
  req.keys = {{5, 42}, {7, 43}};
  scale.tasks.clear();
  r = devices::scale_sdk_sync(dir.path(), req);
  ASSERT_TRUE(r.keys);
  EXPECT_TRUE(r.keys->ok);
  EXPECT_EQ(r.keys->message, "1 keys set; beyond the keypad: [7]");
  EXPECT_EQ(scale.buttons[5], 42u);
  EXPECT_EQ(scale.buttons.size(), 6u);
  // The key tasks go to port 5001 although the request names 5002, which only the PLU task before
  // them used.
  EXPECT_EQ(scale.tasks[1], "192.168.1.50:5001 113 keys_before_192_168_1_50.txt");
  EXPECT_EQ(scale.tasks[2], "192.168.1.50:5001 103 keys_192_168_1_50.txt");
  EXPECT_EQ(scale.initialized, 1);  // prepared once for the process

  struct Case {
    std::function<void()> arrange;
    std::optional<std::string> keys;  // nullopt: no keys transfer
    std::int32_t code = 0;
  } cases[] = {
      {[&] { scale.plu_code = 3; }, std::nullopt, 3},
      {[&] { scale.read_code = 4; }, "the scale's keys could not be read (SDK code 4)"},
      {[&] { scale.buttons.clear(); }, "the scale's keys could not be read (SDK code 0)"},
      {[&] { scale.write_code = 5; }, "the scale refused its keys (SDK code 5)"},
      {[&] { scale.garble_read_back = true; }, "the keys did not read back as written"},
  };
  for (auto& c : cases) {
    // Assigned in place because the library keeps its reference to this variable. The buttons are
    // filled before arrange runs, so the case that clears them has the last word.
    scale = FakeScale{};
    for (std::uint32_t k = 1; k <= 6; ++k) scale.buttons[k] = 100 + k;
    c.arrange();
    // A PLU code other than 0 ends the transfer before the keys, which is why the first case
    // expects no keys result at all.
    r = devices::scale_sdk_sync(dir.path(), req);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.keys.has_value(), c.keys.has_value());
    if (r.keys && c.keys) {
      EXPECT_FALSE(r.keys->ok);
      EXPECT_EQ(r.keys->message, *c.keys);
    }
  }

  // A name that is no address never becomes a path.
  req.ip = "../x";
  req.keys.clear();
  scale = FakeScale{};
  // Both dots and the slash become underscores, so "../x" turns into "___x" and the file stays
  // inside the directory.
  EXPECT_EQ(devices::scale_sdk_sync(dir.path(), req).pluFile, dir / "plu____x.txt");

  scale.throw_on_plu = true;
  EXPECT_EQ(error_text([&] { devices::scale_sdk_sync(dir.path(), req); }),
            "the scale transfer failed: library crashed");
  scale.throw_on_plu = false;
  // The fake no longer throws, but the earlier exception has latched the fault: later calls are
  // refused until the state is reset.
  EXPECT_EQ(error_text([&] { devices::scale_sdk_sync(dir.path(), req); }), devices::kScaleFaulted);
  // The factory captured the local scale by reference, so it has to be cleared before that
  // variable goes away.
  devices::set_scale_library_factory(nullptr);
  devices::scale_sdk_reset_for_tests();
}

TEST(ScaleTransfer, KeyListReading) {
  // The first line is skipped as a heading. "+3" is accepted and its extra column ignored, while
  // the leading space before 5 and the letter after 7 drop those lines. Key 1 appears twice and
  // the later 9 replaces 2, even though that last line has no line ending.
  EXPECT_EQ(devices::parse_scale_keys("anything\r\n1\t2\r\n+3\t4\textra\r\r\n 5\t6\n7\tx\n1\t9"),
            (std::map<std::uint32_t, std::uint32_t>{{1, 9}, {3, 4}}));
  // A single line counts as the heading, so it yields no keys even when it looks like one.
  EXPECT_TRUE(devices::parse_scale_keys("1\t2").empty());
  EXPECT_EQ(devices::scale_settings_text().size() > 0, true);
  std::size_t lines = 0;
  for (char c : devices::scale_settings_text()) lines += c == '\n';
  EXPECT_EQ(lines, 37u);
}

}  // namespace
}  // namespace kr::test
