#pragma once
// The print queue: one row per print request of the front end, keyed by the
// caller's request key so that a request sent again prints at most once.
// A job goes sending (stored claimed, or a claim of a queued one) -> sent,
// failed or uncertain (a finish). Only "failed" (nothing reached the paper)
// may be claimed again; "uncertain" never is: somebody has to look at the
// printer first.
//
// Each operation is one transaction and holds the database lock for its own
// statements only, never while the bytes travel.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/frame/db_state.h"

namespace kr::print {

inline constexpr std::size_t kMaxPayloadBytes = 1048576;
inline constexpr std::size_t kMaxRequestKeyBytes = 255;

inline constexpr std::string_view kBadIdentity = "Identité ou destination d'impression invalide";
inline constexpr std::string_view kBadKind = "Type d'impression invalide";
inline constexpr std::string_view kBadPayload = "Document d'impression vide ou trop grand";
inline constexpr std::string_view kKeyReused = "Cette impression possède déjà une autre destination ou un autre contenu";
inline constexpr std::string_view kNotClaimable =
    "Cette impression ne peut pas être relancée automatiquement; vérifiez d'abord le papier";
inline constexpr std::string_view kCorruptSqlite =
    "Contenu d'impression corrompu; vérifiez l'impression avant toute relance";
inline constexpr std::string_view kCorruptPostgres = "Contenu d'impression corrompu";
inline constexpr std::string_view kBadStatus = "Statut d'impression invalide";
inline constexpr std::string_view kNoAttempt = "Tentative d'impression introuvable";

struct PrintJob {
  std::string id;
  std::string requestKey;
  std::string kind;
  std::string documentId;
  std::string printerDestination;
  std::string status;
  std::int64_t attemptCount = 0;
  std::optional<std::string> lastError;
  std::string createdAt;
  std::string updatedAt;
  std::optional<std::string> sentAt;
  std::string createdBy;
};

struct InsertedJob {
  PrintJob job;
  bool created = false;
};

struct ClaimedJob {
  PrintJob job;
  std::vector<std::uint8_t> payload;
};

// The twelve keys in record order; absent texts as null.
nlohmann::ordered_json print_job_json(const PrintJob& job);
nlohmann::ordered_json print_jobs_json(const std::vector<PrintJob>& jobs);

// Stores the job once per request key, claimed for its first send
// ("sending", one attempt: the caller sends the bytes it holds). The same key
// with the same document, kind, destination and bytes answers the existing
// job (created false) whatever its state; a key reused with anything else is
// refused. The checks run before the lock: a refused insert writes nothing.
InsertedJob print_job_insert(db::DbState& db, const std::string& request_key, const std::string& kind,
                             const std::string& document_id, const std::string& destination,
                             const std::vector<std::uint8_t>& payload, const std::string& user_id);

// Moves a queued job (or a failed one when `allow_failed`) to "sending" in
// one conditional update, so of two tills only one gets it, and returns the
// stored bytes checked against their digest.
ClaimedJob print_job_claim(db::DbState& db, const std::string& job_id, bool allow_failed);

// Records the outcome of a claimed job: "sent", "failed" or "uncertain".
PrintJob print_job_finish(db::DbState& db, const std::string& job_id, std::string_view status,
                          const std::optional<std::string>& error);

// The 200 newest jobs of every user and till, without their payloads.
std::vector<PrintJob> print_job_list(db::DbState& db);

}  // namespace kr::print
