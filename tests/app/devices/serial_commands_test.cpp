// Serial device commands on real terminals: a socat pseudo-terminal pair
// stands for the cable, the test plays the device on one end and the
// program opens the other. Also the port list on a fake sysfs tree.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/devices/serial_ports.h"
#include "tests/app/support/command_fixture.h"
#include "tests/support/scoped_env.h"

namespace kr::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Two linked pseudo-terminals made by socat: `port` for the program,
// `device` for the test.
class PtyPair {
 public:
  explicit PtyPair(const fs::path& dir) : port(dir / "ttyKR0"), device_path(dir / "ttyDEV0") {
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string a = "pty,raw,echo=0,link=" + port.string();
      const std::string b = "pty,raw,echo=0,link=" + device_path.string();
      ::execlp("socat", "socat", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 200 && !(fs::exists(port) && fs::exists(device_path)); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fd_ = ::open(device_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    ::tcgetattr(fd_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd_, TCSANOW, &t);
  }
  ~PtyPair() {
    if (fd_ >= 0) ::close(fd_);
    if (pid_ > 0) {
      // Killed outright: a terminate signal reaching socat while it starts
      // can go unheeded, and the test then waited on it for ever.
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return fd_ >= 0; }
  // What the device received within `ms`.
  std::string received(int ms) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return out;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return out;
      char buf[256];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return out;
      out.append(buf, static_cast<std::size_t>(n));
    }
  }
  void send(const std::string& s) { (void)!::write(fd_, s.data(), s.size()); }

  fs::path port;
  fs::path device_path;

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
};

class SerialCommands : public CommandTest {
 protected:
  std::string save(json profile) {
    auto r = call("serial_device_profile_save", {{"profile", profile}});
    EXPECT_TRUE(r.ok) << r.body;
    return r.ok ? r.json()["id"].get<std::string>() : std::string();
  }
  json stored(const std::string& id) {
    for (const auto& p : call("serial_device_profiles_list").json())
      if (p["id"] == id) return p;
    return nullptr;
  }
};

TEST_F(SerialCommands, ADisplayGetsTheTestTextAndAScaleItsWeightOverARealTerminal) {
  PtyPair pty(dir_.path());
  ASSERT_TRUE(pty.ready());
  const auto display = save({{"name", "Afficheur"}, {"deviceType", "display"}, {"port", pty.port.string()},
                             {"protocol", "display-text"}, {"lastError", "ancien"}});
  auto r = call("serial_device_diagnose", {{"id", display}});
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.body.substr(0, r.body.find(",\"durationMs\"")),
            R"({"ok":true,"profileId":")" + display + R"(","message":"Affichage test envoyé","raw":"","parsedValue":"KR TEST")");
  EXPECT_EQ(pty.received(300), "KR TEST\r\n");
  EXPECT_TRUE(stored(display)["lastSuccessAt"].is_string());
  EXPECT_TRUE(stored(display)["lastError"].is_null());

  // A scale at 19200 baud, a speed set through the kernel's free-rate form.
  const auto scale = save({{"name", "Balance"}, {"deviceType", "scale"}, {"port", pty.port.string()},
                           {"protocol", "cas-scale"}, {"baudRate", 19200}});
  std::thread device([&] {
    // Answers as soon as the request is complete, well within the time-out.
    std::string got;
    for (int i = 0; i < 40 && got != "W\r\n"; ++i) got += pty.received(20);
    if (got == "W\r\n") pty.send("ST,GS,+  1.234kg\r\n");
  });
  r = call("serial_device_diagnose", {{"id", scale}});
  device.join();
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.json()["parsedValue"], "1.234");
  EXPECT_EQ(r.json()["raw"], "ST,GS,+  1.234kg\r\n");
  EXPECT_EQ(r.json()["message"], "Signal reçu et décodé");
}

