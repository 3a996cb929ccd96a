/*
 * Sends a PLU text file, and after it any keypad assignments, to one label scale through a library
 * loaded at run time. scale_sync_plu is the whole command: it parses the address, probes the
 * scale, then calls scale_sdk_sync, which prepares the library once, writes the file and hands
 * over its path. Data goes to and from the library through files in one folder, named after the
 * scale's address. The state behind sdk() is shared by the process and used under its mutex, held
 * for a whole transfer.
 */
#include "app/devices/scale_transfer.h"

#include <charconv>
#include <chrono>
#include <fstream>
#include <mutex>

#include "app/devices/scale_library.h"
#include "app/devices/scale_probe.h"
#include "db/devices/serial_device.h"
#include "db/error.h"
#include "db/json/record.h"

namespace kr::devices {

namespace fs = std::filesystem;

namespace {

struct KeyIn {
  std::uint32_t key = 0;
  std::uint32_t plu = 0;
};
// `port` is optional here so that a request without one can be told apart: read_scale_sync_request
// then fills in 5002, while a port given as 0 stays 0.
struct RequestIn {
  std::string ip;
  std::optional<std::uint16_t> port;
  std::string pluFile;
  std::vector<KeyIn> keys;
};

}  // namespace
}  // namespace kr::devices

namespace kr::json {
template <>
struct Schema<devices::KeyIn> {
  static constexpr std::string_view name = "ScaleKey";
  static constexpr std::array fields = {field<&devices::KeyIn::key>("key"), field<&devices::KeyIn::plu>("plu")};
};
template <>
struct Schema<devices::RequestIn> {
  using R = devices::RequestIn;
  static constexpr std::string_view name = "ScaleSyncRequest";
  static constexpr std::array fields = {
      field<&R::ip>("ip"),
      field<&R::port>("port"),
      field<&R::pluFile>("pluFile"),
      field<&R::keys>("keys", {.absent = Absent::Keep}),
  };
};
}  // namespace kr::json

namespace kr::devices {

namespace {

// The library's state for the process: empty until a preparation worked,
// then loaded for good. The fault latch is never cleared.
struct ScaleSdk {
  std::mutex m;
  std::unique_ptr<ScaleLibrary> library;
  bool faulted = false;
};

ScaleSdk& sdk() {
  static ScaleSdk s;
  return s;
}

// A file that cannot be opened gives the same empty text as an empty file. keys_transfer relies on
// this: a list the library did not write parses to no keys.
std::string read_text_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushed before the final test, so that bytes still in the buffer fail here and not unnoticed
  // in the destructor.
  if (out) out.flush();
  if (!out) fail("cannot write " + utf8_lossy(p.string()) + ": " + std::strerror(errno ? errno : EIO));
}

// Compares the full content, so a settings file edited by hand is put back the next time the
// library is prepared.
void write_if_changed(const fs::path& p, const std::string& bytes) {
  std::error_code ec;
  if (fs::exists(p, ec) && read_text_file(p) == bytes) return;
  write_file(p, bytes);
}

// Accepts a whole decimal number with at most one leading plus. "+5" gives 5 and "007" gives 7,
// while "", "-1", " 5", "5x" and 4294967296 (one over 32 bits) give nothing.
std::optional<std::uint32_t> key_number(std::string_view s) {
  if (s.starts_with("+")) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string path_text(const fs::path& p) { return utf8_lossy(p.string()); }

std::int32_t exec_task(ScaleLibrary& lib, const std::string& ip, std::uint32_t port, std::uint32_t a, std::uint32_t b,
                       std::uint32_t c, const fs::path& file) {
  const std::string path = path_text(file);
  // c_str() would end at an embedded null byte and the library would get a shortened address or
  // path, so such text is refused.
  if (ip.find('\0') != std::string::npos) fail("scale address contains a null byte");
  if (path.find('\0') != std::string::npos) fail("file path contains a null byte");
  return lib.exec_task(ip.c_str(), port, a, b, c, path.c_str());
}

// Reads the scale's list, changes the requested keys in it, sends the full list and reads it back.
// With {1:10, 2:20} on the scale and a request for 2 to 55 and 9 to 7, it sends {1:10, 2:55} and
// answers "1 keys set; beyond the keypad: [9]". These calls use port 5001 whatever port the
// request names.
ScaleKeysOutcome keys_transfer(ScaleLibrary& lib, const fs::path& folder, const ScaleSyncRequest& r) {
  const std::string n = scale_file_stem(r.ip);
  const fs::path before = folder / ("keys_before_" + n + ".txt");
  const fs::path sent = folder / ("keys_" + n + ".txt");
  const fs::path after = folder / ("keys_after_" + n + ".txt");
  std::error_code ec;
  try {
    // Removed first, so that a list left by an earlier transfer cannot pass for the scale's
    // present one.
    fs::remove(before, ec);
    const auto code1 = exec_task(lib, r.ip, 5001, 1, 1, 3, before);
    auto map = parse_scale_keys(read_text_file(before));
    if (code1 != 0 || map.empty()) {
      return {false, "the scale's keys could not be read (SDK code " + std::to_string(code1) + ")"};
    }
    // Requested keys the scale did not list. They are reported but do not make the outcome a
    // failure.
    std::vector<std::uint32_t> beyond;
    for (const auto& k : r.keys) {
      auto it = map.find(k.key);
      if (it != map.end()) it->second = k.plu;
      else beyond.push_back(k.key);
    }
    const std::string written = write_scale_keys(map);
    write_file(sent, written);
    const auto code2 = exec_task(lib, r.ip, 5001, 1, 0, 3, sent);
    if (code2 != 0) return {false, "the scale refused its keys (SDK code " + std::to_string(code2) + ")"};
    fs::remove(after, ec);
    // The code is not looked at: if nothing was read, the file is missing, its map is empty and
    // the comparison below fails.
    exec_task(lib, r.ip, 5001, 1, 1, 3, after);
    // Compared as parsed maps, so line order, line endings and extra columns make no difference.
    if (parse_scale_keys(read_text_file(after)) != parse_scale_keys(written)) {
      return {false, "the keys did not read back as written"};
    }
    const std::size_t count = r.keys.size();
    if (beyond.empty()) return {true, std::to_string(count) + " keys set"};
    std::string list;
    for (std::size_t i = 0; i < beyond.size(); ++i) list += (i ? ", " : "") + std::to_string(beyond[i]);
    return {true, std::to_string(count - beyond.size()) + " keys set; beyond the keypad: [" + list + "]"};
  } catch (const Error& e) {
    // Turned into an outcome because the PLU file has already been accepted, and its result must
    // still reach the caller. Exceptions of other types pass on to scale_sdk_sync and latch the
    // fault.
    return {false, e.what()};
  }
}

std::uint64_t millis_since(std::chrono::steady_clock::time_point t) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count());
}

}  // namespace

