// The print queue on both dialects: one job per request key, stored claimed
// for its first send, the retry's claim that only one till wins, the finish that never overwrites another outcome, and
// the list.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "db/open/open_database.h"
#include "db/print/print_queue.h"
#include "db/util/sha256.h"
#include "tests/db/auth/auth_fixture.h"

namespace kr::test {
namespace {

using print::PrintJob;
using Bytes = std::vector<std::uint8_t>;

// Runs the print queue against a real database, following a job from insert through finish, retry
// claim and listing. An insert stores the job already claimed, a finish records the outcome of
// that attempt, and only a failed job can be claimed again. The helpers give each test a default
// request, the raw status column and a second database handle for races between tills.
class PrintQueueTest : public AuthTest {
 protected:
  // The defaults make repeated calls with one key identical requests, so a second insert("K")
  // finds the first job instead of being refused for different content.
  print::InsertedJob insert(const std::string& key, const Bytes& bytes = {1, 2, 3}, const std::string& dest = "127.0.0.1",
                            const std::string& kind = "receipt", const std::string& doc = "sale-1",
                            const std::string& user = "u-1") {
    return print::print_job_insert(db(), key, kind, doc, dest, bytes, user);
  }
  // Reads the column directly, because the queue's own insert and list report a job in "sending"
  // as "uncertain".
  std::string status_of(const std::string& id) {
    return db().run([&](db::Connection& c) {
      return c.one(c.render("SELECT status FROM print_jobs WHERE id = {p1}"), {id},
                   [](const db::Row& r) { return r.text(0); });
    });
  }
  // Opens a separate connection to the same PostgreSQL database, so it has no meaning on SQLite;
  // the test using it skips there first.
  std::unique_ptr<db::DbState> second_handle() {
    db::DatabaseTarget target = db::PostgresTarget{pg_url()};
    return std::make_unique<db::DbState>(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target));
  }
};

TEST_P(PrintQueueTest, InsertRefusesBadRequestsAndWritesNothing) {
  const std::string e_acute = "\xC3\xA9";
  // The key limit counts bytes, not characters: 128 two-byte letters make 256 bytes, one over the
  // accepted 255.
  std::string key_128_e;
  for (int i = 0; i < 128; ++i) key_128_e += e_acute;
  // Each row breaks one rule. The key made of space, tab and U+2003 shows that Unicode blanks
  // count as empty too, and "receipt " shows that the kind is matched without trimming.
  struct Case {
    std::string key, kind, doc, dest;
    Bytes bytes;
    std::string_view text;
  } cases[] = {
      {key_128_e, "receipt", "d", "p", {1}, print::kBadIdentity},
      {std::string(256, 'k'), "receipt", "d", "p", {1}, print::kBadIdentity},
      {" \t\xE2\x80\x83", "receipt", "d", "p", {1}, print::kBadIdentity},
      {"k", "receipt", "  ", "p", {1}, print::kBadIdentity},
      {"k", "receipt", "d", "  ", {1}, print::kBadIdentity},
      {"k", "Receipt", "d", "p", {1}, print::kBadKind},
      {"k", "receipt ", "d", "p", {1}, print::kBadKind},
      {"k", "receipt", "d", "p", {}, print::kBadPayload},
      {"k", "receipt", "d", "p", Bytes(print::kMaxPayloadBytes + 1, 7), print::kBadPayload},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { print::print_job_insert(db(), c.key, c.kind, c.doc, c.dest, c.bytes, "u"); }), c.text)
        << c.key << "/" << c.kind;
  }
  // Must run before the accepted inserts below, which do add rows.
  EXPECT_EQ(count("SELECT COUNT(*) FROM print_jobs"), 0);

  // The limits themselves are accepted; the key keeps its spaces.
  EXPECT_TRUE(insert(std::string(255, 'k')).created);
  EXPECT_TRUE(insert(" abc ", Bytes(print::kMaxPayloadBytes, 0xFF)).created);
  EXPECT_EQ(insert(" abc ", Bytes(print::kMaxPayloadBytes, 0xFF)).job.requestKey, " abc ");
  // A single zero byte is a payload; only an empty one is refused.
  EXPECT_TRUE(insert("one-byte", Bytes{0}).created);
}

