#pragma once
// This PC's stable identity, kept in "machine-id.txt" next to the database
// file. Read at every start, created on the first one (or after the file was
// deleted or emptied); the register binding keys on it.
#include <filesystem>
#include <string>

namespace kr::app {

inline constexpr const char* kMachineIdFileName = "machine-id.txt";

// The database path with its file name replaced by "machine-id.txt".
std::filesystem::path machine_id_path(const std::filesystem::path& db_path);

// The identity in the file at `path`, trimmed of Unicode white space at both
// ends, whatever its form. When the file is missing, empty or only white
// space, a new identity "machine-" + milliseconds + "-" + unique suffix is
// written and returned.
//
// Reading and creating happen under an exclusive lock on a lock file beside
// the identity file, so two processes starting together agree on one
// identity: the second waits, then reads what the first wrote. A new
// identity is written to a temporary file in the same folder, flushed to
// disk and renamed over the old one, so a crash never leaves half a file.
//
// Throws kr::Error with the system's text of the failure; a file that is not
// UTF-8 fails with "stream did not contain valid UTF-8" and is left as it is.
std::string machine_identity(const std::filesystem::path& path);

}  // namespace kr::app
