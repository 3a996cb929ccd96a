#include "db/expenses/expense_attachments.h"

#include <array>

#include <fmt/format.h>

#include "db/error.h"
#include "db/purchases/purchase_attachments.h"
#include "db/requests/write_requests.h"
#include "db/util/bounds.h"
#include "db/util/ids.h"
#include "db/util/sha256.h"
#include "db/util/utf8.h"

namespace kr::expenses {

namespace {

constexpr std::string_view kColumns =
    "id,expense_id,file_name,mime_type,byte_size,sha256,uploaded_at,uploaded_by,uploaded_by_name";

constexpr std::array<std::string_view, 6> kAcceptedTypes = {"image/png",  "image/jpeg", "image/webp",
                                                            "image/heic", "image/tiff", "application/pdf"};

ExpenseAttachment attachment_row(const db::Row& r) {
  return ExpenseAttachment{r.text(0), r.text(1), r.text(2), r.text(3), r.i64(4),
                           r.text(5), r.text(6), r.text(7), r.text(8)};
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

}  // namespace

ExpenseAttachment expense_attachment_insert(db::DbState& db, const std::string& expense_id,
                                            const std::string& file_name, const std::string& mime_type,
                                            std::span<const std::uint8_t> content, const std::string& uploader_id,
                                            const std::string& uploader_name, const std::string& uploaded_at,
                                            const std::optional<std::string>& request_id) {
  // Only a label: no file is ever named after it, and it shows no folder,
  // control character or reordering mark.
  const std::string name = purchases::attachment_display_name(file_name);
  const std::string mime = ascii_lower(trim_unicode_white_space(mime_type));
  if (std::find(kAcceptedTypes.begin(), kAcceptedTypes.end(), mime) == kAcceptedTypes.end())
    fail("Seuls les justificatifs image ou PDF sont acceptés");
  if (content.empty()) fail("Le justificatif est vide");
  if (content.size() > kMaxExpenseAttachmentBytes) fail("Le justificatif dépasse 8 Mo");
  require_id(expense_id);
  if (request_id) db::require_request_id(*request_id);
  ExpenseAttachment a;
  a.id = "expatt-" + now_unix_text() + "-" + unique_id_suffix();
  a.expense_id = expense_id;
  a.file_name = name;
  a.mime_type = mime;
  a.byte_size = static_cast<std::int64_t>(content.size());
  a.sha256 = sha256_digest(std::span<const unsigned char>(content.data(), content.size()));
  a.uploaded_at = uploaded_at;
  a.uploaded_by = uploader_id;
  a.uploaded_by_name = uploader_name;
  db::Blob bytes{std::vector<unsigned char>(content.begin(), content.end())};
  const db::WriteRequest request = db::write_request(
      request_id, "expense-attachment",
      {{"expense", expense_id}, {"name", name}, {"type", mime}, {"sha256", a.sha256}, {"user", uploader_id}});
  return db.transact([&](db::Connection& c) {
    return db::write_once<ExpenseAttachment>(c, request, [&] {
             if (!c.exists(c.render("SELECT 1 FROM expenses WHERE id={p1}"), {expense_id}))
               fail("Dépense introuvable");
             c.execute(c.render("INSERT INTO expense_attachments(id,expense_id,file_name,mime_type,byte_size,sha256,"
                                "content,uploaded_at,uploaded_by,uploaded_by_name) VALUES({p1},{p2},{p3},{p4},{p5},"
                                "{p6},{p7},{p8},{p9},{p10})"),
                       {a.id, a.expense_id, a.file_name, a.mime_type, a.byte_size, a.sha256, std::move(bytes),
                        a.uploaded_at, a.uploaded_by, a.uploaded_by_name});
             return a;
           })
        .value;
  });
}

ExpenseAttachmentContent expense_attachment_fetch(db::DbState& db, const std::string& attachment_id) {
  auto found = db.run([&](db::Connection& c) {
    return c.optional(c.render("SELECT " + std::string(kColumns) + ", content FROM expense_attachments WHERE id={p1}"),
                      {attachment_id}, [](const db::Row& r) {
                        db::Blob b = r.blob(9);
                        return ExpenseAttachmentContent{attachment_row(r),
                                                        std::vector<std::uint8_t>(b.bytes.begin(), b.bytes.end())};
                      });
  });
  if (!found) fail("Justificatif introuvable");
  const auto& bytes = found->content;
  if (static_cast<std::int64_t>(bytes.size()) != found->attachment.byte_size ||
      sha256_digest(std::span<const unsigned char>(bytes.data(), bytes.size())) != found->attachment.sha256)
    fail(fmt::format("Justificatif {} corrompu : l'empreinte ne correspond plus", found->attachment.file_name));
  return std::move(*found);
}

std::vector<ExpenseAttachment> expense_attachments_select(db::DbState& db,
                                                          const std::optional<std::string>& expense_id) {
  return db.run([&](db::Connection& c) {
    if (expense_id)
      return c.list(c.render("SELECT " + std::string(kColumns) +
                             " FROM expense_attachments WHERE expense_id={p1} ORDER BY uploaded_at, id"),
                    {*expense_id}, attachment_row);
    return c.list("SELECT " + std::string(kColumns) + " FROM expense_attachments ORDER BY uploaded_at, id", {},
                  attachment_row);
  });
}

}  // namespace kr::expenses