ScaleSyncRequest read_scale_sync_request(const nlohmann::json& value) {
  const auto in = json::Codec<RequestIn>::from_value(value);
  ScaleSyncRequest out;
  out.ip = in.ip;
  out.port = in.port.value_or(kScaleDefaultPort);
  out.pluFile = in.pluFile;
  for (const auto& k : in.keys) out.keys.push_back({k.key, k.plu});
  return out;
}

// "ButtonIndex\tButtonValue\r\n3\t120\r\n" gives {3:120}. Text without a line break is all header
// and gives an empty map; a last line without a break is still read.
std::map<std::uint32_t, std::uint32_t> parse_scale_keys(const std::string& text) {
  std::map<std::uint32_t, std::uint32_t> out;
  std::size_t start = text.find('\n');
  if (start == std::string::npos) return out;
  ++start;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    std::string_view line(text.data() + start, (end == std::string::npos ? text.size() : end) - start);
    start = end == std::string::npos ? text.size() : end + 1;
    while (line.ends_with('\r')) line.remove_suffix(1);
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    const auto rest = line.substr(tab + 1);
    const auto k = key_number(line.substr(0, tab));
    // The value ends at a second tab, if there is one, so further columns are ignored.
    const auto v = key_number(rest.substr(0, rest.find('\t')));
    if (k && v) out[*k] = *v;
  }
  return out;
}

std::string write_scale_keys(const std::map<std::uint32_t, std::uint32_t>& keys) {
  std::string out = "ButtonIndex\tButtonValue\r\n";
  for (const auto& [k, v] : keys) out += std::to_string(k) + "\t" + std::to_string(v) + "\r\n";
  return out;
}

std::string scale_file_stem(const std::string& ip) {
  std::string out = ip;
  for (char& c : out) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!keep) c = '_';
  }
  return out;
}

