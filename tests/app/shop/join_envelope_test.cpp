// The join envelope: a code typed loosely still opens it, each refusal comes
// from its own check and in the right order, and the JSON forms of the ticket
// and the envelope.
#include "app/shop/join_envelope.h"

#include <gtest/gtest.h>

#include "db/error.h"

namespace kr::shop {
namespace {

// Sixteen symbols in four groups. It contains both 0 and 1, so the tests can type the letters
// mistaken for them.
const char* kCode = "7K3M-0QZ1-XW9P-HB2D";

JoinTicket ticket() {
  return JoinTicket{"Épicerie du port", 54329, "Ab3dEf6hIj9kLm2nOp5qRs8tUv1wXy4z", "00ff",
                    "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"};
}

// Only Error is turned into text; another exception type would escape and fail the test. The
// closing text matches no expected error, so a case that wrongly succeeds shows up.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(JoinCode, Normalisation) {
  struct Case {
    const char* typed;
    const char* symbols;
  };
  // A letter that is no symbol is dropped, not reported: the code ending in U comes out with 15
  // symbols, and its length is what later gets it refused.
  for (const auto& c : std::vector<Case>{
           {"7K3M-0QZ1-XW9P-HB2D", "7K3M0QZ1XW9PHB2D"},
           {"7k3m oqzi xw9p hb2d", "7K3M0QZ1XW9PHB2D"},  // lower case, spaces, o for 0, i for 1
           {"7K3M-0QZL-XW9P-HB2D", "7K3M0QZ1XW9PHB2D"},  // l for 1
           {"7K3M-0QZ1-XW9P-HB2U", "7K3M0QZ1XW9PHB2"},   // U is no symbol
           {"é7K3M", "7K3M"},                           // non-ASCII dropped
       }) {
    EXPECT_EQ(normalize_join_code(c.typed), c.symbols) << c.typed;
  }
}

TEST(JoinEnvelope, OpensWithTheCodeTypedLoosely) {
  const JoinEnvelope env = seal_join_envelope(ticket(), kCode);
  // Both are hex text, two digits to a byte: 16 bytes of salt and 12 of nonce.
  EXPECT_EQ(env.salt.size(), 32u);
  EXPECT_EQ(env.nonce.size(), 24u);
  EXPECT_EQ(env.sealed.find("Ab3dEf"), std::string::npos);
  const JoinTicket t = open_join_envelope(env, "7k3m 0qzi xw9p hb2d");
  EXPECT_EQ(t.store_name, "Épicerie du port");
  EXPECT_EQ(t.port, 54329);
  EXPECT_EQ(t.password, ticket().password);
  EXPECT_EQ(t.auth_secret, "00ff");
  EXPECT_EQ(t.certificate, ticket().certificate);
  // Upper-case hex is read too; a second seal has its own salt and nonce.
  JoinEnvelope upper = env;
  // The cast to unsigned char is needed because toupper() is undefined for negative values.
  for (auto& c : upper.sealed) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(open_join_envelope(upper, kCode).password, ticket().password);
  const JoinEnvelope again = seal_join_envelope(ticket(), kCode);
  EXPECT_NE(again.salt, env.salt);
  EXPECT_NE(again.nonce, env.nonce);
}

TEST(JoinEnvelope, Refusals) {
  const JoinEnvelope env = seal_join_envelope(ticket(), kCode);
  // Each case starts from a copy of the same good envelope, so that nothing but its own change can
  // cause the error.
  auto with = [&](auto change) {
    JoinEnvelope e = env;
    change(e);
    return e;
  };
  // One hex digit is replaced by another, so the text still decodes and the failure has to come
  // from opening the sealed data.
  std::string flipped = env.sealed;
  flipped[3] = flipped[3] == '0' ? '1' : '0';
  struct Case {
    const char* name;
    JoinEnvelope envelope;
    std::string code;
    std::string error;
  };
  // Two rows combine a broken envelope with the code "bad" and expect the envelope's error, which
  // fixes the order of those checks. A nonce that is valid hex but one byte short counts as a bad
  // code. The last row's code has 16 valid symbols, so it is refused only when the seal does not
  // open.
  const std::vector<Case> cases = {
      {"version 2", with([](JoinEnvelope& e) { e.version = 2; }), "bad", "shop:bad-envelope"},
      {"odd salt", with([](JoinEnvelope& e) { e.salt += "a"; }), kCode, "shop:bad-envelope"},
      {"non-hex salt", with([](JoinEnvelope& e) { e.salt[0] = 'g'; }), kCode, "shop:bad-envelope"},
      {"non-hex nonce", with([](JoinEnvelope& e) { e.nonce[0] = 'z'; }), "bad", "shop:bad-envelope"},
      {"short nonce", with([](JoinEnvelope& e) { e.nonce = e.nonce.substr(2); }), kCode, "shop:bad-code"},
      {"15 symbols", env, "7K3M-0QZ1-XW9P-HB2", "shop:bad-code"},
      {"a U in the code", env, "7K3M-0QZ1-XW9P-HB2U", "shop:bad-code"},
      {"short salt", with([](JoinEnvelope& e) { e.salt = "0011223344"; }), kCode, "Salt is too short"},
      {"non-hex sealed", with([](JoinEnvelope& e) { e.sealed[0] = 'x'; }), kCode, "shop:bad-envelope"},
      {"one changed digit", with([&](JoinEnvelope& e) { e.sealed = flipped; }), kCode, "shop:bad-code"},
      {"wrong code", env, "7K3M-0QZ1-XW9P-HB2E", "shop:bad-code"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { open_join_envelope(c.envelope, c.code); }), c.error) << c.name;
  }
}

