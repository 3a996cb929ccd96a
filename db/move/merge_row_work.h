#pragma once
// What the shop's insert triggers do for a merge's rows, done once per table
// instead of once per row: the change journal's entries, the foreign-key
// checks, the barcode index and the catalogue-link notes of new products, and
// each table's change notification. Such a table's rows go in with the
// triggers off (session_replication_role = replica), which is most of the
// merge's cost otherwise.
//
// So are the guards of closed days and final periods, for rows that are all
// new (those copied straight into the table): the check is made over the set
// once they are in, and when it refuses them they are undone and go in again
// with the triggers on, which refuse them as they refuse any write.
//
// A table with a trigger of another kind on insert keeps its triggers: its
// rows go in with them on, as any write's do. A trigger enabled always
// fires with the others off too, and asks nothing of the merge.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/frame/pg_connection.h"

namespace kr::db::move {

class MergeRowWork {
 public:
  // The triggers, keys and foreign keys of `tables`, read from the catalogue.
  static MergeRowWork read(PgConnection& pg, const std::vector<std::string>& tables);

  // Turns the triggers off for the transaction; false, changing nothing, when
  // this role may not (every table then keeps its triggers).
  bool start(PgConnection& pg);

  // Inserts the rows of `staging` into `table` (first record wins) with its
  // triggers' work; the rows inserted. A row naming a row that is not there
  // fails as its constraint would.
  std::uint64_t insert(PgConnection& pg, const std::string& table, const std::string& columns,
                       const std::string& staging);

  // For rows sent straight into the table by COPY. The columns of the new
  // rows the work reads, in order: nothing when the file lacks one of them
  // (the table's default, which only the table knows, would stand there), an
  // empty list when it reads none. A copy of those columns of the rows goes
  // into the table rows_table() makes; the steps around the COPY and after it.
  std::optional<std::vector<std::string>> direct_columns(const std::string& table,
                                                         const std::vector<std::string>& file_columns) const;
  std::string rows_table(PgConnection& pg, const std::string& table);
  void direct_begin(PgConnection& pg, const std::string& table);
  void direct_end(PgConnection& pg, const std::string& table);
  // Throws, as the guards would, when the rows copied straight in meet a
  // closed day or a final period; the caller undoes them.
  void direct_check(PgConnection& pg, const std::string& table, const std::string& rows);
  void direct_rows(PgConnection& pg, const std::string& table, const std::string& rows);

  // Writes the journal entries under the journal's write key, which is then
  // held to the commit as the triggers hold it, and turns the triggers on.
  void finish(PgConnection& pg);

  bool keeps_triggers(const std::string& table) const { return !started_ || kept_.contains(table); }

 private:
  struct ForeignKey {
    std::string name, parent;
    std::vector<std::pair<std::string, std::string>> columns;  // own column, parent column
  };
  bool needs_rows(const std::string& table) const;
  // Takes a guard trigger of `table` whose check is made here; false for
  // any other trigger.
  bool guard(const std::string& table, const std::string& trigger);
  bool guarded(const std::string& table) const {
    return day_guards_.contains(table) || period_guards_.contains(table);
  }
  std::string needed_list(const std::string& table) const;
  // The new rows' columns kept for the journal until finish(), or dropped.
  void rows_done(PgConnection& pg, const std::string& table, const std::string& rows);
  static std::string missing_parent_sql(const ForeignKey& key, const std::string& table, const std::string& source,
                                        bool same_statement);
  static std::string foreign_key_text(const std::string& table, const std::string& key);
  void notify_side_tables(PgConnection& pg, const std::string& table);

  std::map<std::string, std::string> journal_keys_;  // table -> the journal's row key over "n."
  std::map<std::string, std::vector<ForeignKey>> foreign_keys_;
  std::map<std::string, std::set<std::string>> needed_;  // columns the work reads, by table
  std::map<std::string, std::string> day_guards_;     // table -> its posting day over "n."
  std::map<std::string, std::string> period_guards_;  // table -> its day for the final periods over "n."
  std::set<std::string> kept_;      // tables whose rows go in with their triggers
  std::set<std::string> notified_;  // tables whose writes are announced on the change channel
  bool product_codes_ = false;      // new products enter the barcode index
  bool product_links_ = false;      // and are noted for the catalogue-link check
  bool started_ = false;
  int rows_made_ = 0;
  std::vector<std::pair<std::string, std::string>> journal_rows_;  // table, its new rows' table, in order
};

}  // namespace kr::db::move
