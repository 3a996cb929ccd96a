#pragma once
// What belongs to this device rather than to the shop, and so survives a
// switch of the working database between the phone's own data and the
// shop's: the signing secret and the phone's two front-end settings, its
// held carts and print queue, and the active work sessions (with, on a
// rebuild, this PC's register and its open shifts). A phone that goes on
// following a shop (a rebuild, a new copy after the shop moved) also keeps
// the quotes and customer orders it saved itself, which the shop never
// receives.
#include <optional>
#include <string>
#include <unordered_map>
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
  // Written where the target lacks them or holds an older state of them.
  std::vector<CarriedTable> own_rows;
};

// Reads the carried data (nothing is written). With a machine id, this PC's
// register and its open shifts are kept too.
MirrorCarry mirror_carry_collect(Connection& c, const std::optional<std::string>& machine_id);

// When each quote or order of a copy of the shop was last changed, by id
// (empty when the copy has none).
using DocumentStamps = std::unordered_map<std::string, std::string>;
DocumentStamps mirror_document_stamps(Connection& shop_copy);

// Adds to `carry` the quotes and orders of the working database `c` that the
// shop's copy lacks (saved on the phone) or holds in an older state (moved
// on the phone since), with their states as they are.
void mirror_carry_own_documents(Connection& c, const DocumentStamps& shop, MirrorCarry& carry);

// Writes the carried data into `c`: settings upserted, whole tables emptied
// and refilled, kept rows inserted unless a row of the same key is there,
// own rows inserted or written over an older state of the same row. Only
// the columns both sides have are written.
void mirror_carry_restore(Connection& c, const MirrorCarry& carry);

// The schema brought up to date, the main register seeded and duplicate
// sessions repaired: what every copied-in database goes through.
void mirror_prepare_schema(Connection& c);

}  // namespace kr::db
