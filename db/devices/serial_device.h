#pragma once
// Serial device profiles (customer displays, checkout scales, scanners on a
// serial port) and the one-exchange test of a profile's device.
//
// The core keeps no connection to a device: a profile is stored, listed,
// deleted, and tested by opening its port, exchanging once and closing it.
// Each table operation holds the database lock for its one statement; the
// test holds it to read the profile and to record the outcome, never while
// the port is open.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/devices/serial_port.h"
#include "db/frame/db_state.h"
#include "db/json/record.h"

namespace kr::devices {

inline constexpr std::string_view kNameAndPortRequired = "Le nom et le port COM sont obligatoires";
inline constexpr std::string_view kBadDeviceType = "Type d'appareil invalide";
inline constexpr std::string_view kBadLineSettings = "Paramètres série invalides";
inline constexpr std::string_view kBadParityOrFlow = "Parité ou contrôle de flux invalide";
inline constexpr std::string_view kBadProtocol = "Protocole série non pris en charge";
inline constexpr std::string_view kProfileNotFound = "Profil série introuvable";

struct SerialDeviceProfile {
  std::string id;
  std::string name;
  std::string deviceType;
  std::string port;
  std::uint32_t baudRate = 9600;
  std::uint8_t dataBits = 8;
  std::uint8_t stopBits = 1;
  std::string parity = "none";
  std::string flowControl = "none";
  std::string protocol = "ascii-line";
  std::string lineEnding = "crlf";
  std::uint64_t readTimeoutMs = 1000;
  std::uint64_t reconnectMs = 2000;
  bool enabled = true;
  std::optional<std::string> lastSuccessAt;
  std::optional<std::string> lastError;
  std::string updatedAt;
};

struct SerialDeviceDiagnosis {
  bool ok = false;
  std::string profileId;
  std::string message;
  std::string raw;
  std::optional<std::string> parsedValue;
  std::uint64_t durationMs = 0;
};

// The `profile` argument of a save: an object or an array in field order.
SerialDeviceProfile read_serial_profile(const nlohmann::json& value);

std::vector<SerialDeviceProfile> serial_profile_list(db::DbState& db);
SerialDeviceProfile serial_profile_save(db::DbState& db, SerialDeviceProfile profile);
void serial_profile_delete(db::DbState& db, const std::string& id);

// The value a device's answer carries, or the French refusal as an error
// (kr::Error). Pure.
std::string decode_serial_reply(std::string_view protocol, std::string_view text);

// The line settings a profile opens its port with.
SerialLineSettings serial_line_settings(const SerialDeviceProfile& profile);

// Tests the device of profile `id` once and records the outcome in the
// profile's row. Fails only when the profile cannot be read or is unknown,
// or the outcome cannot be recorded.
SerialDeviceDiagnosis serial_device_test(db::DbState& db, SerialPortFacility& ports, const std::string& id);

// Bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace kr::devices

namespace kr::json {

struct U8Codec {
  static std::uint8_t checked(const nlohmann::json& v);
  static std::uint8_t from_value(const nlohmann::json& v) { return checked(v); }
  static std::uint8_t from_text(TextReader& t);
  static void write(std::string& out, std::uint8_t i) { write_integer(out, static_cast<std::uint64_t>(i)); }
};

template <>
struct Schema<devices::SerialDeviceProfile> {
  using P = devices::SerialDeviceProfile;
  static constexpr std::string_view name = "SerialDeviceProfile";
  static constexpr std::array fields = {
      field<&P::id>("id", {.absent = Absent::KeepInObject}),
      field<&P::name>("name"),
      field<&P::deviceType>("deviceType"),
      field<&P::port>("port"),
      field<&P::baudRate>("baudRate", {.absent = Absent::Keep}),
      field<&P::dataBits, U8Codec>("dataBits", {.absent = Absent::Keep}),
      field<&P::stopBits, U8Codec>("stopBits", {.absent = Absent::Keep}),
      field<&P::parity>("parity", {.absent = Absent::Keep}),
      field<&P::flowControl>("flowControl", {.absent = Absent::Keep}),
      field<&P::protocol>("protocol", {.absent = Absent::Keep}),
      field<&P::lineEnding>("lineEnding", {.absent = Absent::Keep}),
      field<&P::readTimeoutMs>("readTimeoutMs", {.absent = Absent::Keep}),
      field<&P::reconnectMs>("reconnectMs", {.absent = Absent::Keep}),
      field<&P::enabled>("enabled", {.absent = Absent::Keep}),
      field<&P::lastSuccessAt>("lastSuccessAt"),
      field<&P::lastError>("lastError"),
      field<&P::updatedAt>("updatedAt", {.absent = Absent::Keep}),
  };
};

template <>
struct Schema<devices::SerialDeviceDiagnosis> {
  using D = devices::SerialDeviceDiagnosis;
  static constexpr std::string_view name = "SerialDeviceDiagnosis";
  static constexpr std::array fields = {
      field<&D::ok>("ok"),
      field<&D::profileId>("profileId"),
      field<&D::message>("message"),
      field<&D::raw>("raw"),
      field<&D::parsedValue>("parsedValue"),
      field<&D::durationMs>("durationMs"),
  };
};

}  // namespace kr::json
