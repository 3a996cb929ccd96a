#pragma once
// The phone's native side as this Linux build has it. A shared file is
// handed over by copying it into the share destination (KR_PHONE_SHARE_DIR,
// else the user's download folder) under a numbered name when its own is
// taken; the cache is the share folder, measured and emptied; the discovery
// switch needs nothing. Scanner, torch, fingerprint, notices, HTML printing
// and Bluetooth have no stand-in: they answer "phone:unavailable", which the
// front end reads as the function being off.
#include <filesystem>
#include <functional>

#include "app/phone_native/native_side.h"

namespace kr::phone {

// KR_PHONE_SHARE_DIR when set; else XDG_DOWNLOAD_DIR, the download folder of
// the user's folder list ($XDG_CONFIG_HOME/user-dirs.dirs), or ~/Downloads.
// Empty when none can be told.
std::filesystem::path share_destination();

class LinuxNativeSide final : public NativeSide {
 public:
  // The folders are asked for at each call, so that a changed environment
  // (a test's) is followed.
  LinuxNativeSide(std::function<std::filesystem::path()> share_folder,
                  std::function<std::filesystem::path()> destination);
  nlohmann::json call(std::string_view method, const nlohmann::json& payload) override;

 private:
  nlohmann::json share_file(const nlohmann::json& payload);
  std::uint64_t cache_bytes();

  std::function<std::filesystem::path()> share_folder_;
  std::function<std::filesystem::path()> destination_;
};

}  // namespace kr::phone
