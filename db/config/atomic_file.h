#pragma once
// Whole-file replacement that a crash cannot leave half done: the bytes go to
// a temporary file in the same folder, are flushed to disk, and the temporary
// file is renamed over the target; the folder is flushed too so the rename
// itself survives a power cut.
#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace kr::db {

// Writes `bytes` as the whole content of `path` (created with `mode` when it
// does not exist yet; an existing file's mode is replaced by `mode`). The
// folder must exist. On failure throws kr::Error with the I/O error text and
// leaves any previous file untouched.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0600);

}  // namespace kr::db
