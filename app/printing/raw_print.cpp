#include "app/printing/raw_print.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "db/error.h"

namespace kr::printing {

namespace {

constexpr const char* kTimedOut = "Operation timed out";
constexpr std::size_t kUsbChunk = 8192;
constexpr std::size_t kSerialBaud = 9600;  // the serial printers' line speed

std::string upper_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::string lower_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// ---- Network -----------------------------------------------------------------

// A literal socket address only: "a.b.c.d:port" or "[v6]:port". Host names
// are never resolved, so a typo cannot send a receipt somewhere else.
bool parse_socket_address(const std::string& text, sockaddr_storage& out, socklen_t& len) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string host = text.substr(0, colon);
  const std::string port_text = text.substr(colon + 1);
  if (port_text.empty() || port_text.size() > 5 || port_text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const unsigned long port = std::stoul(port_text);
  if (port > 65535) return false;
  std::memset(&out, 0, sizeof out);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    auto* a = reinterpret_cast<sockaddr_in6*>(&out);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &a->sin6_addr) != 1) return false;
    len = sizeof(sockaddr_in6);
    return true;
  }
  auto* a = reinterpret_cast<sockaddr_in*>(&out);
  a->sin_family = AF_INET;
  a->sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, host.c_str(), &a->sin_addr) != 1) return false;
  len = sizeof(sockaddr_in);
  return true;
}

struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

std::optional<RawPrintError> print_network(const std::string& destination, std::span<const std::uint8_t> bytes) {
  const auto& limits = raw_print_limits();
  const std::string address = destination.find(':') != std::string::npos ? destination : destination + ":9100";
  sockaddr_storage sa{};
  socklen_t len = 0;
  if (!parse_socket_address(address, sa, len)) return RawPrintError{"invalid socket address syntax", true};

  Socket s;
  s.fd = ::socket(sa.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s.fd < 0) return RawPrintError{std::string("Connection failed: ") + std::strerror(errno), true};
  if (::connect(s.fd, reinterpret_cast<sockaddr*>(&sa), len) != 0) {
    if (errno != EINPROGRESS) return RawPrintError{std::string("Connection failed: ") + std::strerror(errno), true};
    pollfd p{s.fd, POLLOUT, 0};
    int r;
    while ((r = ::poll(&p, 1, static_cast<int>(limits.connect.count()))) < 0 && errno == EINTR) {
    }
    if (r == 0) return RawPrintError{std::string("Connection failed: ") + kTimedOut, true};
    int so_error = 0;
    socklen_t sl = sizeof so_error;
    ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &so_error, &sl);
    if (r < 0 || so_error != 0) {
      return RawPrintError{std::string("Connection failed: ") + std::strerror(r < 0 ? errno : so_error), true};
    }
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(s.fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return RawPrintError{std::string("Write failed: ") + std::strerror(errno), false};
    // A printer out of paper stops reading: after a long pause without
    // progress the attempt ends, uncertain, instead of holding the till.
    pollfd p{s.fd, POLLOUT, 0};
    const int r = ::poll(&p, 1, static_cast<int>(limits.network_stall.count()));
    if (r == 0) return RawPrintError{std::string("Write failed: ") + kTimedOut, false};
    if (r < 0 && errno != EINTR) return RawPrintError{std::string("Write failed: ") + std::strerror(errno), false};
  }
  return std::nullopt;
}

// ---- Serial, then the system's printers ----------------------------------------

std::optional<RawPrintError> print_serial_or_system(PrinterPlatform& platform, const std::string& destination,
                                                    std::span<const std::uint8_t> bytes) {
  const auto& limits = raw_print_limits();
  auto port = platform.open_serial(destination);
  if (!port) {
    try {
      platform.system_print(destination, bytes, limits.system_print);
      return std::nullopt;
    } catch (const Error& e) {
      return print_error_nothing_printed(e.what());
    }
  }
  try {
    port->write_all(bytes, limits.serial_stall);
  } catch (const Error& e) {
    return RawPrintError{std::string("Serial write failed: ") + e.what(), false};
  }
  try {
    // At 9600 baud (10 bits a byte) the port's buffer still holds seconds
    // of a picture receipt when the last write returns: the wait covers the
    // time the bytes take on the line, so a printer that takes them all is
    // not reported uncertain.
    const Millis on_the_line{static_cast<Millis::rep>(bytes.size() * 10 * 1000 / kSerialBaud)};
    port->drain(limits.serial_drain + on_the_line);
  } catch (const Error& e) {
    return RawPrintError{std::string("Serial flush failed: ") + e.what(), false};
  }
  return std::nullopt;
}

// ---- USB -----------------------------------------------------------------------

// The messages of one job's writer thread to the route.
struct UsbJobChannel {
  enum class Kind { Progress, Done, Error, Gone };
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::pair<Kind, std::string>> messages;

  void send(Kind k, std::string text = {}) {
    {
      std::lock_guard l(m);
      messages.emplace_back(k, std::move(text));
    }
    cv.notify_one();
  }
  std::optional<std::pair<Kind, std::string>> receive(Millis limit) {
    std::unique_lock l(m);
    if (!cv.wait_for(l, limit, [&] { return !messages.empty(); })) return std::nullopt;
    auto out = std::move(messages.front());
    messages.pop_front();
    return out;
  }
};

