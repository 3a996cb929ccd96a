#pragma once
// The backup archive: one file holding an encrypted image of the whole
// database (a SQLite file or a PostgreSQL custom-format dump).
//
//   form 2: "KRBK2" | key id (8) | nonce (12) | AES-256-GCM ciphertext | tag (16)
//   form 1: "KRBK1" | nonce (12) | AES-256-GCM ciphertext | tag (16)
//
// No associated data; the key id only chooses the key. Form 2 is sealed with
// the key of the shop's recovery code, form 1 with KR_BACKUP_KEY. Archives are
// sealed and opened in chunks, so a large database never sits in memory, and
// an opened image only takes its name once the tag has checked.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kr::db::backup {

using ArchiveKey = std::array<std::uint8_t, 32>;
using ArchiveNonce = std::array<std::uint8_t, 12>;

// Fixed for ever: archives sealed with other values do not open.
inline constexpr std::string_view kRecoveryTag = "kavrelo-backup-code1";
inline constexpr std::string_view kKeyIdTag = "kavrelo-backup-kid";

// The normalised 24-symbol code of a typed or stored text, or nothing.
std::optional<std::string> parse_backup_recovery_code(std::string_view text);
// Six groups of four joined by "-".
std::string display_backup_recovery_code(std::string_view code);
// A fresh code from 15 random bytes.
std::string new_backup_recovery_code();

ArchiveKey backup_key_from_recovery_code(std::string_view code);
std::string backup_key_id(const ArchiveKey& key);  // 8 bytes
// SHA-256 of KR_BACKUP_KEY exactly as set.
ArchiveKey backup_environment_key(std::string_view value);
// KR_BACKUP_KEY when it is set (present, non-empty, UTF-8).
std::optional<std::string> backup_environment_value();
// The key of the first present candidate whose id equals `key_id`.
std::optional<ArchiveKey> find_backup_key_by_id(std::span<const std::optional<std::string>> candidates,
                                                std::string_view key_id);

struct SealKey {
  ArchiveKey key{};
  int form = 2;
};

// The archive bytes of `image` (whole, for small images and tests).
std::string seal_backup_bytes(std::string_view image, const SealKey& key, const ArchiveNonce& nonce);
// Streams `image` into `archive` (created or truncated), flushed to disk with
// fsync. Returns the SHA-256 of the archive's bytes in lower-case hex.
// Failure: kr::Error with the file operation's text, or
// "Echec du chiffrement de la sauvegarde".
std::string seal_backup_file(const std::filesystem::path& image, const std::filesystem::path& archive,
                             const SealKey& key, const ArchiveNonce& nonce);
ArchiveNonce random_archive_nonce();

enum class ArchiveOutcome { Image, NotArchive, Damaged, NoMatchingCode, NoForm1Key, Form1KeyRejected };

struct OpenedArchive {
  ArchiveOutcome outcome = ArchiveOutcome::NotArchive;
  std::string kind;  // "sqlite", "postgres" or "" for Image
};

// Opens `archive` with the candidate codes in order and the form-1 key, and
// writes the image to `image` (through "<image>.part", renamed once the tag
// checked). An image that is neither a SQLite file nor a dump reads as
// Damaged; on any outcome but Image nothing is left at either path. File
// errors throw kr::Error.
OpenedArchive open_backup_file(const std::filesystem::path& archive, const std::filesystem::path& image,
                               std::span<const std::optional<std::string>> candidates,
                               const std::optional<ArchiveKey>& form1_key);
// The same over bytes in memory; the image is returned in `image_out`.
ArchiveOutcome open_backup_bytes(std::string_view archive, std::span<const std::optional<std::string>> candidates,
                                 const std::optional<ArchiveKey>& form1_key, std::string& image_out);

// "sqlite", "postgres" or "" from an image's first bytes.
std::string backup_image_kind(std::string_view head);

}  // namespace kr::db::backup
