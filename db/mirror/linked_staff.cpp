/*
 * Keeps a small JSON list of user ids and code hashes in one file, and answers which person a
 * typed code belongs to. Each change reads the whole list, edits it in memory and writes it back
 * whole through linked_staff_write. A code cannot be looked up by its hash, because Argon2 salts
 * each one, so the functions given a code verify it against the entries one after another.
 */
#include "db/mirror/linked_staff.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "db/auth/passkey_hash.h"
#include "db/config/atomic_file.h"
#include "db/error.h"
#include "db/mirror/mirror_files.h"

namespace kr::db {

namespace {

namespace fs = std::filesystem;


// Only a database Error counts as no match; other exceptions pass through to the caller.
bool opens(std::string_view code, const KnownPerson& p) {
  try {
    return auth::code_matches_hash(code, p.check);
  } catch (const Error&) {
    return false;  // an unreadable hash opens nothing
  }
}

// Keys given twice make the file unreadable, as a value of the wrong kind
// does.
std::optional<std::vector<KnownPerson>> parse(const std::string& text) {
  bool duplicate = false;
  std::vector<std::vector<std::string>> keys;
  // Keeps one list of names per open object, so a name is compared only with its siblings:
  // {"a":1,"a":2} is refused, {"a":{"a":1}} is not. Without this the parser would silently let one
  // of the two values win.
  auto cb = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    if (event == E::object_start) keys.emplace_back();
    if (event == E::object_end && !keys.empty()) keys.pop_back();
    if (event == E::key && !keys.empty()) {
      const std::string k = parsed.get<std::string>();
      for (const auto& s : keys.back()) duplicate = duplicate || s == k;
      keys.back().push_back(k);
    }
    (void)depth;
    return true;
  };
  nlohmann::json v = nlohmann::json::parse(text, cb, /*allow_exceptions=*/false);
  if (v.is_discarded() || duplicate || !v.is_object()) return std::nullopt;
  auto people = v.find("people");
  if (people == v.end() || !people->is_array()) return std::nullopt;
  std::vector<KnownPerson> out;
  for (const auto& p : *people) {
    if (!p.is_object()) return std::nullopt;
    auto id = p.find("userId");
    auto check = p.find("check");
    // One bad entry refuses the whole list rather than being skipped; further members of an entry
    // are ignored.
    if (id == p.end() || check == p.end() || !id->is_string() || !check->is_string()) return std::nullopt;
    out.push_back(KnownPerson{id->get<std::string>(), check->get<std::string>()});
  }
  return out;
}

}  // namespace

std::vector<KnownPerson> linked_staff_read(const fs::path& folder) {
  std::ifstream in(folder / kLinkedStaffName, std::ios::binary);
  if (!in) return {};
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return {};
  return parse(text).value_or(std::vector<KnownPerson>{});
}

void linked_staff_write(const fs::path& folder, const std::vector<KnownPerson>& people) {
  // Written by hand for the key order: people; userId, check.
  std::string text = "{\"people\":[";
  for (std::size_t i = 0; i < people.size(); ++i) {
    if (i) text += ",";
    // dump() adds the quotes and escapes, so an id holding a quote or backslash still gives valid
    // JSON.
    text += "{\"userId\":" + nlohmann::json(people[i].user_id).dump() +
            ",\"check\":" + nlohmann::json(people[i].check).dump() + "}";
  }
  text += "]}";
  write_file_atomically(folder / kLinkedStaffName, text, 0600);
}

std::optional<std::string> linked_person_for_code(const fs::path& folder, std::string_view code) {
  for (const KnownPerson& p : linked_staff_read(folder)) {
    if (opens(code, p)) return p.user_id;
  }
  return std::nullopt;
}

void linked_staff_remember(const fs::path& folder, std::string_view user_id, std::string_view code) {
  std::vector<KnownPerson> kept;
  for (KnownPerson& p : linked_staff_read(folder)) {
    // Keeps a person to one entry and a code to one person. With A on code 1 and B on code 2,
    // linking A to code 2 drops A by id and B by code, leaving A on code 2 alone. The id is
    // compared first, which spares a slow hash check.
    if (p.user_id == user_id || opens(code, p)) continue;
    kept.push_back(std::move(p));
  }
  kept.push_back(KnownPerson{std::string(user_id), auth::hash_passkey(code)});
  linked_staff_write(folder, kept);
}

void linked_staff_forget_code(const fs::path& folder, std::string_view code) {
  std::vector<KnownPerson> people = linked_staff_read(folder);
  const auto before = people.size();
  std::erase_if(people, [&](const KnownPerson& p) { return opens(code, p); });
  if (people.size() != before) linked_staff_write(folder, people);
}

void linked_staff_forget_people(const fs::path& folder, const std::vector<std::string>& user_ids) {
  // With nobody to forget, the file is not even read.
  if (user_ids.empty()) return;
  std::vector<KnownPerson> people = linked_staff_read(folder);
  const auto before = people.size();
  std::erase_if(people, [&](const KnownPerson& p) {
    return std::find(user_ids.begin(), user_ids.end(), p.user_id) != user_ids.end();
  });
  if (people.size() != before) linked_staff_write(folder, people);
}

}  // namespace kr::db
