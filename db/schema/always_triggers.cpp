/*
 * Brings one table's triggers to the wanted state by comparing the PostgreSQL catalogue with the
 * list given, and runs only the statements that are needed. A second run on an unchanged database
 * finds each trigger present and enabled ALWAYS, and so sends no DDL.
 */
#include "db/schema/always_triggers.h"

#include <map>
#include <string>

namespace kr::db {

// Compares names and firing modes only, not definitions: a trigger already there under the same
// name is kept even if `create` now says something else. Triggers on the table that are not in the
// list are left alone.
void install_always_triggers(Connection& c, std::string_view table, std::span<const AlwaysTrigger> triggers) {
  // Trigger name to firing mode. std::less<> lets the lookup below take a string_view without
  // building a std::string.
  std::map<std::string, std::string, std::less<>> present;
  // The regclass cast raises an error when the table does not exist, so the table must be created
  // first. tgisinternal leaves out the triggers PostgreSQL makes itself, such as those behind
  // foreign keys.
  c.each("SELECT tgname::text, tgenabled::text FROM pg_trigger WHERE tgrelid = $1::text::regclass AND NOT tgisinternal",
         {std::string(table)}, [&](const Row& r) { present.emplace(r.text(0), r.text(1)); });
  std::string ddl;
  for (const auto& t : triggers) {
    // The name is compared with the catalogue's text, and PostgreSQL folds unquoted names to lower
    // case. A name given here in capitals would not be found, and its CREATE would be sent again.
    const auto it = present.find(std::string_view(t.name));
    // The statement must create the trigger under t.name, because the ALTER that follows refers to
    // it by that name.
    if (it == present.end()) ddl += std::string(t.create) + ";";
    // 'A' is PostgreSQL's code for ALWAYS. CREATE TRIGGER leaves a trigger in the ordinary mode,
    // 'O', so a new one needs this step as well. A missing trigger thus gets CREATE then ALTER,
    // one found as 'O' gets ALTER only, and one found as 'A' gets nothing. The table name is
    // pasted in because DDL takes no bound parameters, so it must be valid SQL as it stands.
    if (it == present.end() || it->second != "A")
      ddl += "ALTER TABLE " + std::string(table) + " ENABLE ALWAYS TRIGGER " + t.name + ";";
  }
  // The statements for all the triggers go out together, each ended by its semicolon. With nothing
  // to change, no ALTER TABLE is issued and no lock is asked for.
  if (!ddl.empty()) c.batch(ddl);
}

}  // namespace kr::db
