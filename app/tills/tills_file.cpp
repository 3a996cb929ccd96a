/*
 * Reads and writes the tills file, the JSON that holds the extra till numbers and the window
 * places. Writing goes through tills_file_text and a temporary file that replaces the old one in a
 * single rename. Reading parses strictly, then checks type and range field by field, and the first
 * problem throws, so a caller never gets a half-read Saved.
 */
#include "app/tills/tills_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "db/error.h"

namespace kr::app::tills {

namespace {

using nlohmann::json;

[[noreturn]] void fail_errno() { fail(std::strerror(errno)); }

// One write may take only part of the text, so the loop goes on from done; a call interrupted by a
// signal is repeated.
void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_errno();
    }
    done += static_cast<std::size_t>(n);
  }
}

// Syncing the folder makes the rename itself durable, not just the file's contents. A bare file
// name has an empty parent path, which stands for the current folder.
void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail_errno();
  const int rc = ::fsync(fd);
  // close may change errno, so the value from fsync is kept for the message.
  const int saved = errno;
  ::close(fd);
  if (rc != 0) {
    errno = saved;
    fail_errno();
  }
}

// Parses with a duplicate-key check: the library keeps the last of two equal
// keys, the file format refuses them.
json parse_strict(std::string_view text) {
  // One set of keys for each open object, innermost last: {"a":{"a":1}} passes, {"a":1,"a":2} is
  // refused. The callback only raises flags, which are read after the parse, so a syntax error is
  // reported before a duplicate key.
  std::vector<std::set<std::string>> keys;
  bool duplicate = false;
  bool too_deep = false;
  json::parser_callback_t cb = [&](int depth, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        keys.emplace_back();
        if (depth >= 128) too_deep = true;
        break;
      case json::parse_event_t::array_start:
        if (depth >= 128) too_deep = true;
        break;
      case json::parse_event_t::object_end:
        if (!keys.empty()) keys.pop_back();
        break;
      case json::parse_event_t::key:
        if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second) duplicate = true;
        break;
      default: break;
    }
    return true;
  };
  json value;
  try {
    value = json::parse(text.begin(), text.end(), cb);
  } catch (const json::exception& e) {
    fail(e.what());
  }
  if (duplicate) fail("duplicate key");
  if (too_deep) fail("recursion limit exceeded");
  return value;
}

template <class T>
T integer_in_range(const json& v) {
  // Unsigned is tested first because the library counts unsigned values as integers too, and those
  // above the signed 64-bit range would be misread by the second branch. For a 32-bit unsigned
  // field, 4294967296 fails here and -1 fails below. A value such as 3.0 is a float and is
  // refused.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) fail("integer out of range");
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        i > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
      fail("integer out of range");
    }
    return static_cast<T>(i);
  }
  fail("an integer was expected");
}

// A missing key means false, but a key that is present must hold a boolean; null is refused.
bool optional_bool(const json& place, const char* key) {
  auto it = place.find(key);
  if (it == place.end()) return false;
  if (!it->is_boolean()) fail("a boolean was expected");
  return it->get<bool>();
}

Place read_place(const json& v) {
  if (!v.is_object()) fail("a place must be an object");
  for (const char* key : {"x", "y", "width", "height"}) {
    if (!v.contains(key)) fail(std::string("missing field `") + key + "`");
  }
  Place p;
  p.x = integer_in_range<std::int32_t>(v.at("x"));
  p.y = integer_in_range<std::int32_t>(v.at("y"));
  p.width = integer_in_range<std::uint32_t>(v.at("width"));
  p.height = integer_in_range<std::uint32_t>(v.at("height"));
  p.maximized = optional_bool(v, "maximized");
  p.fullscreen = optional_bool(v, "fullscreen");
  return p;
}

}  // namespace

std::string tills_file_text(const Saved& saved) {
  nlohmann::ordered_json j;
  j["tills"] = saved.tills;
  // Set even when there are no places: an untouched value would be written as null, which
  // read_tills_file refuses.
  j["places"] = nlohmann::ordered_json::object();
  for (const auto& [label, p] : saved.places) {
    nlohmann::ordered_json place;
    place["x"] = p.x;
    place["y"] = p.y;
    place["width"] = p.width;
    place["height"] = p.height;
    place["maximized"] = p.maximized;
    place["fullscreen"] = p.fullscreen;
    j["places"][label] = std::move(place);
  }
  try {
    // dump throws when a string, such as a label, is not valid UTF-8; that becomes the same kind
    // of error as the others.
    return j.dump(2);
  } catch (const nlohmann::json::exception& e) {
    fail(e.what());
  }
}

void tills_file_write(const std::filesystem::path& path, const Saved& saved) {
  const std::string text = tills_file_text(saved);
  std::filesystem::path tmp = path;
  // "tills.json" becomes "tills.json.tmp" in the same folder, as rename cannot cross file systems.
  tmp.replace_extension("json.tmp");
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail_errno();
  try {
    write_all(fd, text);
    // The contents must reach the disk before the rename, or a power cut could leave the new name
    // on an incomplete file. Any failure up to the rename leaves the old file as it was.
    if (::fsync(fd) != 0) fail_errno();
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) fail_errno();
  if (::rename(tmp.c_str(), path.c_str()) != 0) fail_errno();
  sync_folder(path.parent_path());
}

Saved read_tills_file(std::string_view text) {
  const json root = parse_strict(text);
  if (!root.is_object()) fail("the tills file must hold an object");
  Saved out;
  // Either key may be missing and then leaves its part empty, and unknown keys are ignored.
  // Numbers are checked only for fitting 32 bits, not for being from 2 to 8.
  if (auto it = root.find("tills"); it != root.end()) {
    if (!it->is_array()) fail("`tills` must be an array");
    for (const auto& n : *it) out.tills.push_back(integer_in_range<std::uint32_t>(n));
  }
  if (auto it = root.find("places"); it != root.end()) {
    if (!it->is_object()) fail("`places` must be an object");
    for (const auto& [label, place] : it->items()) out.places[label] = read_place(place);
  }
  return out;
}

}  // namespace kr::app::tills
