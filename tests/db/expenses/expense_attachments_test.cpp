// Receipts filed with expenses, on both dialects: the checks in their
// order, bytes read back as sent, the digest checked on every read, the
// list's order and the rows that never change.
#include <gtest/gtest.h>

#include "db/expenses/expense_attachments.h"
#include "tests/db/expenses/expense_fixture.h"

namespace kr::test {
namespace {

// Takes receipts through insert, list, fetch and JSON output against the fixture's database. One
// case sends a series of refused uploads and then a single one that sits on the accepted limits.
// The other stores two receipts under two expenses, reads them back, then alters stored bytes in
// SQL so that the next fetch fails. An expense row has to be inserted first, because an unknown
// expense id is refused. Where SQLite and PostgreSQL need different SQL, sqlite() picks the
// statement.
class ExpenseAttachmentsTest : public ExpenseFixture {
 protected:
  std::string add_error(const std::string& expense_id, const std::string& name, const std::string& mime,
                        const std::vector<std::uint8_t>& bytes) {
    return error_of([&] {
      expenses::expense_attachment_insert(db(), expense_id, name, mime, bytes, "u1", "Ana", now_timestamp_text());
    });
  }
};

TEST_P(ExpenseAttachmentsTest, ChecksInOrderAndNothingStored) {
  const auto e = insert(draft("card", 5, ana_, "Ana"));
  const std::vector<std::uint8_t> some{1, 2, 3};
  // 255 letters of two bytes each make 510 bytes in UTF-8, so a limit counted in bytes would
  // refuse this name. One more "é" gives 256 characters, the shortest name that is too long.
  const std::string name255 = [] {
    std::string s;
    for (int i = 0; i < 255; ++i) s += "é";
    return s;
  }();
  struct Case {
    std::string expense, name, mime;
    std::vector<std::uint8_t> bytes;
    std::string error;
  } cases[] = {
      {e.id, "   ", "text/plain", {}, "Nom de fichier invalide"},  // the first check decides
      {e.id, name255 + "é", "image/png", some, "Nom de fichier invalide"},
      {e.id, "a.jpg", "image/jpg", some, "Seuls les justificatifs image ou PDF sont acceptés"},
      {e.id, "a.gif", "image/gif", some, "Seuls les justificatifs image ou PDF sont acceptés"},
      {e.id, "a.pdf", "application/pdf", {}, "Le justificatif est vide"},
      {e.id, "a.pdf", "application/pdf", std::vector<std::uint8_t>(8 * 1024 * 1024 + 1, 7),
       "Le justificatif dépasse 8 Mo"},
      {"nope", "a.pdf", "application/pdf", some, "Dépense introuvable"},
  };
  for (const auto& c : cases) EXPECT_EQ(add_error(c.expense, c.name, c.mime, c.bytes), c.error) << c.name;
  // Counted before the accepted upload below, which would make it 1.
  EXPECT_EQ(count("SELECT COUNT(*) FROM expense_attachments"), 0);
  // Exactly 8 MiB, a 255-character name of two-byte letters, a type sent
  // with blanks and capitals.
  const auto big = expenses::expense_attachment_insert(db(), e.id, name255, " Image/JPEG",
                                                       std::vector<std::uint8_t>(8 * 1024 * 1024, 7), "u1", "Ana",
                                                       now_timestamp_text());
  EXPECT_EQ(big.mime_type, "image/jpeg");
  EXPECT_EQ(big.byte_size, 8 * 1024 * 1024);
}

TEST_P(ExpenseAttachmentsTest, ReadBackAsSentAndCheckedAgainstItsDigest) {
  const auto e = insert(draft("card", 5, ana_, "Ana"));
  const auto f = insert(draft("card", 6, ana_, "Ana"));
  // Inserted first but stamped an hour later than b, so a list in insertion order would put the
  // two the wrong way round.
  const auto a = expenses::expense_attachment_insert(db(), e.id, "  reçu.pdf ", "application/pdf", std::vector<std::uint8_t>{37, 80, 68}, "u1",
                                                     "Ana", "2025-03-01T10:00:00.000Z");
  const auto b = expenses::expense_attachment_insert(db(), f.id, "b.png", "image/png", std::vector<std::uint8_t>{1}, "u1", "Ana",
                                                     "2025-03-01T09:00:00.000Z");
  EXPECT_EQ(a.file_name, "reçu.pdf");
  // A SHA-256 digest is 32 bytes, hence 64 hexadecimal digits.
  EXPECT_EQ(a.sha256.size(), 64u);
  const auto read = expenses::expense_attachment_fetch(db(), a.id);
  const std::string text = expenses::write_expense_attachment_content_json(read);
  // The expected tail is exactly 22 characters long, so a change to the bytes in a must change
  // this number too.
  EXPECT_EQ(text.substr(text.size() - 22), R"(,"content":[37,80,68]})");
  EXPECT_EQ(text.find(R"({"id":")"), 0u);
  EXPECT_NE(text.find(R"("byteSize":3,)"), std::string::npos);
  EXPECT_EQ(error_of([&] { expenses::expense_attachment_fetch(db(), "nope"); }), "Justificatif introuvable");

  // Oldest upload first; one expense's own; none for an unknown one.
  const auto all = expenses::expense_attachments_select(db(), std::nullopt);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], b);
  EXPECT_EQ(expenses::expense_attachments_select(db(), e.id), std::vector<expenses::ExpenseAttachment>{a});
  EXPECT_TRUE(expenses::expense_attachments_select(db(), "nope").empty());

  // Rows never change...
  EXPECT_NE(error_of([&] { exec_sql("DELETE FROM expense_attachments"); }).find("expense attachments are immutable"),
            std::string::npos);
  // ...unless someone goes around the program: then the read says so.
  exec_sql(sqlite() ? "DROP TRIGGER expense_attachments_no_update"
                    : "DROP TRIGGER expense_attachments_no_change ON expense_attachments");
  // The new bytes are 37, 80, 69 where 37, 80, 68 were sent. The length stays 3 and the sha256
  // column is left alone, so only recomputing the digest can show the change. This has to follow
  // the trigger's removal.
  exec_sql(std::string("UPDATE expense_attachments SET content = ") + (sqlite() ? "X'255045'" : "'\\x255045'::bytea") +
           " WHERE id = '" + a.id + "'");
  EXPECT_EQ(error_of([&] { expenses::expense_attachment_fetch(db(), a.id); }),
            "Justificatif reçu.pdf corrompu : l'empreinte ne correspond plus");
  // Listing still returns the altered row without an error, so one corrupt receipt does not block
  // the list; only fetching its content fails.
  EXPECT_EQ(expenses::expense_attachments_select(db(), e.id).size(), 1u);
}

KR_BOTH_DIALECTS(ExpenseAttachmentsTest);

}  // namespace
}  // namespace kr::test
