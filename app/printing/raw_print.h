#pragma once
// The raw print route: one destination text decides which transport carries
// bytes the front end composed, and the outcome says whether it is certain
// that nothing reached the paper (the print queue may then send it again).
//
// Destination forms, tested in order: "" (an error); "bt:" + address (a
// Bluetooth printer through the phone, unavailable on the desktop); "usb:" +
// device key; anything with "." or ":" (a network printer, a literal IP
// address with an optional port, 9100 by default); anything else (a serial
// port, a path or a name under /dev, else a system printer of that name).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/printing/printer_platform.h"

namespace kr::printing {

struct RawPrintError {
  std::string message;
  bool nothing_printed = false;
};

// How long a transport waits. The defaults are the shop's; tests shorten
// them.
struct RawPrintLimits {
  Millis connect{3000};
  Millis network_stall{30000};  // a printer that takes no byte for this long
  Millis serial_stall{3000};
  Millis serial_drain{3000};
  Millis usb_stall{15000};  // between two chunks
  Millis system_print{30000};
};
RawPrintLimits& raw_print_limits();

// Sends the bytes and returns once the attempt is over (for USB, when the
// printer stopped taking them). Holds no lock, touches no database.
std::optional<RawPrintError> print_raw_to_destination(PrinterPlatform& platform, const std::string& destination,
                                                      std::span<const std::uint8_t> bytes);

// The error of a system printer as the queue reads it.
RawPrintError print_error_nothing_printed(std::string text);

// The model and serial keys of a USB device path ("...usb#VID_x&PID_y#serial#..."),
// upper-cased, or nothing when the path is not a USB printer's.
std::optional<std::pair<std::string, std::string>> usb_path_key(const std::string& path);

// The USB printers as the printer settings offer them: "destination" and "name".
nlohmann::ordered_json usb_printer_list(PrinterPlatform& platform);

}  // namespace kr::printing