// The real ports, with every read counted: what the program asked of the
// line, not only what came out of it.
class CountingPorts : public devices::SerialPortFacility {
 public:
  std::unique_ptr<devices::SerialLink> open(const devices::SerialLineSettings& s) override {
    struct Link : devices::SerialLink {
      std::unique_ptr<devices::SerialLink> real;
      std::atomic<int>* reads;
      void write_all(std::string_view bytes) override { real->write_all(bytes); }
      std::string read_once(std::size_t max) override {
        ++*reads;
        return real->read_once(max);
      }
    };
    auto link = std::make_unique<Link>();
    link->real = devices::linux_serial_ports()->open(s);
    link->reads = &reads;
    return link;
  }
  std::vector<std::string> list_ports() override { return {}; }
  std::atomic<int> reads{0};
};

TEST_F(SerialCommands, ADisplayTestOnlyWritesEvenToADeviceThatAnswers) {
  PtyPair pty(dir_.path());
  ASSERT_TRUE(pty.ready());
  auto ports = std::make_shared<CountingPorts>();
  devices::set_serial_ports(ports);
  struct Restore {
    ~Restore() { devices::set_serial_ports(nullptr); }
  } restore;
  // A long time-out: a test that waited for an answer would show in its duration.
  const auto id = save({{"name", "Afficheur"}, {"deviceType", "display"}, {"port", pty.port.string()},
                        {"protocol", "display-text"}, {"readTimeoutMs", 30000}});
  std::string got;
  std::thread device([&] {
    // Talks back as soon as the text is in, the way a chatty display would.
    for (int i = 0; i < 100 && got.size() < 9; ++i) got += pty.received(20);
    pty.send("OK\r\n");
  });
  const auto r = call("serial_device_diagnose", {{"id", id}});
  device.join();
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(got, "KR TEST\r\n");
  EXPECT_EQ(ports->reads.load(), 0);
  EXPECT_EQ(r.json()["ok"], true);
  EXPECT_EQ(r.json()["raw"], "");
  EXPECT_EQ(r.json()["parsedValue"], "KR TEST");
  EXPECT_LT(r.json()["durationMs"].get<std::uint64_t>(), 30000u);
}

