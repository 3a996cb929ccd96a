/*
 * Turns the JSON arguments of an open or save dialog call into a FileDialogRequest without
 * failing: a wrong or absent member simply leaves its default. The text and flag readers check the
 * type first, and an early return hands back whatever has been filled in so far. Extensions pass a
 * strict character check and become glob patterns, so a page cannot slip a path or wildcard into a
 * filter.
 */
#include "app/shell/file_dialog_request.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "db/util/json_text.h"

namespace kr::app::shell {
namespace {

using nlohmann::json;

std::string text_of(const json& o, const char* key) {
  const auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flag_of(const json& o, const char* key) {
  const auto it = o.find(key);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

// A dot is refused too, so "tar.gz" is left out while "krbk" passes. The unsigned char parameter
// matters because std::isalnum is undefined for negative values.
bool plain_extension(const std::string& e) {
  return !e.empty() && e.size() <= 32 &&
         std::all_of(e.begin(), e.end(), [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-'; });
}

std::string cased(std::string e, int (*change)(int)) {
  for (char& c : e) c = static_cast<char>(change(static_cast<unsigned char>(c)));
  return e;
}

}  // namespace

FileDialogRequest read_file_dialog_request(std::string_view operation, std::string_view payload_json) {
  FileDialogRequest request;
  request.save = operation == "plugin:dialog|save";
  const json args = kr::parse_json_or_discarded(payload_json);
  if (!args.is_object() || !args.contains("options") || !args["options"].is_object()) return request;
  const json& o = args["options"];
  request.title = text_of(o, "title");
  request.default_path = text_of(o, "defaultPath");
  if (!request.save) {
    request.directory = flag_of(o, "directory");
    request.multiple = flag_of(o, "multiple");
  }
  const auto filters = o.find("filters");
  if (filters == o.end() || !filters->is_array()) return request;
  for (const json& f : *filters) {
    if (!f.is_object() || !f.contains("extensions") || !f["extensions"].is_array()) continue;
    FileFilter filter{text_of(f, "name"), {}};
    for (const json& e : f["extensions"]) {
      if (!e.is_string() || !plain_extension(e.get<std::string>())) continue;
      // "Krbk" yields "*.krbk" and "*.KRBK"; "7" has no case, so its second variant is found below
      // and not added twice.
      for (const std::string& variant : {cased(e.get<std::string>(), ::tolower), cased(e.get<std::string>(), ::toupper)}) {
        const std::string pattern = "*." + variant;
        if (std::find(filter.patterns.begin(), filter.patterns.end(), pattern) == filter.patterns.end())
          filter.patterns.push_back(pattern);
      }
    }
    // show_file_dialog labels a nameless filter with its first pattern, so a filter must not get
    // through without one.
    if (!filter.patterns.empty()) request.filters.push_back(std::move(filter));
  }
  return request;
}

}  // namespace kr::app::shell
