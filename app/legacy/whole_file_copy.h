#pragma once
// A file copied so that the target appears whole or not at all: the bytes
// go to a temporary name beside the target, are flushed, and the temporary
// file takes the target's name only when the target does not exist.
#include <filesystem>

namespace kr::app::legacy {

enum class CopyOutcome { Copied, TargetExists };

// Copies the regular file `from` to `to` (0600). A source that is a link is
// refused (the system's "Too many levels of symbolic links"), and so is one
// that is not a regular file. A target that exists is left untouched
// (TargetExists). Throws kr::Error with the system's text; nothing is left
// at `to` then.
CopyOutcome copy_whole_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace kr::app::legacy
