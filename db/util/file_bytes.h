#pragma once
// A whole file read into memory.
#include <filesystem>
#include <string>

namespace kr {

// The file's bytes. Throws kr::Error with the system's text (io_error_text)
// when it cannot be opened or read.
std::string read_file_bytes(const std::filesystem::path& path);

}  // namespace kr
