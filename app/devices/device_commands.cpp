#include "app/devices/device_commands.h"

#include "app/devices/scale_probe.h"
#include "app/devices/scale_transfer.h"
#include "app/devices/serial_ports.h"
#include "app/startup/data_folder.h"
#include "db/devices/serial_device.h"

namespace kr::app {

namespace {

using devices::SerialDeviceDiagnosis;
using devices::SerialDeviceProfile;

std::string write_profile(const SerialDeviceProfile& p) { return json::to_json_text(p); }
std::string write_profiles(const std::vector<SerialDeviceProfile>& list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) out += (i ? "," : "") + json::to_json_text(list[i]);
  return out + "]";
}
std::string write_diagnosis(const SerialDeviceDiagnosis& d) { return json::to_json_text(d); }
std::string write_ordered(const nlohmann::ordered_json& v) { return write_json(v); }
std::string write_texts(const std::vector<std::string>& v) { return write_json(nlohmann::json(v)); }

inline constexpr Reply<SerialDeviceProfile> reply_serial_profile{"reply_serial_profile", &write_profile};
inline constexpr Reply<std::vector<SerialDeviceProfile>> reply_serial_profiles{"reply_serial_profiles",
                                                                                &write_profiles};
inline constexpr Reply<SerialDeviceDiagnosis> reply_serial_diagnosis{"reply_serial_diagnosis", &write_diagnosis};
inline constexpr Reply<nlohmann::ordered_json> reply_scale_record{"reply_scale_record", &write_ordered};
inline constexpr Reply<std::vector<std::string>> reply_port_names{"reply_port_names", &write_texts};

std::uint16_t read_port(const nlohmann::json& v) { return json::Codec<std::uint16_t>::from_value(v); }

std::uint64_t read_millis(const nlohmann::json& v) { return json::Codec<std::uint64_t>::from_value(v); }

}  // namespace

void add_device_commands(CommandTable& t) {
  t.add("serial_device_profiles_list", "devices", Mode::Sync, reply_serial_profiles,
        [](App& app) { return devices::serial_profile_list(*managed_db(app)); }, arg::app);

  t.add("serial_device_profile_save", "devices", Mode::Sync, reply_serial_profile,
        [](App& app, SerialDeviceProfile profile) {
          return devices::serial_profile_save(*managed_db(app), std::move(profile));
        },
        arg::app, arg::Record{"profile", devices::read_serial_profile});

  t.add("serial_device_profile_delete", "devices", Mode::Sync, reply_unit,
        [](App& app, const std::string& id) { devices::serial_profile_delete(*managed_db(app), id); }, arg::app,
        arg::Text{"id"});

  // The exchange waits on the device for up to the profile's time-out: it
  // runs off the dispatcher's thread so the window never freezes meanwhile.
  t.add("serial_device_diagnose", "devices", Mode::Async, reply_serial_diagnosis,
        [](App& app, const std::string& id) {
          return devices::serial_device_test(*managed_db(app), *devices::serial_ports(), id);
        },
        arg::app, arg::Text{"id"});

  t.add("list_serial_ports", "devices", Mode::Async, reply_port_names,
        [] { return devices::serial_ports()->list_ports(); });

  t.add("scale_discover", "devices", Mode::Async, reply_scale_record,
        [](const std::optional<std::uint16_t>& port) {
          return devices::scale_discover(port.value_or(devices::kScaleDefaultPort));
        },
        arg::OptRecord{"port", read_port});

  t.add("scale_probe", "devices", Mode::Async, reply_string,
        [](const std::string& ip, const std::optional<std::uint16_t>& port, const std::optional<std::uint64_t>& ms) {
          const auto timeout = devices::Millis(std::min<std::uint64_t>(ms.value_or(2000), 600000));
          return devices::scale_probe(ip, port.value_or(devices::kScaleDefaultPort), timeout);
        },
        arg::Text{"ip"}, arg::OptRecord{"port", read_port}, arg::OptRecord{"timeoutMs", read_millis});

  t.add("scale_sync_plu", "devices", Mode::Async, reply_scale_record,
        [](App&, const devices::ScaleSyncRequest& request) {
          return devices::scale_sync_plu(app_path_resolver() / "scale-sdk", request);
        },
        arg::app, arg::Record{"request", devices::read_scale_sync_request});
}

}  // namespace kr::app
