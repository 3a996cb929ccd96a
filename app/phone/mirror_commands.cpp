#include "app/phone/mirror_commands.h"

#include <filesystem>

#include "app/live/emit_live_domains.h"
#include "app/phone/phone_mode.h"
#include "app/startup/data_folder.h"
#include "app/tills/window_bindings.h"
#include "db/json/found.h"
#include "db/live/live_domains.h"
#include "db/mirror/mirror_apply.h"
#include "db/mirror/mirror_base64.h"
#include "db/mirror/mirror_switch.h"
#include "db/registers/binding_state.h"
#include "db/sync/change_journal.h"

namespace kr::app {
namespace {

namespace fs = std::filesystem;

void require_phone() {
  if (!phone::phone_mode_enabled()) fail("phone:unavailable");
}

// The folder of pos.sqlite, which holds the mirror's files.
fs::path phone_data_paths() {
  const fs::path file = app_path_resolver() / "pos.sqlite";
  if (!file.has_parent_path()) fail("No data folder");
  return file.parent_path();
}

std::string write_count(const std::int64_t& n) { return std::to_string(n); }
inline constexpr Reply<std::int64_t> reply_count{"reply_count", &write_count};

// One change record as the change feed writes it: rev, table, key, row.
db::RowChange read_row_change(const nlohmann::json& v) {
  if (!v.is_object()) fail(json::type_message(v, "struct RowChange"));
  db::RowChange ch;
  auto member = [&](const char* name) -> const nlohmann::json* {
    auto it = v.find(name);
    return it == v.end() ? nullptr : &*it;
  };
  const auto* rev = member("rev");
  if (!rev) fail("missing field `rev`");
  if (!rev->is_number_integer()) fail(json::type_message(*rev, "i64"));
  if (rev->is_number_unsigned() && rev->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    fail(json::value_message(*rev, "i64"));
  }
  ch.rev = rev->get<std::int64_t>();
  const auto* table = member("table");
  if (!table) fail("missing field `table`");
  if (!table->is_string()) fail(json::type_message(*table, "a string"));
  ch.table = table->get<std::string>();
  const auto* key = member("key");
  if (!key) fail("missing field `key`");
  if (!key->is_array()) fail(json::type_message(*key, "a sequence"));
  ch.key = *key;
  if (const auto* row = member("row"); row && !row->is_null()) {
    if (!row->is_object()) fail(json::type_message(*row, "a map"));
    ch.row = *row;
  }
  return ch;
}

std::vector<db::RowChange> read_changes(const nlohmann::json& v) {
  if (!v.is_array()) fail(json::type_message(v, "a sequence"));
  std::vector<db::RowChange> out;
  out.reserve(v.size());
  for (const auto& item : v) out.push_back(read_row_change(item));
  return out;
}

// What the shop's rows bring into the working database is written with its
// triggers set aside, so its own change journal, which the windows follow,
// never sees it: the open screens (the sell screen's tariffs and offers, the
// settings) are told here. A whole database switched in is every domain.
void announce_switch(App& app) { emit_live_domains(app.events(), db::all_named_live_domains()); }
void announce_tables(App& app, const std::vector<db::RowChange>& changes) {
  std::vector<std::string> tables;
  for (const db::RowChange& ch : changes)
    if (db::is_journaled_table(ch.table)) tables.push_back(ch.table);
  if (!tables.empty()) emit_live_domains(app.events(), db::live_domains_of_tables(tables));
}

// A read only: a PC, which never follows a shop, answers false.
bool mirror_state() { return db::mirror_exists(phone_data_paths()); }

void mirror_chunk(std::uint32_t part, const std::string& data) {
  require_phone();
  // Text that is no base64 is refused before the folder is even resolved.
  if (!db::base64_decode_standard(data)) fail("mirror:not-a-shop");
  db::mirror_chunk(phone_data_paths(), part, data);
}

void mirror_install(App& app, db::DbState& db, const std::optional<bool>& another_shop) {
  require_phone();
  const fs::path folder = phone_data_paths();
  db::mirror_install_download(db, folder, another_shop.value_or(false));
  db::linked_staff_clear(folder);
  tills::register_binding_reload(app);
  announce_switch(app);
}

void mirror_rebuild(App& app, db::DbState& db) {
  require_phone();
  std::optional<std::string> machine;
  if (auto state = app.try_state<registers::RegisterBindingState>()) machine = state->copy().machine_id;
  db::mirror_rebuild(db, phone_data_paths(), machine);
  tills::register_binding_reload(app);
  announce_switch(app);
}

void mirror_leave(App& app, db::DbState& db) {
  require_phone();
  const fs::path folder = phone_data_paths();
  db::mirror_leave(db, folder);
  db::linked_staff_clear(folder);
  tills::register_binding_reload(app);
  announce_switch(app);
}

std::int64_t mirror_apply(App& app, db::DbState& db, const std::vector<db::RowChange>& changes, bool live) {
  require_phone();
  const std::int64_t n = db::mirror_apply(db, phone_data_paths(), changes, live);
  if (live) announce_tables(app, changes);
  return n;
}

}  // namespace

void add_mirror_commands(CommandTable& t) {
  t.add("phone_mirror_state", "phone-sync", Mode::Sync, reply_bool, &mirror_state);
  t.add("phone_mirror_chunk", "phone-sync", Mode::Async, reply_unit, &mirror_chunk, arg::U32{"part"},
        arg::Text{"data"});
  t.add("phone_mirror_install", "phone-sync", Mode::Async, reply_unit, &mirror_install, arg::app, arg::db,
        arg::OptBool{"anotherShop"});
  t.add("phone_mirror_rebuild", "phone-sync", Mode::Async, reply_unit, &mirror_rebuild, arg::app, arg::db);
  t.add("phone_mirror_leave", "phone-sync", Mode::Async, reply_unit, &mirror_leave, arg::app, arg::db);
  t.add("phone_mirror_apply", "phone-sync", Mode::Async, reply_count, &mirror_apply, arg::app, arg::db,
        arg::Record{"changes", &read_changes}, arg::Bool{"live"});
}

}  // namespace kr::app
