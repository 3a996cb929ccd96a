// Documents filed with a purchase, on both dialects: the kind checked from
// the first bytes, the limits of size and name, the digest kept and checked
// on every read, and stored rows that can never change.
#include <gtest/gtest.h>

#include "db/purchases/purchase_attachments.h"
#include "db/util/sha256.h"
#include "tests/db/stock/stock_fixture.h"

namespace kr::test {
namespace {

// Files small made-up documents through the store call, then reads them back by fetch and by list.
// This helper builds the contents: a signature, padded when a test needs a given size. The fixture
// adds one purchase to file them under, and the tests go through accepted documents, refused
// kinds, limits, cleaned names and a row altered behind the program's back. Refusals are compared
// by message, and the limits test also counts rows to show nothing was written.
std::vector<std::uint8_t> bytes_of(std::string_view head, std::size_t size = 0) {
  std::vector<std::uint8_t> out(head.begin(), head.end());
  // Only ever grows the content: a size below the head's length leaves the head whole.
  if (out.size() < size) out.resize(size, 'x');
  return out;
}

const std::string kPng("\x89PNG\r\n\x1a\n", 8);

class PurchaseAttachmentTest : public StockTest {
 protected:
  void SetUp() override {
    StockTest::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function only, so without this
    // check the insert below would still run, perhaps without a database.
    if (IsSkipped() || HasFatalFailure()) return;
    db().run([](db::Connection& c) {
      c.execute("INSERT INTO purchase_receipts (id, created_at, total, amount_paid, discount) VALUES "
                "('purch-1', 't', 1, 0, 0)");
    });
  }
  purchases::PurchaseAttachment store(const std::string& mime, const std::vector<std::uint8_t>& content,
                                      const std::string& name = "facture.png", const std::string& purchase = "purch-1") {
    return purchases::purchase_attachment_store(db(), purchase, name, mime, content, "u1", "Ana").value;
  }
};

TEST_P(PurchaseAttachmentTest, StoredWithItsDigestAndReadBack) {
  const auto content = bytes_of(kPng, 40);
  // The kind is trimmed and lowercased before it is checked and stored, and the name is trimmed.
  const auto a = store(" IMAGE/PNG ", content, "  facture.png ");
  EXPECT_TRUE(a.id.starts_with("purchatt-")) << a.id;
  EXPECT_EQ(a.mime_type, "image/png");
  EXPECT_EQ(a.file_name, "facture.png");
  EXPECT_EQ(a.byte_size, 40);
  EXPECT_EQ(a.sha256, sha256_digest(std::string_view(reinterpret_cast<const char*>(content.data()), content.size())));
  EXPECT_EQ(a.uploaded_by, "u1");
  EXPECT_EQ(a.uploaded_by_name, "Ana");
  EXPECT_TRUE(a.uploaded_at.ends_with("Z"));
  const auto read = purchases::purchase_attachment_fetch(db(), a.id);
  EXPECT_EQ(read.attachment, a);
  EXPECT_EQ(read.content, content);

  const auto b = store("application/pdf", bytes_of("%PDF-1.7"), "b.pdf");
  const auto list = purchases::purchase_attachments_select(db(), "purch-1");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, a.id);
  EXPECT_EQ(list[1].id, b.id);
  // The comma after 40 keeps a longer number such as 400 from matching.
  EXPECT_NE(purchases::write_purchase_attachments(list).find(R"("byteSize":40,)"), std::string::npos);
  EXPECT_TRUE(purchases::purchase_attachments_select(db(), "nope").empty());

