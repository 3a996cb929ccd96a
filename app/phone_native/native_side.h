#pragma once
// What stands behind the phone plugin: the phone's own functions (scanner,
// fingerprint, notices, sharing, printing, Bluetooth, cache). A phone build
// registers one with the application; a PC registers none, and every call
// then answers "phone:unavailable".
//
// A side answers a JSON value or throws kr::Error with a text of the form
// "phone:" + code ("phone:cancelled", "phone:bluetooth-off" ...), which
// reaches the front end unchanged.
#include <string_view>

#include <nlohmann/json.hpp>

namespace kr::phone {

class NativeSide {
 public:
  virtual ~NativeSide() = default;
  virtual nlohmann::json call(std::string_view method, const nlohmann::json& payload) = 0;
};

// The method names this program sends. Only "biometricStore" and "shareFile"
// are fixed by what a phone's side expects; the others are ours.
namespace method {
inline constexpr std::string_view kScannerStart = "scannerStart";
inline constexpr std::string_view kScannerStop = "scannerStop";
inline constexpr std::string_view kScannerTorch = "scannerTorch";
inline constexpr std::string_view kFingerprintStatus = "fingerprintStatus";
inline constexpr std::string_view kBiometricStore = "biometricStore";
inline constexpr std::string_view kFingerprintUnlock = "fingerprintUnlock";
inline constexpr std::string_view kFingerprintDisable = "fingerprintDisable";
inline constexpr std::string_view kNoticeAllow = "noticeAllow";
inline constexpr std::string_view kNoticeStatus = "noticeStatus";
inline constexpr std::string_view kNoticeSchedule = "noticeSchedule";
inline constexpr std::string_view kNoticeCancel = "noticeCancel";
inline constexpr std::string_view kShareFile = "shareFile";
inline constexpr std::string_view kPrintHtml = "printHtml";
inline constexpr std::string_view kBluetoothDevices = "bluetoothDevices";
inline constexpr std::string_view kBluetoothSettings = "bluetoothSettings";
inline constexpr std::string_view kCacheSize = "cacheSize";
inline constexpr std::string_view kCacheClear = "cacheClear";
inline constexpr std::string_view kDiscoverySwitch = "discovery_switch";
}  // namespace method

}  // namespace kr::phone
