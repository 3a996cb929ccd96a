#pragma once
// Staff linked to a phone that follows a shop: who may sign in on the phone
// while no PC can be reached. The file "linked-staff.json" of the phone data
// folder keeps each person's user id and an Argon2 hash of their code, never
// the code. Codes reach these functions already trimmed.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kr::db {

struct KnownPerson {
  std::string user_id;
  std::string check;  // PHC string of the code's hash
};

// The linked persons in the order they were linked; a missing or unreadable
// file is an empty list.
std::vector<KnownPerson> linked_staff_read(const std::filesystem::path& folder);
// Replaces the file whole: written to "linked-staff.json.part" (0600), then
// renamed over it.
void linked_staff_write(const std::filesystem::path& folder, const std::vector<KnownPerson>& people);

// The first person, in file order, whom the code opens.
std::optional<std::string> linked_person_for_code(const std::filesystem::path& folder, std::string_view code);
// Links the person to the code: their old entry and any entry the code
// opens are dropped, the new one goes at the end.
void linked_staff_remember(const std::filesystem::path& folder, std::string_view user_id, std::string_view code);
// Drops every entry the code opens; writes nothing when none does.
void linked_staff_forget_code(const std::filesystem::path& folder, std::string_view code);
// Drops the entries of these people; writes nothing when none has one.
void linked_staff_forget_people(const std::filesystem::path& folder, const std::vector<std::string>& user_ids);

}  // namespace kr::db
