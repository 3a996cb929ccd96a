#pragma once
// The proof that a copy of a till's SQLite file is still the file's content.
//
// Hosting copies the file into a trial database and keeps that copy as the
// shop database, but the program goes on working on the file until its next
// start. The copy therefore carries the digest of what it was made from; the
// first start on the shop database reads the file's digest again and keeps
// the copy only when both agree (else the file is moved again).
#include <optional>
#include <string>
#include <string_view>

#include "db/frame/connection.h"
#include "db/frame/sqlite_connection.h"

namespace kr::db::move {

inline constexpr std::string_view kShopMoveProofPrefix = "shop-move-proof-v1:";

// SHA-256, as hexadecimal text, of everything a move carries: every moved
// table's name, columns and rows with their storage classes, in the file's
// order. The caller holds one read transaction around it and the copy when
// both must see the same content.
std::string sqlite_content_digest(SqliteConnection& sqlite);

// The digest a kept copy was made from, or nothing once it was proved.
std::optional<std::string> shop_move_proof_read(Connection& c);
void shop_move_proof_record(Connection& c, std::string_view digest);
void shop_move_proof_clear(Connection& c);

// Holds a read transaction on a SQLite file, so that everything read inside
// sees one state of it even while another program writes to it.
class SqliteReadSnapshot {
 public:
  explicit SqliteReadSnapshot(SqliteConnection& sqlite);
  ~SqliteReadSnapshot();
  SqliteReadSnapshot(const SqliteReadSnapshot&) = delete;
  SqliteReadSnapshot& operator=(const SqliteReadSnapshot&) = delete;

 private:
  SqliteConnection& sqlite_;
};

}  // namespace kr::db::move