  // The schema refuses every change of a stored document.
  for (const char* sql : {"UPDATE purchase_attachments SET file_name = 'x'", "DELETE FROM purchase_attachments"}) {
    // Goes straight to the table, past the store call, so the refusal comes from the schema
    // itself. The text is searched for inside the message, not compared whole.
    const std::string error = error_text([&] { db().run([&](db::Connection& c) { c.execute(sql); }); });
    EXPECT_NE(error.find("purchase attachments are immutable"), std::string::npos) << error;
  }
}

TEST_P(PurchaseAttachmentTest, EveryKindIsCheckedByItsSignature) {
  using namespace std::string_view_literals;
  struct Case {
    std::string mime;
    // A view made with the sv suffix keeps its full length; built from a plain pointer, a head
    // with a zero byte would end at that byte.
    std::string_view head;
    bool accepted;
  };
  // The bytes must fit the declared kind: a JPEG head sent as PNG fails, and so does %PDF without
  // its dash. WebP needs both RIFF and, after four size bytes, WEBP. HEIC literals are split after
  // \x18 because the f of ftyp is a hex digit and would join the escape.
  const std::vector<Case> cases = {
      {"image/jpeg", "\xff\xd8\xff"sv, true},         {"image/jpg", "\xff\xd8\xff"sv, false},
      {"image/png", "\xff\xd8\xff\xe0\0\0\0\0"sv, false}, {"application/pdf", kPng, false},
      {"application/pdf", "%PDF"sv, false},          {"image/webp", "RIFF\0\0\0\0WEBP"sv, true},
      {"image/webp", "RIFF\0\0\0\0WEBX"sv, false},     {"image/tiff", "II*\0"sv, true},
      {"image/tiff", "MM\0*"sv, true},               {"image/heic", "\0\0\0\x18" "ftypmif1"sv, true},
      {"image/heic", "\0\0\0\x18" "ftyphevc"sv, true}, {"image/heic", "\0\0\0\x18" "ftypavif"sv, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.mime + " " + std::string(k.head));
    const std::string error = error_text([&] { store(k.mime, bytes_of(k.head)); });
    EXPECT_EQ(error, k.accepted ? "<no error>" : "Le fichier doit être une image ou un PDF authentique");
  }
}

TEST_P(PurchaseAttachmentTest, LimitsAndUnknownsWriteNothing) {
  std::string long_name;
  // é takes two bytes in UTF-8, so this name is 510 bytes long and still accepted: the limit of
  // 255 counts characters.
  for (int i = 0; i < 255; ++i) long_name += "é";
  EXPECT_NO_THROW(store("image/png", bytes_of(kPng), long_name));
  EXPECT_NO_THROW(store("application/pdf", bytes_of("%PDF-", purchases::kMaxAttachmentBytes), "max.pdf"));
  // Taken after the two accepted documents, which sit exactly on the limits; the refused calls
  // below must leave this count unchanged.
  const std::int64_t stored = count("SELECT COUNT(*) FROM purchase_attachments");
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"blank name", [&] { store("image/png", bytes_of(kPng), "   "); }, "Nom de fichier invalide"},
      {"256 characters", [&] { store("image/png", bytes_of(kPng), long_name + "e"); }, "Nom de fichier invalide"},
      {"empty", [&] { store("image/png", {}); }, "Le justificatif est vide ou dépasse 8 Mo"},
      {"one byte too many",
       [&] { store("application/pdf", bytes_of("%PDF-", purchases::kMaxAttachmentBytes + 1)); },
       "Le justificatif est vide ou dépasse 8 Mo"},
      {"unknown purchase", [&] { store("image/png", bytes_of(kPng), "a.png", "purch-x"); },
       "Facture fournisseur introuvable"},
      {"unknown attachment", [&] { purchases::purchase_attachment_fetch(db(), "purchatt-x"); },
       "Justificatif introuvable"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(error_text(k.call), k.error);
    EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_attachments"), stored);
  }
}

// A name is stored as a label to show: no folders, nothing invisible, no
// marks that make "gpj.exe" read as "exe.jpg".
TEST_P(PurchaseAttachmentTest, NamesAreStoredAsDisplayNamesOnly) {
  // The folder part is cut at either kind of slash, and blanks are trimmed after that: "  dossier/
  // bon de livraison.pdf  " loses the spaces that followed the slash too.
  struct Case {
    std::string received, stored;
  } cases[] = {
      {"../../etc/passwd", "passwd"},
      {"C:\\Users\\ana\\facture.pdf", "facture.pdf"},
      {"scan\x01\x7f\t\nmai.png", "scanmai.png"},
      {"facture\xe2\x80\xae" "gpj.exe", "facturegpj.exe"},           // right-to-left override
      {"\xe2\x81\xa6" "a\xe2\x80\x8f" "b\xe2\x81\xa9.png", "ab.png"},  // isolates and a mark
      {"r\xc2\x85" "e\xc2\x9f" "\xc3\xa7u.png", "re\xc3\xa7u.png"},    // C1 controls, é kept
      {"  dossier/  bon de livraison.pdf  ", "bon de livraison.pdf"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.received);
    EXPECT_EQ(store("image/png", bytes_of(kPng), k.received).file_name, k.stored);
  }
  // The first four have no name left once folders, dots or invisible marks are gone. The last is
  // not valid UTF-8 and is refused rather than repaired.
  for (const std::string bad : {"a/", "..", "dir\\..", "\xe2\x80\xae", "bad\xff.png"})
    EXPECT_EQ(error_text([&] { store("image/png", bytes_of(kPng), bad); }), "Nom de fichier invalide") << bad;
}

TEST_P(PurchaseAttachmentTest, AlteredBytesAreReportedNeverReturned) {
  const auto a = store("image/png", bytes_of(kPng, 20));
  // Altered outside the program: the guards are lifted for the occasion.
  db().run([&](db::Connection& c) {
    if (c.is_sqlite()) {
      // SQLite has no way to disable a trigger, so it is dropped for the rest of the test;
      // PostgreSQL can switch its own off and on again around the update.
      c.execute("DROP TRIGGER purchase_attachments_no_update");
      // Changing the stored digest instead of the content is enough: fetch compares the two, and a
      // mismatch looks the same from either side.
      c.execute(c.render("UPDATE purchase_attachments SET sha256 = {p1} WHERE id = {p2}"),
                {std::string(64, '0'), a.id});
    } else {
      c.execute("ALTER TABLE purchase_attachments DISABLE TRIGGER purchase_attachments_no_change");
      c.execute("UPDATE purchase_attachments SET sha256 = $1 WHERE id = $2", {std::string(64, '0'), a.id});
      c.execute("ALTER TABLE purchase_attachments ENABLE TRIGGER purchase_attachments_no_change");
    }
  });
  EXPECT_EQ(error_text([&] { purchases::purchase_attachment_fetch(db(), a.id); }),
            "Justificatif corrompu : l'empreinte ne correspond plus");
}

// TEST_P bodies run only through an instantiation, which this provides for both dialects.
KR_BOTH_DIALECTS(PurchaseAttachmentTest);

}  // namespace
}  // namespace kr::test
