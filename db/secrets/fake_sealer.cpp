/*
 * Imitates a sealer by plain text manipulation, with no cryptography. A refusal reason, once set,
 * is checked before anything else in seal or unseal.
 */
#include "db/secrets/fake_sealer.h"

#include <algorithm>

#include "db/error.h"

namespace kr::secrets {

namespace {
constexpr std::string_view kPrefix = "fake-sealed:";
}

// For machine "pc", the clear bytes "abc" become "fake-sealed:pc:cba".
std::string FakeSealer::seal(std::string_view clear) const {
  if (seal_refusal_) fail(*seal_refusal_);
  std::string blob = std::string(kPrefix) + machine_ + ":";
  blob.append(clear.rbegin(), clear.rend());
  return blob;
}

std::string FakeSealer::unseal(std::string_view blob) const {
  if (unseal_refusal_) fail(*unseal_refusal_);
  if (!blob.starts_with(kPrefix)) fail("not a sealed blob");
  blob.remove_prefix(kPrefix.size());
  // The first colon ends the machine name, so colons within the reversed bytes are kept.
  const std::size_t colon = blob.find(':');
  if (colon == std::string_view::npos) fail("not a sealed blob");
  if (blob.substr(0, colon) != machine_) fail("sealed on another machine");
  blob.remove_prefix(colon + 1);
  return std::string(blob.rbegin(), blob.rend());
}

}  // namespace kr::secrets
