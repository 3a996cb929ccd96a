#pragma once
// Unpacks an update package, a gzip tar of the program's folder, into a new
// folder. Only regular files and folders are accepted; a name that is
// absolute, holds ".." or an empty part, a link, a device, or more than the
// size and count bounds stops the unpack with kr::Error (the caller removes
// the half-made folder). The root must hold the executable "kavrelo" and
// "RELEASE".
#include <cstdint>
#include <filesystem>
#include <string>

namespace kr::app::update {

struct UnpackLimits {
  std::uint64_t max_bytes = 1ull << 30;  // unpacked
  std::uint64_t max_entries = 10000;
};

// Unpacks `package` into `dest`, which must not exist yet (it is created
// 0755). Returns the text of "RELEASE", trimmed.
std::string unpack_package(const std::filesystem::path& package, const std::filesystem::path& dest,
                           const UnpackLimits& limits = {});

}  // namespace kr::app::update
