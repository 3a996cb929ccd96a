#include "db/move/paired_phones.h"

#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "db/backup/sqlite_copy.h"
#include "db/frame/connection.h"
#include "db/move/sqlite_merge.h"
#include "db/open/schema_queries.h"

namespace kr::db::move {

namespace {

struct Device {
  std::string id, name, token_digest, user_id, user_name, linked_at;
  std::optional<std::string> last_seen_at, removed_at, removed_by, register_id;
};

struct Person {
  std::string device_id, user_id, signed_in_at;
};

struct Register {
  std::string id, name;
  std::optional<std::string> machine_id;
};

struct Account {
  std::string id, name, passkey_hash;
};

// Whether the shop's account of that id is the file's own (a copy of it, as
// the shop's move or merge leaves it): a PC that joined another PC's shop
// keeps its own accounts apart, and the same id there ("manager-1" on every
// installation) is another person, whose rights a phone paired on this PC
// never proved.
bool same_account(Connection& c, const std::vector<Account>& file_accounts, const std::string& id) {
  for (const Account& a : file_accounts) {
    if (a.id != id) continue;
    return c.exists("SELECT 1 FROM users WHERE id = $1 AND name = $2 AND passkey_hash = $3",
                    {a.id, a.name, a.passkey_hash});
  }
  return false;
}

bool has_column(Connection& c, std::string_view table, std::string_view column) {
  bool found = false;
  c.each("SELECT name FROM pragma_table_info(?1)", {std::string(table)},
         [&](const Row& r) { found = found || r.text(0) == column; });
  return found;
}

}  // namespace

CarriedPhones carry_paired_phones(DbState& shop, const std::filesystem::path& file, bool merge_to_come) {
  CarriedPhones out;
  if (!std::holds_alternative<PostgresTarget>(shop.config().target)) return out;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return out;

  std::vector<Device> devices;
  std::vector<Person> people;
  std::vector<Register> registers;
  std::vector<Account> accounts;
  {
    auto lite = backup::open_sqlite_read_only(file);
    if (!table_exists_sqlite(*lite, "phone_devices")) return out;
    // A file from before phones had registers of their own names none.
    const std::string register_column = has_column(*lite, "phone_devices", "register_id") ? "register_id" : "NULL";
    devices = lite->list("SELECT id, name, token_digest, user_id, user_name, linked_at, last_seen_at, removed_at, "
                         "removed_by, " +
                             register_column + " FROM phone_devices ORDER BY linked_at, id",
                         {}, [](const Row& r) {
                           return Device{r.text(0),     r.text(1),     r.text(2),     r.text(3),     r.text(4),
                                         r.text(5),     r.opt_text(6), r.opt_text(7), r.opt_text(8), r.opt_text(9)};
                         });
    if (devices.empty()) return out;
    if (table_exists_sqlite(*lite, "phone_device_people")) {
      people = lite->list("SELECT device_id, user_id, signed_in_at FROM phone_device_people", {},
                          [](const Row& r) { return Person{r.text(0), r.text(1), r.text(2)}; });
    }
    if (table_exists_sqlite(*lite, "users")) {
      accounts = lite->list("SELECT id, name, passkey_hash FROM users", {},
                            [](const Row& r) { return Account{r.text(0), r.text(1), r.text(2)}; });
    }
    if (register_column != "NULL" && table_exists_sqlite(*lite, "registers")) {
      registers = lite->list(
          "SELECT id, name, machine_id FROM registers WHERE id IN (SELECT register_id FROM phone_devices) ORDER BY id",
          {}, [](const Row& r) { return Register{r.text(0), r.text(1), r.opt_text(2)}; });
    }
    if (merge_to_come) {
      std::set<std::string> waiting;
      std::erase_if(registers, [&](const Register& r) {
        if (r.machine_id || !register_in_use(*lite, r.id)) return false;
        waiting.insert(r.id);
        return true;
      });
      std::erase_if(devices, [&](const Device& d) { return d.register_id && waiting.contains(*d.register_id); });
      if (devices.empty()) return out;
    }
  }

  shop.transact([&](Connection& c) {
    std::set<std::string> added_devices;
    for (const Register& r : registers) {
      out.registers += static_cast<std::size_t>(
          c.execute("INSERT INTO registers (id, name, machine_id) VALUES ($1, $2, $3) ON CONFLICT DO NOTHING",
                    {r.id, r.name, r.machine_id}));
    }
    for (Device& d : devices) {
      // Paired by someone the shop does not know as such: the phone keeps
      // its link and sends what waits, with no one's rights until a person
      // signs in on it against the shop's accounts.
      if (!same_account(c, accounts, d.user_id)) {
        d.user_id.clear();
        d.user_name.clear();
      }
      if (d.register_id) {
        const bool held = c.exists("SELECT 1 FROM registers WHERE id = $1", {*d.register_id});
        if (!held) {
          std::optional<std::string> machine;
          for (const Register& r : registers) {
            if (r.id == *d.register_id) machine = r.machine_id;
          }
          d.register_id =
              machine ? c.optional("SELECT id FROM registers WHERE machine_id = $1", {*machine},
                                   [](const Row& row) { return row.text(0); })
                      : std::nullopt;
        }
      }
      const auto added =
          c.execute("INSERT INTO phone_devices (id, name, token_digest, user_id, user_name, linked_at, last_seen_at, "
                    "removed_at, removed_by, register_id) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) "
                    "ON CONFLICT DO NOTHING",
                    {d.id, d.name, d.token_digest, d.user_id, d.user_name, d.linked_at, d.last_seen_at, d.removed_at,
                     d.removed_by, d.register_id});
      if (added > 0) added_devices.insert(d.id);
      out.devices += static_cast<std::size_t>(added);
    }
    for (const Person& p : people) {
      // A phone the shop knew already keeps the sign-ins the shop holds: one
      // it ended (a badge withdrawn, a role changed) stays ended, though the
      // file, which nothing writes any more, still holds it.
      if (!added_devices.contains(p.device_id)) continue;
      if (!same_account(c, accounts, p.user_id)) continue;
      out.people += static_cast<std::size_t>(
          c.execute("INSERT INTO phone_device_people (device_id, user_id, signed_in_at) VALUES ($1, $2, $3) "
                    "ON CONFLICT DO NOTHING",
                    {p.device_id, p.user_id, p.signed_in_at}));
    }
  });
  return out;
}

}  // namespace kr::db::move
