#pragma once
// The tills file "tills.json" of the data folder: the extra tills of this PC
// and where each window was last placed. Local to the PC, never in the
// database.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kr::app::tills {

// One window's placement in physical pixels: the outer frame's top-left
// corner and the inner area's size.
struct Place {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool maximized = false;
  bool fullscreen = false;
  friend bool operator==(const Place&, const Place&) = default;
};

struct Saved {
  std::vector<std::uint32_t> tills;     // the extra tills, ascending
  std::map<std::string, Place> places;  // by window label, byte order
  friend bool operator==(const Saved&, const Saved&) = default;
};

// The file's text: two-space indentation, "tills" then "places", no line
// break after the closing brace.
std::string tills_file_text(const Saved& saved);

// Writes the text to "tills.json.tmp" beside `path`, flushes it to the disk,
// renames it over `path` and flushes the folder, so that a power loss leaves
// either the old or the new file, never an empty one. Throws kr::Error with
// the system's message; the temporary file may stay behind.
void tills_file_write(const std::filesystem::path& path, const Saved& saved);

// Parses the file's text; throws kr::Error when it is unusable (malformed
// JSON, a duplicate key, a value of the wrong kind or range, a place
// without x, y, width or height).
Saved read_tills_file(std::string_view text);

}  // namespace kr::app::tills
