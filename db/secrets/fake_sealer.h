#pragma once
// A sealer for tests: deterministic, keyless, and able to play "another
// machine" or a refusing platform. Its blobs are "fake-sealed:" + machine name
// + ":" + the clear bytes reversed, so they never show the secret as is.
#include <optional>
#include <string>

#include "db/secrets/secret_sealer.h"

namespace kr::secrets {

class FakeSealer final : public SecretSealer {
 public:
  explicit FakeSealer(std::string machine = "this-machine") : machine_(std::move(machine)) {}

  // Makes every seal / unseal fail with `reason`.
  void refuse_seal(std::string reason) { seal_refusal_ = std::move(reason); }
  void refuse_unseal(std::string reason) { unseal_refusal_ = std::move(reason); }

  std::string seal(std::string_view clear) const override;
  // Fails with "sealed on another machine" for a blob of another FakeSealer
  // name and "not a sealed blob" for anything else.
  std::string unseal(std::string_view blob) const override;

 private:
  std::string machine_;
  std::optional<std::string> seal_refusal_;
  std::optional<std::string> unseal_refusal_;
};

}  // namespace kr::secrets
