#pragma once
// Sealing of secrets at rest, bound to this machine.
//
// A sealer turns clear bytes into an opaque blob that only this machine can
// open again, and back. It stands in for the platform's machine-scope data
// protection: any program of this installation on the same machine can
// unseal, a copy of the blob taken to another machine cannot.
//
// Callers add their own context to failures: a sealer throws kr::Error with
// the bare reason ("the sealed data does not open with this machine's key"),
// never with any part of the secret.
#include <string>
#include <string_view>

namespace kr::secrets {

class SecretSealer {
 public:
  virtual ~SecretSealer() = default;

  // The sealed blob of `clear` (any bytes). Throws kr::Error(reason).
  virtual std::string seal(std::string_view clear) const = 0;
  // The clear bytes of a blob made by seal() on this machine. Throws
  // kr::Error(reason) for a damaged blob or one sealed elsewhere.
  virtual std::string unseal(std::string_view blob) const = 0;
};

// The machine's own sealer (MachineKeySealer over machine_key_dir(), the
// folder being looked up again at every call so that KR_MACHINE_KEY_DIR set by
// a test takes effect). Thread-safe.
const SecretSealer& machine_sealer();

}  // namespace kr::secrets
