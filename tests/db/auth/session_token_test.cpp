// Session tokens: form, lifetime and leeway, algorithm, signature, claims.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "db/auth/session_token.h"
#include "db/util/clock.h"
#include "tests/db/auth/auth_fixture.h"

namespace kr::auth {
namespace {

using test::error_of;
// Tests the token format without a database: tokens come from issue_session_token or are put
// together by forge(), and verify_session_token judges them under a ScopedClock. forge() signs
// whatever header and payload it is given, so a refusal can be pinned on the content and not on a
// bad signature. part() goes the other way and decodes one section of an issued token for
// inspection.
const Bytes kSecret(32, 7);
const Bytes kOther(32, 8);
// The payloads written out below carry exp 1700043200, which is this time plus 43200 seconds.
// Changing it means changing them too.
const SystemTime kT0 = SystemTime(std::chrono::seconds(1'700'000'000));

// Counts parts from 0 and expects the part to exist. In "aa.bb.cc" with i = 1, a becomes 3 and b
// is 5, so "bb" is decoded; the last part has no dot after it and runs to the end.
std::string part(const std::string& token, int i) {
  std::size_t a = 0;
  for (int k = 0; k < i; ++k) a = token.find('.', a) + 1;
  std::size_t b = token.find('.', a);
  std::string out;
  base64url_decode(token.substr(a, b == std::string::npos ? std::string::npos : b - a), out);
  return out;
}

// A token with any header and payload, signed with HMAC over `md`.
std::string forge(const std::string& header, const std::string& payload, const Bytes& key,
                  const EVP_MD* md = EVP_sha256()) {
  // The signature covers the encoded text with its dot, not the raw JSON.
  std::string input = base64url_encode(header) + "." + base64url_encode(payload);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(md, key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(input.data()), input.size(),
       mac, &len);
  // The buffer has room for the longest digest, so only the len bytes written are encoded: 32 for
  // SHA-256, 64 for SHA-512.
  return input + "." + base64url_encode(std::string(reinterpret_cast<char*>(mac), len));
}

// Compared byte for byte with an issued header, so the order of its two fields matters.
const std::string kHs256 = R"({"typ":"JWT","alg":"HS256"})";

TEST(SessionToken, IssuedTokenHasTheFixedHeaderAndClaimsInOrder) {
  ScopedClock clock(kT0);
  std::string t = issue_session_token(kSecret, "user-1", "Ana", "cashier", nlohmann::json{{"canViewReports", true}});
  EXPECT_EQ(part(t, 0), kHs256);
  // Parsed as ordered JSON because the claims' order is checked below, and a plain object would
  // sort them.
  auto payload = nlohmann::ordered_json::parse(part(t, 1));
  std::vector<std::string> keys;
  for (auto& [k, v] : payload.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"sub", "name", "role", "permissions", "exp", "iat"}));
  EXPECT_EQ(payload["exp"].get<std::uint64_t>() - payload["iat"].get<std::uint64_t>(), 43200u);
  EXPECT_EQ(payload["iat"].get<std::uint64_t>(), 1'700'000'000u);
  Claims c = verify_session_token(kSecret, t);
  EXPECT_EQ(c.sub, "user-1");
  EXPECT_EQ(c.permissions, (nlohmann::json{{"canViewReports", true}}));
}

TEST(SessionToken, ExpiryHasSixtySecondsOfLeeway) {
  std::string t;
  {
    ScopedClock clock(kT0);
    t = issue_session_token(kSecret, "u", "n", "manager", nullptr);
  }
  // Expiry falls at 43200, so 43260 is the last second accepted and 43261 the first refused.
  struct Case {
    int after;
    bool ok;
  } cases[] = {{0, true}, {43200, true}, {43260, true}, {43261, false}, {90000, false}};
  for (auto c : cases) {
    ScopedClock clock(kT0 + std::chrono::seconds(c.after));
    EXPECT_EQ(error_of([&] { verify_session_token(kSecret, t); }) == "<no error>", c.ok) << c.after;
  }
}

TEST(SessionToken, RefusesForgedOrMalformedTokens) {
  ScopedClock clock(kT0);
  // Valid at kT0, so the cases that combine it with another header are refused for that header
  // alone.
  const std::string good_payload =
      R"({"sub":"u","name":"n","role":"manager","permissions":null,"exp":1700043200,"iat":1700000000})";
  std::string issued = issue_session_token(kSecret, "u", "n", "manager", nullptr);
  // The forged three-part tokens carry a signature that fits their content, so each is refused for
  // its header or for a claim that is missing or of the wrong type. The HS512 case shows that the
  // header does not get to choose the algorithm. The tampered token keeps the issued header and
  // signature and changes just the role in between.
  struct Case {
    const char* what;
    std::string token;
    const Bytes* key;
  } cases[] = {
      {"HS512 signed correctly", forge(R"({"typ":"JWT","alg":"HS512"})", good_payload, kSecret, EVP_sha512()), &kSecret},
      {"no algorithm", forge(R"({"typ":"JWT"})", good_payload, kSecret), &kSecret},
      {"other secret", issued, &kOther},
      {"tampered payload", issued.substr(0, issued.find('.') + 1) + base64url_encode(R"({"sub":"u","name":"n","role":"cashier","permissions":null,"exp":1700043200,"iat":1700000000})") +
                               issued.substr(issued.rfind('.')),
       &kSecret},
      {"two parts", "abc.def", &kSecret},
      {"blank", "", &kSecret},
      {"header not JSON", forge("nope", good_payload, kSecret), &kSecret},
      {"no exp", forge(kHs256, R"({"sub":"u","name":"n","role":"r","permissions":null,"iat":1})", kSecret), &kSecret},
      {"exp as text", forge(kHs256, R"({"sub":"u","name":"n","role":"r","permissions":null,"exp":"1700043200","iat":1})", kSecret), &kSecret},
      {"no iat", forge(kHs256, R"({"sub":"u","name":"n","role":"r","permissions":null,"exp":1700043200})", kSecret), &kSecret},
      {"name a number", forge(kHs256, R"({"sub":"u","name":5,"role":"r","permissions":null,"exp":1700043200,"iat":1})", kSecret), &kSecret},
      {"no permissions", forge(kHs256, R"({"sub":"u","name":"n","role":"r","exp":1700043200,"iat":1})", kSecret), &kSecret},
  };
  for (const auto& c : cases) EXPECT_NE(error_of([&] { verify_session_token(*c.key, c.token); }), "<no error>") << c.what;
}

TEST(SessionToken, ExtraClaimsAreIgnoredAndNullPermissionsAccepted) {
  ScopedClock clock(kT0);
  // The nbf claim lies well after kT0, so a verifier that honoured it would refuse this token.
  std::string t = forge(kHs256,
                        R"({"sub":"u","name":"n","role":"cashier","permissions":null,"exp":1700043200,"iat":1700000000,)"
                        R"("aud":"x","nbf":1900000000})",
                        kSecret);
  Claims c = verify_session_token(kSecret, t);
  EXPECT_EQ(c.role, "cashier");
  EXPECT_TRUE(c.permissions.is_null());
}

}  // namespace
}  // namespace kr::auth
