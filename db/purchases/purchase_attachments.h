#pragma once
// Documents filed with a posted purchase: the supplier's invoice or delivery
// note as an image or a PDF of at most 8 MiB. The declared type is checked
// against the content's first bytes, the content is stored with its SHA-256,
// the rows can never change (the schema's triggers refuse updates and
// deletions), and every read checks the bytes against their digest.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/frame/db_state.h"
#include "db/purchases/purchase_list_records.h"
#include "db/requests/write_requests.h"

namespace kr::purchases {

inline constexpr std::size_t kMaxAttachmentBytes = 8 * 1024 * 1024;

// The name an attachment is stored and shown under: the last piece of what
// was received after any "/" or "\\", without control characters or the
// marks that reorder text, trimmed; 1 to 255 characters, not "." or "..",
// valid UTF-8 ("Nom de fichier invalide"). It is only ever a label: no file
// is named after it.
std::string attachment_display_name(std::string_view received);

// Checks, before the database is touched: the display name
// (attachment_display_name); 1 to 8,388,608 bytes ("Le
// justificatif est vide ou dépasse 8 Mo"); a type among image/png,
// image/jpeg, image/webp, image/tiff, image/heic and application/pdf
// (trimmed, ASCII lower-cased) whose signature opens the content ("Le
// fichier doit être une image ou un PDF authentique"). Then the purchase
// must exist ("Facture fournisseur introuvable"). Returns the stored record.
// With a request id: its refusals after the content checks; sent again, the
// first record (`again`) and nothing stored.
db::Written<PurchaseAttachment> purchase_attachment_store(
    db::DbState& db, const std::string& purchase_id, const std::string& file_name, const std::string& mime_type,
    std::span<const std::uint8_t> content, const std::string& uploader_id, const std::string& uploader_name,
    const std::optional<std::string>& request_id = std::nullopt);

// "Justificatif introuvable"; "Justificatif corrompu : l'empreinte ne
// correspond plus" when the bytes no longer match their size or digest.
PurchaseAttachmentContent purchase_attachment_fetch(db::DbState& db, const std::string& attachment_id);

// The purchase's attachments without content, by upload time then id; an
// unknown purchase has none.
std::vector<PurchaseAttachment> purchase_attachments_select(db::DbState& db, const std::string& purchase_id);

}  // namespace kr::purchases