TEST_P(PrintQueueTest, SameKeyFindsTheFirstJobAndOtherContentIsRefused) {
  const auto first = insert("K", {1, 2, 3});
  ASSERT_TRUE(first.created);
  // Stored claimed: the caller sends the bytes it holds.
  EXPECT_EQ(first.job.status, "sending");
  // The insert itself counts as the first attempt.
  EXPECT_EQ(first.job.attemptCount, 1);
  EXPECT_EQ(first.job.createdAt, first.job.updatedAt);
  EXPECT_TRUE(first.job.id.starts_with("print-")) << first.job.id;

  // Another user repeating the request gets the first job untouched, read
  // as uncertain while its send has no outcome.
  const auto again = insert("K", {1, 2, 3}, "127.0.0.1", "receipt", "sale-1", "someone-else");
  EXPECT_FALSE(again.created);
  // Copying the first job and changing only the status proves that the repeat altered nothing else
  // that the JSON shows.
  PrintJob expected = first.job;
  expected.status = "uncertain";
  EXPECT_EQ(print::print_job_json(again.job), print::print_job_json(expected));

  // Each row changes one field of the first request, so bytes, destination, kind and document are
  // each shown to take part in the comparison. The user does not, as the repeat above was
  // accepted.
  struct Case {
    Bytes bytes;
    std::string dest, kind, doc;
  } others[] = {
      {{1, 2, 4}, "127.0.0.1", "receipt", "sale-1"},
      {{1, 2, 3}, "127.0.0.2", "receipt", "sale-1"},
      {{1, 2, 3}, "127.0.0.1", "label", "sale-1"},
      {{1, 2, 3}, "127.0.0.1", "receipt", "sale-2"},
  };
  for (const auto& c : others) {
    EXPECT_EQ(error_of([&] { insert("K", c.bytes, c.dest, c.kind, c.doc); }), print::kKeyReused) << c.dest << c.kind;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM print_jobs"), 1);
  // The stored bytes and their digest.
  const auto [payload, digest] = db().run([](db::Connection& c) {
    return c.one("SELECT payload, payload_sha256 FROM print_jobs", {},
                 [](const db::Row& r) { return std::make_pair(r.blob(0).bytes, r.text(1)); });
  });
  EXPECT_EQ(payload, (std::vector<unsigned char>{1, 2, 3}));
  // The digest covers the raw payload bytes, and is what a later claim checks them against.
  EXPECT_EQ(digest, sha256_digest(std::string("\x01\x02\x03")));
}

TEST_P(PrintQueueTest, ClaimAndFinishFollowTheLifecycle) {
  const auto job = insert("K").job;
  // While sending, the job reads as uncertain and cannot be claimed again.
  EXPECT_EQ(insert("K").job.status, "uncertain");
  EXPECT_EQ(print::print_job_list(db()).at(0).status, "uncertain");
  EXPECT_EQ(status_of(job.id), "sending");
  // The flag makes no difference while a send is open: both values are refused.
  EXPECT_EQ(error_of([&] { print::print_job_claim(db(), job.id, false); }), print::kNotClaimable);
  EXPECT_EQ(error_of([&] { print::print_job_claim(db(), job.id, true); }), print::kNotClaimable);

  // "queued" is not an outcome. The refusal leaves the attempt open, so the next finish still
  // succeeds.
  EXPECT_EQ(error_of([&] { print::print_job_finish(db(), job.id, "queued", std::nullopt); }), print::kBadStatus);
  auto failed = print::print_job_finish(db(), job.id, "failed", std::string("Connection failed: Connection refused"));
  EXPECT_EQ(failed.status, "failed");
  EXPECT_EQ(failed.lastError, "Connection failed: Connection refused");
  EXPECT_EQ(failed.sentAt, std::nullopt);
  // The first finish closed the attempt, so a late "sent" cannot replace "failed".
  EXPECT_EQ(error_of([&] { print::print_job_finish(db(), job.id, "sent", std::nullopt); }), print::kNoAttempt);

  // A failed job is claimed only when the last argument is true; with false it is refused and
  // stays failed.
  EXPECT_EQ(error_of([&] { print::print_job_claim(db(), job.id, false); }), print::kNotClaimable);
  // The retry claim reopens the job: the attempt count goes from 1 to 2, the old error is cleared
  // and the stored bytes come back for sending.
  const auto claimed = print::print_job_claim(db(), job.id, true);
  EXPECT_EQ(claimed.job.status, "sending");
  EXPECT_EQ(claimed.job.attemptCount, 2);
  EXPECT_EQ(claimed.job.lastError, std::nullopt);
  EXPECT_EQ(claimed.payload, (Bytes{1, 2, 3}));
  const auto sent = print::print_job_finish(db(), job.id, "sent", std::nullopt);
  EXPECT_EQ(sent.status, "sent");
  EXPECT_EQ(sent.sentAt, sent.updatedAt);
  EXPECT_EQ(error_of([&] { print::print_job_claim(db(), job.id, true); }), print::kNotClaimable);
  // An unknown id gives the same error as a job in the wrong state.
  EXPECT_EQ(error_of([&] { print::print_job_claim(db(), "print-none", true); }), print::kNotClaimable);

  // An uncertain job is final.
  const auto other = insert("K2").job;
  print::print_job_finish(db(), other.id, "uncertain", std::string("Write failed: Broken pipe"));
  EXPECT_EQ(error_of([&] { print::print_job_claim(db(), other.id, true); }), print::kNotClaimable);
}

TEST_P(PrintQueueTest, ClaimRefusesBytesThatNoLongerMatchTheirDigest) {
  const auto job = insert("K").job;
  print::print_job_finish(db(), job.id, "failed", std::string("x"));
  db().run([&](db::Connection& c) {
    // Changes the digest and leaves the payload alone, so the two disagree at the next claim.
    c.execute(c.render("UPDATE print_jobs SET payload_sha256 = {p1} WHERE id = {p2}"), {std::string(64, '0'), job.id});
  });
  EXPECT_EQ(error_of([&] { print::print_job_claim(db(), job.id, true); }),
            sqlite() ? print::kCorruptSqlite : print::kCorruptPostgres);
  // The refused claim has still moved the job out of "failed", so it cannot simply be retried.
  EXPECT_EQ(status_of(job.id), "sending");
}

TEST_P(PrintQueueTest, ListShowsTheNewestTwoHundred) {
  db().transact([](db::Connection& c) {
    for (int i = 0; i < 205; ++i) {
      // Starting at 1000 keeps every number four digits long, so ids sort as text in the same
      // order as by number.
      const std::string n = std::to_string(1000 + i);
      c.execute(c.render("INSERT INTO print_jobs(id,request_key,kind,document_id,printer_destination,payload_sha256,"
                         "payload,created_at,updated_at,created_by) VALUES({p1},{p2},'receipt','d','p','x',{p3},{p4},"
                         "{p4},'u')"),
                {"print-" + n, "k" + n, db::Blob{{1}}, std::string(i >= 200 ? "2030-01-01T00:00:00.000Z" : "2029-01-01T00:00:00.000Z")});
    }
  });
  const auto list = print::print_job_list(db());
  // Of 205 rows, the five from 2030 come first (1204 to 1200), then 195 from 2029 (1199 down to
  // 1005). The five lowest ids, 1000 to 1004, fall off the end.
  ASSERT_EQ(list.size(), 200u);
  EXPECT_EQ(list[0].id, "print-1204");  // equal times: descending id
  EXPECT_EQ(list[4].id, "print-1200");
  EXPECT_EQ(list[5].id, "print-1199");
  EXPECT_EQ(list.back().id, "print-1005");
}

// Two tills on one shop database: the key is stored once and a failed job
// is claimed by only one of them.
TEST_P(PrintQueueTest, TwoTillsShareOneJob) {
  if (sqlite()) GTEST_SKIP() << "one SQLite connection serialises everything";
  auto other = second_handle();
  // Each round uses a fresh key, giving the race ten chances to go wrong.
  for (int round = 0; round < 10; ++round) {
    const std::string key = "K" + std::to_string(round);
    std::atomic<int> created{0};
    // The till that loses must get the existing job back, not an error: an exception leaving a
    // std::thread ends the process.
    auto submit = [&](db::DbState& handle) {
      if (print::print_job_insert(handle, key, "receipt", "d", "p", {1}, "u").created) ++created;
    };
    std::thread a([&] { submit(db()); }), b([&] { submit(*other); });
    a.join();
    b.join();
    EXPECT_EQ(created.load(), 1);

    // Repeating the same request is how the id is found, whichever till created the job.
    const auto id = print::print_job_insert(db(), key, "receipt", "d", "p", {1}, "u").job.id;
    // The job has to be failed before the race, since one still in "sending" would refuse both
    // claims.
    print::print_job_finish(db(), id, "failed", std::string("x"));
    std::atomic<int> claims{0};
    // Losing is expected here, so the error is swallowed and only a claim that returned is
    // counted.
    auto retry = [&](db::DbState& handle) {
      try {
        print::print_job_claim(handle, id, true);
        ++claims;
      } catch (const Error&) {
      }
    };
    std::thread c([&] { retry(db()); }), d([&] { retry(*other); });
    c.join();
    d.join();
    EXPECT_EQ(claims.load(), 1);
  }
}

KR_BOTH_DIALECTS(PrintQueueTest);

}  // namespace
}  // namespace kr::test