std::optional<RawPrintError> print_usb(PrinterPlatform& platform, const std::string& destination,
                                       std::span<const std::uint8_t> bytes) {
  std::string key = destination.substr(4);
  const auto b = key.find_first_not_of(" \t\r\n\f\v");
  const auto e = key.find_last_not_of(" \t\r\n\f\v");
  key = b == std::string::npos ? std::string() : upper_ascii(key.substr(b, e - b + 1));
  const auto hash = key.find('#');
  const std::string model = key.substr(0, hash);
  const std::string serial = hash == std::string::npos ? std::string() : key.substr(hash + 1);

  std::optional<UsbPrinterDevice> chosen;
  if (!model.empty()) {
    for (auto& d : platform.usb_printer_devices()) {
      const auto k = usb_path_key(d.path);
      if (k && k->first == model && (serial.empty() || k->second == serial)) {
        chosen = std::move(d);
        break;
      }
    }
  }
  if (!chosen) {
    return RawPrintError{"USB printer " + destination + " not found: check that it is plugged in and switched on",
                         true};
  }
  std::shared_ptr<PrinterPort> port;
  try {
    port = platform.open_usb(*chosen);
  } catch (const Error& e) {
    return RawPrintError{"USB printer " + destination + " could not be opened: " + e.what(), true};
  }

  const Millis stall = raw_print_limits().usb_stall;
  auto channel = std::make_shared<UsbJobChannel>();
  try {
    // The writer owns the device and a copy of the bytes: when the route
    // gives up on a stalled printer, the thread ends on its own (its own
    // limit is longer, so the route's message is the one the user reads).
    std::thread([port, channel, data = std::vector<std::uint8_t>(bytes.begin(), bytes.end()), stall] {
      struct Farewell {
        UsbJobChannel& c;
        bool said = false;
        ~Farewell() {
          if (!said) c.send(UsbJobChannel::Kind::Gone);
        }
      } farewell{*channel};
      try {
        for (std::size_t at = 0; at < data.size(); at += kUsbChunk) {
          const std::size_t n = std::min(kUsbChunk, data.size() - at);
          port->write_all(std::span<const std::uint8_t>(data.data() + at, n), stall * 2);
          channel->send(UsbJobChannel::Kind::Progress);
        }
        // Closing the device cancels a transfer still under way: the job
        // is done when the printer has taken its last chunk.
        if (!data.empty()) port->drain(stall * 2);
        channel->send(UsbJobChannel::Kind::Done);
      } catch (const Error& e) {
        channel->send(UsbJobChannel::Kind::Error, e.what());
      }
      farewell.said = true;
    }).detach();
  } catch (const std::system_error& e) {
    return RawPrintError{"USB printer " + destination + " could not be opened: " + e.what(), true};
  }
  port.reset();
  for (;;) {
    auto msg = channel->receive(stall);
    if (!msg || msg->first == UsbJobChannel::Kind::Gone) {
      return RawPrintError{"The USB printer stopped taking the job: check its paper and cover", false};
    }
    if (msg->first == UsbJobChannel::Kind::Done) return std::nullopt;
    if (msg->first == UsbJobChannel::Kind::Error) return RawPrintError{"USB write failed: " + msg->second, false};
  }
}

}  // namespace

RawPrintLimits& raw_print_limits() {
  static RawPrintLimits limits;
  return limits;
}

RawPrintError print_error_nothing_printed(std::string text) {
  // lp that answers with a refusal queued nothing; lp that did not answer in
  // time may have queued the job.
  const bool refused = text.starts_with(kLpRefused) && !text.starts_with(kLpSilent);
  const bool nothing = refused || text.starts_with("printer:not-found:") || text.starts_with("Failed to execute lp:");
  return RawPrintError{std::move(text), nothing};
}

std::optional<std::pair<std::string, std::string>> usb_path_key(const std::string& path) {
  const auto at = lower_ascii(path).find("usb#");
  if (at == std::string::npos) return std::nullopt;
  const std::string rest = path.substr(at + 4);
  const auto h1 = rest.find('#');
  std::string first = rest.substr(0, h1);
  std::string second;
  if (h1 != std::string::npos) {
    const auto h2 = rest.find('#', h1 + 1);
    second = rest.substr(h1 + 1, h2 == std::string::npos ? std::string::npos : h2 - h1 - 1);
  }
  first = upper_ascii(first);
  second = upper_ascii(second);
  if (first.size() < 4 || !first.starts_with("VID_")) return std::nullopt;
  return std::make_pair(first, second);
}

nlohmann::ordered_json usb_printer_list(PrinterPlatform& platform) {
  struct Keyed {
    std::string model, serial, description;
  };
  std::vector<Keyed> keyed;
  for (const auto& d : platform.usb_printer_devices()) {
    if (auto k = usb_path_key(d.path)) keyed.push_back({k->first, k->second, d.description});
  }
  auto out = nlohmann::ordered_json::array();
  for (const auto& k : keyed) {
    const auto same = std::count_if(keyed.begin(), keyed.end(), [&](const Keyed& o) { return o.model == k.model; });
    nlohmann::ordered_json entry;
    entry["destination"] = "usb:" + k.model + (same > 1 && !k.serial.empty() ? "#" + k.serial : std::string());
    entry["name"] = k.description.empty() ? std::string("USB printer") : k.description;
    out.push_back(std::move(entry));
  }
  return out;
}

std::optional<RawPrintError> print_raw_to_destination(PrinterPlatform& platform, const std::string& destination,
                                                      std::span<const std::uint8_t> bytes) {
  if (destination.empty()) return RawPrintError{"No printer destination (Port or IP) provided", true};
  // Bluetooth printers are driven by the phone; a printer bound as
  // /dev/rfcomm0 on this PC prints through the serial form instead.
  if (destination.starts_with("bt:")) return RawPrintError{"phone:unavailable", true};
  if (destination.starts_with("usb:")) return print_usb(platform, destination, bytes);
  if (destination.find_first_of(".:") != std::string::npos) return print_network(destination, bytes);
  return print_serial_or_system(platform, destination, bytes);
}

}  // namespace kr::printing