// Both active flag values include the bit their note names: 60 is 32+16+8+4, with bit 4 set, and
// 240 is 128+64+32+16, with bit 5 set.
std::string scale_settings_text() {
  const char* lines[] = {
      "[system]",
      "// Transfer time-out (ms)", "SyncTimeOut=2000",
      "// Transfer attempts", "SyncTryCount=5",
      "// Device query time-out (ms)", "GetDeviceTimeOut=2000",
      "// Device query attempts", "GetDeviceTryCount=3",
      "// Firmware update time-out (ms)", "UpdateFirmwareTimeOut=10000",
      "// Firmware update attempts", "UpdateFirmwareTryCount=10",
      "", "",
      "[Function]",
      "// Older M3 scales: 0 detect, 1 as LH51, 2 as M3", "//OldM3Mode=2", "",
      "// M3 Name1 extended to 80 bytes", "//ExpandName1=1", "",
      "// Forced barcode type; not forced when empty", "//ForceBarcode1=94", "",
      "// A PLU named with three minus signs is deleted", "//Minus2Delete=1  ", "",
      "// Forced Flag1; not forced when empty (16 = bit 4, print the shelf life)", "ForceFlag1=60", "",
      "// Forced Flag2 (32 = bit 5, print Note1)", "ForceFlag2=240", "",
      "// Forced Flag3 (1 = bit 0, traceable goods)", "//ForceFlag3=1", "",
  };
  std::string out;
  for (const char* l : lines) out += std::string(l) + "\r\n";
  return out;
}

ScaleSdkResult scale_sdk_sync(const fs::path& folder, const ScaleSyncRequest& r) {
  auto& s = sdk();
  std::lock_guard lock(s.m);
  // Tested under the lock, so a caller that waited behind the failing transfer sees the latch too.
  if (s.faulted) fail(kScaleFaulted);
  try {
    if (!s.library) {
      std::error_code ec;
      fs::create_directories(folder, ec);
      if (ec) fail("cannot create " + path_text(folder) + ": " + ec.message());
      // The library itself is the shop's to put here: it is not carried.
      write_if_changed(folder / kScaleSettingsFile, scale_settings_text());
      auto lib = scale_library_factory()();
      lib->load(folder / kScaleLibraryFile);
      lib->initialize();
      // Stored only after load and initialize have both returned. If either throws, the member
      // stays empty and, unless the fault latched, the next call prepares a new one.
      s.library = std::move(lib);
    }
    ScaleSdkResult out;
    out.pluFile = folder / ("plu_" + scale_file_stem(r.ip) + ".txt");
    write_file(out.pluFile, r.pluFile);
    out.code = exec_task(*s.library, r.ip, r.port, 0, 0, 0, out.pluFile);
    // Keys follow only an accepted PLU file. Otherwise `keys` stays empty, which means not
    // attempted, not failed.
    if (out.code == 0 && !r.keys.empty()) out.keys = keys_transfer(*s.library, folder, r);
    return out;
  } catch (const Error&) {
    // This handler must come first: a kr::Error, such as a file that cannot be written, is an
    // expected failure and leaves the library usable for the next transfer.
    throw;
  } catch (const std::exception& e) {
    // An unexpected exception leaves the library's state unknown, so it is not called again.
    s.faulted = true;
    fail(std::string("the scale transfer failed: ") + e.what());
  } catch (...) {
    s.faulted = true;
    fail("the scale transfer failed: unknown failure");
  }
}

nlohmann::ordered_json scale_sync_plu(const fs::path& folder, const ScaleSyncRequest& r) {
  const auto started = std::chrono::steady_clock::now();
  const auto address = parse_scale_address(r.ip, r.port);
  nlohmann::ordered_json out;
  // Probed before the lock is taken, so a silent scale neither waits for another transfer nor
  // causes the library to be loaded or a file written. The reply has the same fields as after a
  // transfer, with code -1.
  if (!scale_reach_check(address, Millis(2000))) {
    out["ok"] = false;
    out["reachable"] = false;
    out["code"] = -1;
    out["message"] = r.ip + ":" + std::to_string(r.port) + " did not answer";
    out["durationMs"] = millis_since(started);
    out["filePath"] = "";
    out["keysOk"] = nullptr;
    out["keysMessage"] = "";
    return out;
  }
  const auto res = scale_sdk_sync(folder, r);
  // Speaks for the PLU file alone. A failure with the keys shows only in keysOk and keysMessage,
  // and keysOk is null when no keys were attempted.
  out["ok"] = res.code == 0;
  out["reachable"] = true;
  out["code"] = res.code;
  out["message"] = res.code == 0 ? "Catalogue sent to " + r.ip + ":" + std::to_string(r.port)
                                 : r.ip + " refused the transfer (SDK code " + std::to_string(res.code) + ")";
  out["durationMs"] = millis_since(started);
  out["filePath"] = path_text(res.pluFile);
  out["keysOk"] = res.keys ? nlohmann::ordered_json(res.keys->ok) : nlohmann::ordered_json(nullptr);
  out["keysMessage"] = res.keys ? res.keys->message : std::string();
  return out;
}

void scale_sdk_reset_for_tests() {
  auto& s = sdk();
  std::lock_guard lock(s.m);
  s.library.reset();
  s.faulted = false;
}

}  // namespace kr::devices
