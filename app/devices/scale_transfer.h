#pragma once
// Sending a PLU file and keypad assignments to one label scale through the
// scale maker's library. One process-wide lock serialises every use of the
// library; a transfer that ends by an unexpected failure while holding it
// latches it, and every later transfer fails until the program restarts.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kr::devices {

inline constexpr const char* kScaleFaulted = "the scale driver stopped after an earlier fault";

struct ScaleKey {
  std::uint32_t key = 0;
  std::uint32_t plu = 0;
};

struct ScaleSyncRequest {
  std::string ip;
  std::uint16_t port = 5002;
  std::string pluFile;
  std::vector<ScaleKey> keys;
};

// The `request` argument: throws kr::Error with the reader's message.
ScaleSyncRequest read_scale_sync_request(const nlohmann::json& value);

// The key list format: header line skipped, then "index<TAB>value" lines;
// unreadable lines skipped, the later of two equal indexes wins.
std::map<std::uint32_t, std::uint32_t> parse_scale_keys(const std::string& text);
std::string write_scale_keys(const std::map<std::uint32_t, std::uint32_t>& keys);

// The address as a file-name part: letters, digits, "_" and "-" kept, every
// other character "_", so no address makes a path.
std::string scale_file_stem(const std::string& ip);

// The settings file the library reads beside it.
std::string scale_settings_text();

struct ScaleKeysOutcome {
  bool ok = false;
  std::string message;
};

struct ScaleSdkResult {
  std::int32_t code = 0;
  std::optional<ScaleKeysOutcome> keys;
  std::filesystem::path pluFile;
};

// Prepares the library on first use, writes the PLU file, sends it, then the
// keys. Throws kr::Error with the failure texts.
ScaleSdkResult scale_sdk_sync(const std::filesystem::path& folder, const ScaleSyncRequest& request);

// The whole command: address, reachability, transfer; the reply record.
nlohmann::ordered_json scale_sync_plu(const std::filesystem::path& folder, const ScaleSyncRequest& request);

// Forgets the loaded library and the fault latch (tests only).
void scale_sdk_reset_for_tests();

}  // namespace kr::devices
