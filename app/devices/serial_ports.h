#pragma once
// The serial port facility the commands use: Linux terminal devices unless a
// test has set another. Ports are listed from sysfs under KR_DEVICE_ROOT
// ("/" by default): every tty with a device behind it (ttyS* only with a
// known port type) and every rfcomm*, as paths under the root's "dev",
// sorted.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "db/devices/serial_port.h"

namespace kr::devices {

std::filesystem::path serial_device_root();
// Throws kr::Error "Failed to list serial ports: " + the system's text.
std::vector<std::string> list_serial_port_paths(const std::filesystem::path& root);

std::shared_ptr<SerialPortFacility> linux_serial_ports();
std::shared_ptr<SerialPortFacility> serial_ports();
void set_serial_ports(std::shared_ptr<SerialPortFacility> ports);

}  // namespace kr::devices