TEST(JoinEnvelope, JsonForms) {
  // The whole text is compared, so the order of the members is fixed too, and the newline must
  // appear escaped.
  EXPECT_EQ(write_join_ticket(JoinTicket{"A", 54329, "p", "s", "c\n"}),
            R"({"store_name":"A","port":54329,"password":"p","auth_secret":"s","certificate":"c\n"})");
  const JoinEnvelope e{1, "aa", "bb", "cc"};
  EXPECT_EQ(write_join_envelope(e), R"({"version":1,"salt":"aa","nonce":"bb","sealed":"cc"})");

  // In the array form position gives the meaning: version, salt, nonce, sealed. The object form
  // takes its members in any order and ignores unknown ones such as "x".
  const auto as_array = read_join_envelope(nlohmann::json::parse(R"([1,"aa","bb","cc"])"));
  EXPECT_EQ(write_join_envelope(as_array), write_join_envelope(e));
  EXPECT_EQ(read_join_envelope(nlohmann::json::parse(R"({"x":0,"sealed":"cc","nonce":"bb","salt":"aa","version":1})"))
                .sealed,
            "cc");
  // Refused here are arrays of three and five items, a fractional and a negative version, an
  // object without "sealed", and a plain string.
  for (const char* bad : {R"([1,"ab","cd"])", R"([1,"a","b","c","d"])", R"({"version":1.5,"salt":"","nonce":"","sealed":""})",
                          R"({"version":-1,"salt":"","nonce":"","sealed":""})", R"({"version":1,"salt":"","nonce":""})",
                          R"("text")"}) {
    EXPECT_THROW(read_join_envelope(nlohmann::json::parse(bad)), Error) << bad;
  }

  // An unknown member and a space after the closing brace do no harm.
  EXPECT_EQ(parse_join_ticket(R"({"store_name":"A","port":1,"password":"p","auth_secret":"s","certificate":"c","new":true} )")
                .store_name,
            "A");
  // In turn: a missing certificate, a port above 65535, a member given twice, and text left over
  // after the object.
  for (const char* bad : {R"({"store_name":"A","port":1,"password":"p","auth_secret":"s"})",
                          R"({"store_name":"A","port":70000,"password":"p","auth_secret":"s","certificate":"c"})",
                          R"({"store_name":"A","store_name":"B","port":1,"password":"p","auth_secret":"s","certificate":"c"})",
                          R"({"store_name":"A","port":1,"password":"p","auth_secret":"s","certificate":"c"} x)"}) {
    EXPECT_THROW(parse_join_ticket(bad), Error) << bad;
  }
}

}  // namespace
}  // namespace kr::shop
