#pragma once
// The sealing of secrets kept on this PC, as the signing secret needs it.
// The PC's own sealer produces "dpapi-machine:" followed by lowercase
// hexadecimal; another PC (another machine key) cannot open the result.
#include <string>
#include <string_view>

namespace kr::auth {

class SecretSealer {
 public:
  virtual ~SecretSealer() = default;
  // Throws kr::Error with the sealing failure text.
  virtual std::string protect(std::string_view text) = 0;
  // Throws kr::Error when the text cannot be opened on this PC.
  virtual std::string unprotect(std::string_view sealed) = 0;
};

}  // namespace kr::auth
