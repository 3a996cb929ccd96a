#pragma once
// The machine's sealer: AES-256-GCM under a random 32-byte key kept in the
// file "machine.key" (mode 0600) in a folder apart from the data folder, so
// that a copied data folder alone cannot be unsealed.
//
// The folder, in order of preference:
//   1. $KR_MACHINE_KEY_DIR when set and not empty (tests use it);
//   2. the machine-wide "/var/lib/kavrelo" when its key can be read or the
//      folder can be written (created when missing and /var/lib is writable);
//   3. the user's configuration folder: $XDG_CONFIG_HOME/kavrelo when that is
//      an absolute path, else $HOME/.config/kavrelo.
//
// The key is created on the first seal. Creation is race-safe: each process
// writes a candidate key to its own temporary file, flushes it, and moves it
// into place only if no key exists yet; a loser discards its candidate and
// uses the winner's, so concurrent processes always agree on one key.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "db/secrets/aes_gcm_blob.h"
#include "db/secrets/secret_sealer.h"

namespace kr::secrets {

inline constexpr const char* kMachineKeyFileName = "machine.key";

// The folder of the machine key, as described above. Throws kr::Error when no
// folder can be named (no KR_MACHINE_KEY_DIR, machine folder not usable, and
// neither XDG_CONFIG_HOME nor HOME set).
std::filesystem::path machine_key_dir();

class MachineKeySealer final : public SecretSealer {
 public:
  // Looks up machine_key_dir() at every call.
  MachineKeySealer() = default;
  // Always uses `key_dir`.
  explicit MachineKeySealer(std::filesystem::path key_dir) : fixed_dir_(std::move(key_dir)) {}

  std::string seal(std::string_view clear) const override;
  std::string unseal(std::string_view blob) const override;

  // The key file this sealer uses now.
  std::filesystem::path key_path() const;

 private:
  // Reads the key, or creates it when `create` and it is missing. Throws
  // kr::Error(reason).
  MachineKey key(bool create) const;

  std::optional<std::filesystem::path> fixed_dir_;
  mutable std::mutex mu_;
  mutable std::map<std::filesystem::path, MachineKey> cache_;  // by key file
};

}  // namespace kr::secrets
