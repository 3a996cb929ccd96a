/*
 * Stores print requests and moves them through their states, with the row's status column as the
 * only guard between tills. An insert writes the row already claimed, a claim takes a waiting or
 * failed row, and a finish closes whichever of the two came before it. Claim and finish put the
 * expected status in the WHERE clause, so a row that has moved on matches nothing and the call
 * fails. SQLite counts the changed rows and reads the job back in the same transaction, where
 * PostgreSQL gets it from RETURNING.
 */
#include "db/print/print_queue.h"

#include <array>
#include <span>

#include "db/error.h"
#include "db/util/ids.h"
#include "db/util/sha256.h"
#include "db/util/utf8.h"

namespace kr::print {

namespace {

constexpr std::array<std::string_view, 5> kKinds = {"receipt", "label", "return", "repair", "test"};

// Every read of a job for a caller: the record's twelve columns in order.
#define KR_PRINT_JOB_COLUMNS \
  "id,request_key,kind,document_id,printer_destination,status,attempt_count,last_error,created_at,updated_at,sent_at,created_by"

// Reads by position, so the indexes and KR_PRINT_JOB_COLUMNS must change together. A claim appends
// its two extra columns after these, at 12 and 13.
PrintJob read_job(const db::Row& r) {
  PrintJob j;
  j.id = r.text(0);
  j.requestKey = r.text(1);
  j.kind = r.text(2);
  j.documentId = r.text(3);
  j.printerDestination = r.text(4);
  j.status = r.text(5);
  j.attemptCount = r.i64(6);
  j.lastError = r.opt_text(7);
  j.createdAt = r.text(8);
  j.updatedAt = r.text(9);
  j.sentAt = r.opt_text(10);
  j.createdBy = r.text(11);
  return j;
}

// A job whose send never came to a finish may have printed: callers see it
// as uncertain, while the row keeps what it holds.
PrintJob read_back(PrintJob j) {
  if (j.status == "sending") j.status = "uncertain";
  return j;
}

bool blank(std::string_view s) { return trim_unicode_white_space(s).empty(); }

std::string digest_of(const std::vector<std::uint8_t>& bytes) {
  return sha256_digest(std::span<const unsigned char>(bytes.data(), bytes.size()));
}

// An absent text is written as null, so its key stays in the object.
nlohmann::ordered_json opt(const std::optional<std::string>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json print_job_json(const PrintJob& j) {
  nlohmann::ordered_json o;
  o["id"] = j.id;
  o["requestKey"] = j.requestKey;
  o["kind"] = j.kind;
  o["documentId"] = j.documentId;
  o["printerDestination"] = j.printerDestination;
  o["status"] = j.status;
  o["attemptCount"] = j.attemptCount;
  o["lastError"] = opt(j.lastError);
  o["createdAt"] = j.createdAt;
  o["updatedAt"] = j.updatedAt;
  o["sentAt"] = opt(j.sentAt);
  o["createdBy"] = j.createdBy;
  return o;
}

nlohmann::ordered_json print_jobs_json(const std::vector<PrintJob>& jobs) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& j : jobs) out.push_back(print_job_json(j));
  return out;
}

InsertedJob print_job_insert(db::DbState& db, const std::string& request_key, const std::string& kind,
                             const std::string& document_id, const std::string& destination,
                             const std::vector<std::uint8_t>& payload, const std::string& user_id) {
  // Blankness is judged on trimmed text, but the values are stored and later compared untrimmed: a
  // destination resent with an extra space counts as a different one. The key's limit is in bytes,
  // so accented letters use it up faster.
  if (request_key.size() > kMaxRequestKeyBytes || blank(request_key) || blank(document_id) || blank(destination)) {
    fail(std::string(kBadIdentity));
  }
  bool known_kind = false;
  for (auto k : kKinds) known_kind = known_kind || k == kind;
  if (!known_kind) fail(std::string(kBadKind));
  // Both ends are checked: 1048576 bytes pass, 1048577 are refused.
  if (payload.empty() || payload.size() > kMaxPayloadBytes) fail(std::string(kBadPayload));

  const std::string id = new_id("print");
  const std::string now = now_timestamp_text();
  const std::string digest = digest_of(payload);
  db::Blob blob{std::vector<unsigned char>(payload.begin(), payload.end())};

  // One transaction: a failure anywhere leaves no row that a second
  // submission would take for a job already under way.
  return db.transact([&](db::Connection& c) {
    // Tells a new row from a key already taken. SQLite reports it by the count of inserted rows,
    // PostgreSQL by whether RETURNING gives a row, since DO NOTHING returns none.
    bool inserted = false;
    if (c.is_sqlite()) {
      inserted = c.execute("INSERT OR IGNORE INTO print_jobs(id,request_key,kind,document_id,printer_destination,"
                           "payload_sha256,payload,created_at,updated_at,created_by,status,attempt_count) "
                           "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?8,?9,'sending',1)",
                           {id, request_key, kind, document_id, destination, digest, std::move(blob), now, user_id}) ==
                 1;
    } else {
      inserted = c.exists("INSERT INTO print_jobs(id,request_key,kind,document_id,printer_destination,"
                          "payload_sha256,payload,created_at,updated_at,created_by,status,attempt_count) "
                          "VALUES($1,$2,$3,$4,$5,$6,$7,$8,$8,$9,'sending',1) "
                          "ON CONFLICT(request_key) DO NOTHING RETURNING id",
                          {id, request_key, kind, document_id, destination, digest, std::move(blob), now, user_id});
    }
    // Looked up by request key and not by the new id: when the key was taken, the row carries the
    // id of the first submission and the one made above is dropped.
    PrintJob job = c.one(c.pick("SELECT " KR_PRINT_JOB_COLUMNS " FROM print_jobs WHERE request_key=?1",
                                "SELECT " KR_PRINT_JOB_COLUMNS " FROM print_jobs WHERE request_key=$1"),
                         {request_key}, read_job);
    // Returned without read_back, since this caller is about to send the bytes and must see
    // "sending", not "uncertain".
    if (inserted) return InsertedJob{std::move(job), true};
    const std::string stored = c.one(c.pick("SELECT payload_sha256 FROM print_jobs WHERE request_key=?1",
                                            "SELECT payload_sha256 FROM print_jobs WHERE request_key=$1"),
                                     {request_key}, [](const db::Row& r) { return r.text(0); });
    // The user is not compared, so the same request from another user gets the existing job. The
    // bytes are compared through their digest, which spares reading the stored payload.
    if (job.documentId != document_id || job.kind != kind || job.printerDestination != destination ||
        stored != digest) {
      fail(std::string(kKeyReused));
    }
    // Example: a till stores a job and stops before the finish. The same request sent again gets
    // created false and status "uncertain", while the row still says "sending" and can still be
    // finished.
    return InsertedJob{read_back(std::move(job)), false};
  });
}

ClaimedJob print_job_claim(db::DbState& db, const std::string& job_id, bool allow_failed) {
  const std::string now = now_timestamp_text();
  auto read_claimed = [](const db::Row& r) {
    ClaimedJob out{read_job(r), {}};
    const db::Blob b = r.blob(12);
    out.payload.assign(b.bytes.begin(), b.bytes.end());
    return std::make_pair(std::move(out), r.text(13));
  };
  // The digest is compared only after this transaction has committed. A throw inside it would roll
  // the claim back and leave a corrupt job open to be claimed again.
  auto [claimed, digest] = db.transact([&](db::Connection& c) {
    if (c.is_sqlite()) {
      // Taking a failed job again raises attempt_count, say from 1 to 2, and clears the old error.
      // The flag is bound as 1 or 0 because SQLite has no boolean type and the statement compares
      // it with 1.
      const auto changed = c.execute(
          "UPDATE print_jobs SET status='sending',attempt_count=attempt_count+1,updated_at=?1,last_error=NULL "
          "WHERE id=?2 AND (status='queued' OR (?3=1 AND status='failed'))",
          {now, job_id, std::int64_t{allow_failed ? 1 : 0}});
      // An unknown id, a job in any other state and a failed one without allow_failed all end here
      // with the same message.
      if (changed != 1) fail(std::string(kNotClaimable));
      return c.one("SELECT " KR_PRINT_JOB_COLUMNS ",payload,payload_sha256 FROM print_jobs WHERE id=?1", {job_id},
                   read_claimed);
    }
    auto row = c.optional(
        "UPDATE print_jobs SET status='sending',attempt_count=attempt_count+1,updated_at=$1,last_error=NULL "
        "WHERE id=$2 AND (status='queued' OR ($3 AND status='failed')) RETURNING " KR_PRINT_JOB_COLUMNS
        ",payload,payload_sha256",
        {now, job_id, allow_failed}, read_claimed);
    if (!row) fail(std::string(kNotClaimable));
    return std::move(*row);
  });
  // The claim stays: a job whose bytes changed under it is never sent, and
  // from now on it reads as uncertain.
  if (digest_of(claimed.payload) != digest) {
    fail(std::string(db.dialect() == db::Dialect::Sqlite ? kCorruptSqlite : kCorruptPostgres));
  }
  // A structured binding is not moved implicitly on return; without std::move the payload would be
  // copied.
  return std::move(claimed);
}

// Only a row in "sending" can be finished, so a second finish of the same attempt fails with
// kNoAttempt and the first outcome stands. The test is on the stored status: a job that the list
// shows as uncertain because it was never finished still accepts one. An empty `error` clears
// last_error, and sent_at changes only when the status is "sent".
PrintJob print_job_finish(db::DbState& db, const std::string& job_id, std::string_view status,
                          const std::optional<std::string>& error) {
  if (status != "sent" && status != "failed" && status != "uncertain") fail(std::string(kBadStatus));
  const std::string now = now_timestamp_text();
  const std::string st(status);
  return db.transact([&](db::Connection& c) {
    if (c.is_sqlite()) {
      const auto changed =
          c.execute("UPDATE print_jobs SET status=?1,last_error=?2,updated_at=?3,"
                    "sent_at=CASE WHEN ?1='sent' THEN ?3 ELSE sent_at END WHERE id=?4 AND status='sending'",
                    {st, error, now, job_id});
      if (changed != 1) fail(std::string(kNoAttempt));
      return c.one("SELECT " KR_PRINT_JOB_COLUMNS " FROM print_jobs WHERE id=?1", {job_id}, read_job);
    }
    auto job = c.optional("UPDATE print_jobs SET status=$1,last_error=$2,updated_at=$3,"
                          "sent_at=CASE WHEN $1='sent' THEN $3 ELSE sent_at END WHERE id=$4 AND status='sending' "
                          "RETURNING " KR_PRINT_JOB_COLUMNS,
                          {st, error, now, job_id}, read_job);
    if (!job) fail(std::string(kNoAttempt));
    return std::move(*job);
  });
}

std::vector<PrintJob> print_job_list(db::DbState& db) {
  return db.run([](db::Connection& c) {
    // The id breaks ties between jobs created at the same time, which keeps the order stable.
    // Because of read_back, a job whose bytes are travelling right now is listed as uncertain too.
    return c.list("SELECT " KR_PRINT_JOB_COLUMNS " FROM print_jobs ORDER BY created_at DESC,id DESC LIMIT 200", {},
                  [](const db::Row& r) { return read_back(read_job(r)); });
  });
}

}  // namespace kr::print