TEST_F(SerialCommands, FailuresAreOutcomesRecordedOnTheProfile) {
  PtyPair pty(dir_.path());
  ASSERT_TRUE(pty.ready());
  const fs::path file = dir_ / "not-a-port";
  std::ofstream(file) << "x";
  struct Case {
    std::string port;
    std::string message;
  } cases[] = {
      {pty.port.string(), "Aucune réponse: Operation timed out"},
      {"/dev/ttyNOPE", "Impossible d'ouvrir /dev/ttyNOPE: No such file or directory"},
      {file.string(), "Impossible d'ouvrir " + file.string() + ": not a serial port"},
  };
  for (const auto& c : cases) {
    const auto id = save({{"name", "Lecteur"}, {"deviceType", "scanner"}, {"port", c.port},
                          {"protocol", "scanner-line"}, {"readTimeoutMs", 300}});
    const auto r = call("serial_device_diagnose", {{"id", id}});
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(r.json()["message"], c.message);
    EXPECT_EQ(r.json()["raw"], "");
    EXPECT_TRUE(r.json()["parsedValue"].is_null());
    EXPECT_EQ(stored(id)["lastError"], c.message);
    if (c.port == pty.port.string()) EXPECT_GE(r.json()["durationMs"].get<int>(), 300);
  }
  EXPECT_EQ(std::ifstream(file).get(), 'x');

  // The port is held by this program already (a print, another test).
  const auto id = save({{"name", "Afficheur"}, {"deviceType", "display"}, {"port", pty.port.string()},
                        {"protocol", "display-text"}});
  devices::SerialLineSettings s;
  s.port = pty.port.string();
  auto held = devices::linux_serial_ports()->open(s);
  auto r = call("serial_device_diagnose", {{"id", id}});
  EXPECT_TRUE(r.json()["message"].get<std::string>().starts_with("Impossible d'ouvrir " + pty.port.string() + ": "))
      << r.body;
  EXPECT_EQ(pty.received(100), "");

  const auto before = call("serial_device_profiles_list").body;
  r = call("serial_device_diagnose", {{"id", "nope"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body, "Profil série introuvable");
  EXPECT_EQ(call("serial_device_profiles_list").body, before);
}

TEST_F(SerialCommands, BadProfilesWriteNothing) {
  const json base = {{"name", "A"}, {"deviceType", "display"}, {"port", "/dev/ttyS0"}};
  auto with = [&](const char* key, json v) {
    json p = base;
    p[key] = v;
    return p;
  };
  json long_array = json::array({"", "A", "display", "p", 9600, 8, 1, "none", "none", "ascii-line", "crlf", 1000, 2000,
                                 true, nullptr, nullptr, "", 1});
  const std::pair<json, std::string> cases[] = {
      {with("dataBits", 9), "Paramètres série invalides"},
      {with("parity", "mark"), "Parité ou contrôle de flux invalide"},
      {with("protocol", ""), "Protocole série non pris en charge"},
      {with("port", "   "), "Le nom et le port COM sont obligatoires"},
      {with("baudRate", -1), "`profile`"},
      {with("baudRate", 1.5), "`profile`"},
      {long_array, "`profile`"},
  };
  for (const auto& [profile, text] : cases) {
    const auto r = call("serial_device_profile_save", {{"profile", profile}});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.body.find(text), std::string::npos) << r.body;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM serial_device_profiles"), 0);
  EXPECT_EQ(call("serial_device_profile_delete", {{"id", "x"}}).body, "Profil série introuvable");
}

// A port typed by its name alone ("ttyUSB0", as the printer settings take
// it) is the device of that name, not a file of the program's working
// folder.
TEST_F(SerialCommands, APortNamedAloneIsTheDeviceOfThatName) {
  fs::create_directories(dir_ / "dev");
  PtyPair pty(dir_ / "dev");
  ASSERT_TRUE(pty.ready());
  ScopedEnv env("KR_DEVICE_ROOT", dir_.path().string());
  const auto id = save({{"name", "Afficheur"}, {"deviceType", "display"}, {"port", "ttyKR0"},
                        {"protocol", "display-text"}});
  const auto r = call("serial_device_diagnose", {{"id", id}});
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.json()["message"], "Affichage test envoyé") << r.body;
  EXPECT_EQ(pty.received(300), "KR TEST\r\n");
  EXPECT_EQ(stored(id)["port"], "ttyKR0");
}

TEST_F(SerialCommands, PortsComeFromTheDeviceTree) {
  const fs::path root = dir_ / "root";
  auto tty = [&](const std::string& name, bool device, const char* type = nullptr) {
    fs::create_directories(root / "sys/class/tty" / name);
    if (device) fs::create_directories(root / "sys/class/tty" / name / "device");
    if (type) std::ofstream(root / "sys/class/tty" / name / "type") << type << "\n";
  };
  ScopedEnv env("KR_DEVICE_ROOT", root.string());
  fs::create_directories(root / "sys/class/tty");
  EXPECT_EQ(call("list_serial_ports").body, "[]");
  tty("ttyS0", true, "4");
  tty("ttyS1", true, "0");
  tty("ttyUSB0", true);
  tty("ttyACM0", true);
  tty("tty0", false);
  EXPECT_EQ(call("list_serial_ports").json(),
            json::array({(root / "dev/ttyACM0").string(), (root / "dev/ttyS0").string(), (root / "dev/ttyUSB0").string()}));
  ScopedEnv none("KR_DEVICE_ROOT", (dir_ / "missing").string());
  const auto r = call("list_serial_ports");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.body.starts_with("Failed to list serial ports: ")) << r.body;
}

}  // namespace
}  // namespace kr::test
