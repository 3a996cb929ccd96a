#pragma once
// Receipts filed with an expense: a photograph or a PDF of at most 8 MiB,
// kept in the database with the SHA-256 taken when it arrived. The rows can
// never change (the schema's triggers refuse updates and deletions) and
// every read checks the bytes against their digest. The declared type is
// trusted: a receipt is only ever shown back, never run.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/expenses/expense_records.h"
#include "db/frame/db_state.h"

namespace kr::expenses {

inline constexpr std::size_t kMaxExpenseAttachmentBytes = 8 * 1024 * 1024;

// Checks, in order, before the database is touched: the display name
// ("Nom de fichier invalide"; see purchases::attachment_display_name), the
// declared type trimmed and lower-cased among the six image and PDF types
// ("Seuls les justificatifs image ou PDF sont acceptés"), "Le justificatif
// est vide", "Le justificatif dépasse 8 Mo". Then "Dépense introuvable".
// Sent again under the same `request_id` after a lost reply, it answers the
// attachment it stored and stores nothing.
ExpenseAttachment expense_attachment_insert(db::DbState& db, const std::string& expense_id,
                                            const std::string& file_name, const std::string& mime_type,
                                            std::span<const std::uint8_t> content, const std::string& uploader_id,
                                            const std::string& uploader_name, const std::string& uploaded_at,
                                            const std::optional<std::string>& request_id = std::nullopt);

// "Justificatif introuvable"; "Justificatif <name> corrompu : l'empreinte ne
// correspond plus" when the bytes no longer match their digest or size.
ExpenseAttachmentContent expense_attachment_fetch(db::DbState& db, const std::string& attachment_id);

// One expense's attachments, or every one, by upload time then id.
std::vector<ExpenseAttachment> expense_attachments_select(db::DbState& db,
                                                          const std::optional<std::string>& expense_id);

}  // namespace kr::expenses
