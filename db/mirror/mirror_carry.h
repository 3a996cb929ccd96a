#pragma once
// What belongs to this device rather than to the shop, and so survives a
// switch of the working database between the phone's own data and the
// shop's: the signing secret and the phone's two front-end settings, its
// held carts and print queue, and the active work sessions (with, on a
// rebuild, this PC's register and its open shifts).
#include <optional>
#include <string>
#include <vector>

#include "db/frame/connection.h"
#include "db/frame/value.h"

namespace kr::db {

struct CarriedSetting {
  std::string key;
  std::string value_json;
  std::string updated_at;
};

struct CarriedTable {
  std::string table_name;
  std::vector<std::string> column_names;
  std::vector<std::vector<Value>> row_values;
};

struct MirrorCarry {
  std::vector<CarriedSetting> carried_settings;
  std::vector<CarriedTable> whole_tables;  // replace the target's rows
  std::vector<CarriedTable> kept_rows;     // added where the target lacks them
};

// Reads the carried data (nothing is written). With a machine id, this PC's
// register and its open shifts are kept too.
MirrorCarry mirror_carry_collect(Connection& c, const std::optional<std::string>& machine_id);

// Writes the carried data into `c`: settings upserted, whole tables emptied
// and refilled, kept rows inserted unless a row of the same key is there.
// Only the columns both sides have are written.
void mirror_carry_restore(Connection& c, const MirrorCarry& carry);

// The schema brought up to date, the main register seeded and duplicate
// sessions repaired: what every copied-in database goes through.
void mirror_prepare_schema(Connection& c);

}  // namespace kr::db
