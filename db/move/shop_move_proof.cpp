/*
 * Hashes the tables, columns and rows of a SQLite file into one SHA-256 text, and stores such a
 * text in the shop database as the tail of a schema_migrations id. Values pass from the SQLite
 * statement through a buffer into the hash, which is finished once at the end. The read, record
 * and clear functions find the stored row by its prefix alone. The snapshot class keeps one read
 * transaction open around this work.
 */
#include "db/move/shop_move_proof.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>

#include "db/error.h"
#include "db/migrations/migration_registry.h"
#include "db/move/shop_move.h"
#include "db/move/sqlite_stmt.h"
#include "db/util/codes.h"
#include "db/util/ids.h"
#include "db/util/sql_quote.h"

namespace kr::db::move {

namespace {

class Digest {
 public:
  Digest() : ctx_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) fail("SHA-256 digest failed");
  }
  void add(const void* p, std::size_t n) {
    if (n && EVP_DigestUpdate(ctx_.get(), p, n) != 1) fail("SHA-256 digest failed");
  }
  void add_u64(std::uint64_t v) {
    unsigned char b[8];
    // Lowest byte first whatever the machine's own order: 258 gives 2, 1, then six zeros.
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
    add(b, sizeof b);
  }
  // Length first, so that no two sequences of texts give the same bytes.
  void add_text(std::string_view s) {
    add_u64(s.size());
    add(s.data(), s.size());
  }
  // Finishes the context, so it is called once and nothing is added after it.
  std::string hex() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx_.get(), out, &len) != 1) fail("SHA-256 digest failed");
    return hex_text(std::span<const unsigned char>(out, len));
  }

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
};

// Values are buffered and hashed in large pieces: a call per value costs
// more than the hashing itself.
class ValueDigest {
 public:
  void add(const SqliteValue& v) {
    // The class byte keeps integer 1, real 1.0 and text "1" apart.
    buf_.push_back(static_cast<char>(v.cls));
    switch (v.cls) {
      case SqliteValue::Class::Integer: put(static_cast<std::uint64_t>(v.i)); break;
      case SqliteValue::Class::Real: {
        std::uint64_t bits = 0;
        // The raw bits are hashed, so no rounding hides a change, and 0.0 differs from -0.0.
        std::memcpy(&bits, &v.x, sizeof bits);
        put(bits);
        break;
      }
      case SqliteValue::Class::Text:
      case SqliteValue::Class::Blob:
        put(v.bytes.size());
        buf_.append(v.bytes);
        break;
      default: break;
    }
    // Checked after a whole value, so one large blob can take the buffer past 1 MiB. Where the
    // pieces are cut does not alter the digest.
    if (buf_.size() >= (1 << 20)) flush();
  }
  void text(std::string_view s) {
    put(s.size());
    buf_.append(s);
  }
  std::string hex() {
    flush();
    return digest_.hex();
  }

 private:
  void put(std::uint64_t v) {
    char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<char>(v >> (8 * i));
    buf_.append(b, sizeof b);
  }
  void flush() {
    digest_.add(buf_.data(), buf_.size());
    buf_.clear();
  }
  Digest digest_;
  std::string buf_;
};

}  // namespace

std::string sqlite_content_digest(SqliteConnection& sqlite) {
  ValueDigest d;
  for (const auto& table : shop_move_list_tables(sqlite)) {
    const std::string qt = quote_sql_identifier(table);
    d.text(table);
    std::vector<std::string> columns;
    {
      SqliteStmt info(sqlite, "PRAGMA table_info(" + qt + ")");
      while (info.step()) columns.push_back(info.text(1));
    }
    std::string select;
    for (const auto& c : columns) {
      d.text(c);
      select += (select.empty() ? "" : ", ") + quote_sql_identifier(c);
    }
    d.text("");  // the columns end here
    // An empty column list would make the SELECT below invalid SQL.
    if (columns.empty()) continue;
    // Without ORDER BY the rows come as SQLite yields them, and the same rows in another order
    // give another digest.
    SqliteStmt rows(sqlite, "SELECT " + select + " FROM " + qt);
    const int n = static_cast<int>(columns.size());
    while (rows.step()) {
      for (int j = 0; j < n; ++j) d.add(rows.value(j));
    }
    d.text("");  // and the rows
  }
  return d.hex();
}

std::optional<std::string> shop_move_proof_read(Connection& c) {
  const std::string like = std::string(kShopMoveProofPrefix) + "%";
  auto id = c.optional(c.render("SELECT id FROM schema_migrations WHERE id LIKE {p1} ORDER BY id LIMIT 1"), {like},
                       [](const Row& r) { return r.text(0); });
  if (!id) return std::nullopt;
  return id->substr(kShopMoveProofPrefix.size());
}

// Adds a row without removing an earlier one; with two digests stored, the read returns the lower
// in id order.
void shop_move_proof_record(Connection& c, std::string_view digest) {
  record_migration(c, std::string(kShopMoveProofPrefix) + std::string(digest), now_timestamp_text());
}

void shop_move_proof_clear(Connection& c) {
  c.execute(c.render("DELETE FROM schema_migrations WHERE id LIKE {p1}"), {std::string(kShopMoveProofPrefix) + "%"});
}

SqliteReadSnapshot::SqliteReadSnapshot(SqliteConnection& sqlite) : sqlite_(sqlite) {
  // A deferred transaction takes no write lock: its first read fixes what
  // every later read of it sees.
  sqlite_.batch("BEGIN DEFERRED");
  // The destructor does not run when a constructor throws, so the transaction is ended here.
  try {
    SqliteStmt first(sqlite_, "SELECT COUNT(*) FROM sqlite_master");
    first.step();
  } catch (...) {
    try {
      sqlite_.batch("ROLLBACK");
    } catch (const Error&) {
    }
    throw;
  }
}

// Nothing was written, so a rollback loses nothing; an error leaving a destructor would end the
// program.
SqliteReadSnapshot::~SqliteReadSnapshot() {
  try {
    sqlite_.batch("ROLLBACK");
  } catch (const Error&) {
  }
}

}  // namespace kr::db::move
