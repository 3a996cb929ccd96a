#pragma once
// A whole file read into memory.
#include <filesystem>
#include <cstddef>
#include <string>
#include <string_view>

namespace kr {

// The file's bytes. Throws kr::Error with the system's text (io_error_text)
// when it cannot be opened or read.
std::string read_file_bytes(const std::filesystem::path& path);

// The same, for a file that may hold at most `max_bytes`: one that is larger
// (its size as the system gives it, or what a device or a pipe yields past
// the bound) is refused with `too_large` before its bytes are kept, so a
// huge or endless file costs no memory.
std::string read_file_bytes(const std::filesystem::path& path, std::size_t max_bytes, std::string_view too_large);

}  // namespace kr
