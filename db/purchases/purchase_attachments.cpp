/*
 * Files documents against a purchase and hands them back after checking them again. Storing cleans
 * the name, matches the content's first bytes with the declared type and computes the digest, all
 * before the transaction opens; the insert then runs through write_once, so a repeated request
 * does not add a second row. Fetching recomputes the size and digest from the stored bytes and
 * refuses on a mismatch. Listing leaves the content column out, so it does not load the documents
 * themselves.
 */
#include "db/purchases/purchase_attachments.h"

#include <array>
#include <string_view>

#include "db/error.h"
#include "db/util/ids.h"
#include "db/util/sha256.h"
#include "db/util/utf8.h"

namespace kr::purchases {

namespace {

std::size_t character_count(std::string_view utf8) {
  std::size_t n = 0;
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é", two bytes long,
  // counts as one character.
  for (const unsigned char ch : utf8) n += (ch & 0xC0) != 0x80;
  return n;
}

bool has_at(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view sig) {
  // Content shorter than the signature is a mismatch, and this test keeps the loop within the
  // bytes.
  if (bytes.size() < at + sig.size()) return false;
  // The cast is needed where char is signed: '\x89' would be negative there and never equal the
  // byte 0x89.
  for (std::size_t i = 0; i < sig.size(); ++i)
    if (bytes[at + i] != static_cast<std::uint8_t>(sig[i])) return false;
  return true;
}

// Whether the content opens with the signature of the declared kind.
bool content_is(std::string_view mime, std::span<const std::uint8_t> b) {
  using namespace std::string_view_literals;
  if (mime == "image/png") return has_at(b, 0, "\x89PNG\r\n\x1a\n"sv);
  if (mime == "image/jpeg") return has_at(b, 0, "\xff\xd8\xff"sv);
  // Bytes 4 to 7 hold the RIFF size, which varies by file, so they are skipped.
  if (mime == "image/webp") return has_at(b, 0, "RIFF"sv) && has_at(b, 8, "WEBP"sv);
  // Both byte orders are accepted. These signatures contain a zero byte, and the sv suffix keeps
  // it; a view built from a plain C string would stop there.
  if (mime == "image/tiff") return has_at(b, 0, "II*\0"sv) || has_at(b, 0, "MM\0*"sv);
  // The file opens with a four-byte box size, so "ftyp" is at offset 4 and the major brand at
  // offset 8.
  if (mime == "image/heic")
    return has_at(b, 4, "ftyp"sv) &&
           (has_at(b, 8, "mif1"sv) || has_at(b, 8, "heic"sv) || has_at(b, 8, "heix"sv) || has_at(b, 8, "hevc"sv));
  if (mime == "application/pdf") return has_at(b, 0, "%PDF-"sv);
  return false;
}

// Changes A to Z alone, so the result does not depend on the locale and bytes of 0x80 and above
// pass through.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

// attachment_from_row reads these nine columns by position, and the fetch appends content after
// them as column 9. A change here has to be carried into both.
constexpr std::string_view kColumns =
    "id, purchase_id, file_name, mime_type, byte_size, sha256, uploaded_at, uploaded_by, uploaded_by_name";

PurchaseAttachment attachment_from_row(const db::Row& r) {
  return PurchaseAttachment{r.text(0), r.text(1), r.text(2), r.text(3), r.i64(4),
                            r.text(5), r.text(6), r.text(7), r.text(8)};
}

// The code point starting at `i` of valid UTF-8, and its length.
std::pair<char32_t, std::size_t> code_point_at(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {b, 1};
  const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  // The mask strips the length bits from the lead byte, and each continuation byte adds six bits.
  // For "é" (C3 A9), n is 2, the mask 0x1F leaves 3, and 3 × 64 + 0x29 gives 0xE9. There is no
  // bounds check, hence the need for valid input.
  char32_t cp = b & (0xFF >> (n + 1));
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {cp, n};
}

// Characters a name is shown without: controls, and the marks that reorder
// what follows them (a "gpj.exe" shown as "exe.jpg").
bool hidden_in_names(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string attachment_display_name(std::string_view received) {
  // Must come first, because code_point_at relies on it. Cutting at a slash afterwards keeps the
  // text valid, since an ASCII byte cannot occur inside a longer UTF-8 sequence.
  if (!is_valid_utf8(received)) fail("Nom de fichier invalide");
  // Only the last piece of a path: the name never says where it came from.
  const auto cut = received.find_last_of("/\\");
  if (cut != std::string_view::npos) received.remove_prefix(cut + 1);
  std::string kept;
  kept.reserve(received.size());
  for (std::size_t i = 0; i < received.size();) {
    const auto [cp, n] = code_point_at(received, i);
    if (!hidden_in_names(cp)) kept.append(received.substr(i, n));
    i += n;
  }
  // Trimming follows the removal of hidden characters, so spaces that were shielded by one are
  // trimmed too, and a name made only of such characters ends up empty and is refused.
  const std::string_view name = trim_unicode_white_space(kept);
  // The limit is in characters, not bytes: 255 times "é" passes at 510 bytes.
  if (name.empty() || name == "." || name == ".." || character_count(name) > 255) fail("Nom de fichier invalide");
  return std::string(name);
}

db::Written<PurchaseAttachment> purchase_attachment_store(
    db::DbState& db, const std::string& purchase_id, const std::string& file_name, const std::string& mime_type,
    std::span<const std::uint8_t> content, const std::string& uploader_id, const std::string& uploader_name,
    const std::optional<std::string>& request_id) {
  const std::string name = attachment_display_name(file_name);
  if (content.empty() || content.size() > kMaxAttachmentBytes) fail("Le justificatif est vide ou dépasse 8 Mo");
  // Normalised before the comparison and stored in that form, so " Image/PNG" is accepted and kept
  // as "image/png".
  const std::string mime = ascii_lower(trim_ascii_white_space(mime_type));
  if (!content_is(mime, content)) fail("Le fichier doit être une image ou un PDF authentique");
  PurchaseAttachment a;
  a.id = new_id("purchatt");
  a.purchase_id = purchase_id;
  a.file_name = name;
  a.mime_type = mime;
  a.byte_size = static_cast<std::int64_t>(content.size());
  a.sha256 = sha256_digest(std::span<const unsigned char>(content.data(), content.size()));
  a.uploaded_at = now_timestamp_text();
  a.uploaded_by = uploader_id;
  a.uploaded_by_name = uploader_name;
  db::Blob bytes{std::vector<unsigned char>(content.begin(), content.end())};
  // The digest stands for the content in the request's description, next to the cleaned name and
  // type. The new id and upload time are left out because they differ on each attempt.
  const db::WriteRequest request = db::write_request(
      request_id, "purchase-attachment",
      {{"purchase", purchase_id}, {"name", name}, {"type", mime}, {"sha256", a.sha256}, {"user", uploader_id}});
  return db.transact([&](db::Connection& c) {
    return db::write_once<PurchaseAttachment>(c, request, [&] {
      // Looked up in the same transaction as the insert, and only when write_once runs this body.
      if (!c.exists(c.render("SELECT 1 FROM purchase_receipts WHERE id={p1}"), {purchase_id}))
        fail("Facture fournisseur introuvable");
      c.execute(c.render("INSERT INTO purchase_attachments(id,purchase_id,file_name,mime_type,byte_size,sha256,content,"
                         "uploaded_at,uploaded_by,uploaded_by_name) VALUES({p1},{p2},{p3},{p4},{p5},{p6},{p7},{p8},{p9},"
                         "{p10})"),
                {a.id, a.purchase_id, a.file_name, a.mime_type, a.byte_size, a.sha256, std::move(bytes), a.uploaded_at,
                 a.uploaded_by, a.uploaded_by_name});
      return a;
    });
  });
}

PurchaseAttachmentContent purchase_attachment_fetch(db::DbState& db, const std::string& attachment_id) {
  auto found = db.run([&](db::Connection& c) {
    return c.optional(c.render("SELECT " + std::string(kColumns) + ", content FROM purchase_attachments WHERE id = {p1}"),
                      {attachment_id}, [](const db::Row& r) {
                        db::Blob b = r.blob(9);
                        return PurchaseAttachmentContent{attachment_from_row(r),
                                                         std::vector<std::uint8_t>(std::move(b.bytes))};
                      });
  });
  if (!found) fail("Justificatif introuvable");
  const auto& bytes = found->content;
  // The size is compared first, so a wrong length is refused without computing the digest.
  if (static_cast<std::int64_t>(bytes.size()) != found->attachment.byte_size ||
      sha256_digest(std::span<const unsigned char>(bytes.data(), bytes.size())) != found->attachment.sha256)
    fail("Justificatif corrompu : l'empreinte ne correspond plus");
  // Moves the record out; returning *found directly would copy the content, which can be up to 8
  // MiB.
  return std::move(*found);
}

std::vector<PurchaseAttachment> purchase_attachments_select(db::DbState& db, const std::string& purchase_id) {
  return db.run([&](db::Connection& c) {
    // The id settles the order of attachments with the same upload time, keeping the list stable
    // between calls.
    return c.list(c.render("SELECT " + std::string(kColumns) +
                           " FROM purchase_attachments WHERE purchase_id = {p1} ORDER BY uploaded_at, id"),
                  {purchase_id}, attachment_from_row);
  });
}

}  // namespace kr::purchases
