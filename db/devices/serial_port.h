#pragma once
// What the serial device code needs of the system's serial ports: open one
// by name with line settings, write bytes, read once, and list the ports.
// The Linux implementation (app/devices) drives terminal devices; tests use
// pseudo-terminals or their own double.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kr::devices {

enum class Parity { None, Odd, Even };
enum class FlowControl { None, Software, Hardware };

struct SerialLineSettings {
  std::string port;
  std::uint32_t baudRate = 9600;
  int dataBits = 8;  // 5 to 8
  int stopBits = 1;  // 1 or 2
  Parity parity = Parity::None;
  FlowControl flow = FlowControl::None;
  std::chrono::milliseconds timeout{1000};  // for every write and every read
};

// An open port, held exclusively until it is destroyed. Both calls throw
// kr::Error with the system's text ("Operation timed out" when the time-out
// passes first).
class SerialLink {
 public:
  virtual ~SerialLink() = default;
  virtual void write_all(std::string_view bytes) = 0;
  // Waits at most the time-out for a first byte, then returns what has
  // arrived, at most `max` bytes.
  virtual std::string read_once(std::size_t max) = 0;
};

class SerialPortFacility {
 public:
  virtual ~SerialPortFacility() = default;
  // Throws kr::Error with the system's text when the port cannot be opened.
  virtual std::unique_ptr<SerialLink> open(const SerialLineSettings& settings) = 0;
  // The ports' names, sorted. Throws kr::Error with the system's text.
  virtual std::vector<std::string> list_ports() = 0;
};

}  // namespace kr::devices
