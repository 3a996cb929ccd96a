// The stored text of a sealed secret: its format checks, hex decoding, and
// the texts of sealing and unsealing failures.
#include <gtest/gtest.h>

#include <regex>

#include "db/error.h"
#include "db/secrets/fake_sealer.h"
#include "db/secrets/machine_key_sealer.h"
#include "db/secrets/protected_secret.h"
#include "tests/support/temp_dir.h"

namespace kr::db {
namespace {

// Returns the exact wording of a thrown Error for comparison; exceptions of other types pass
// through to the test runner.
std::string error_of(auto&& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.what();
  }
  return "<no error>";
}

// The cast to unsigned char is required because toupper is undefined for negative values. Digits
// come back unchanged, so hex text keeps its meaning.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(ProtectedSecret, RoundTripsAsLowercaseHexAfterThePrefix) {
  test::TempDir dir;
  const secrets::MachineKeySealer machine(dir / "keys");
  const secrets::FakeSealer fake;
  // The casts give both pointers one type, which the braced list needs. Both sealers then go
  // through the same interface and must yield the same stored form.
  for (const secrets::SecretSealer* sealer : {static_cast<const secrets::SecretSealer*>(&machine),
                                              static_cast<const secrets::SecretSealer*>(&fake)}) {
    for (const std::string clear : {"postgres://pos:pw@db-server:5432/pos", "clé « spéciale » 🔑", ""}) {
      const std::string sealed = protect_database_secret(clear, *sealer);
      // regex_match must cover the whole text, so this also proves an even number of digits. An
      // empty digit run would pass the pattern.
      EXPECT_TRUE(std::regex_match(sealed, std::regex("dpapi-machine:([0-9a-f]{2})*"))) << sealed;
      // Position 14 is just past "dpapi-machine:". Only the digits may change case; an upper-case
      // prefix is refused in the next test.
      EXPECT_EQ(unprotect_database_secret(sealed, *sealer), clear);
      // Upper-case digits pass the format checks and decode the same.
      EXPECT_EQ(unprotect_database_secret("dpapi-machine:" + upper(sealed.substr(14)), *sealer), clear);
    }
  }
}

// The rows follow the order of the checks: prefix, even length, digits, and last the sealer
// itself.
TEST(ProtectedSecret, UnsealingChecksTheFormatFirst) {
  const secrets::FakeSealer sealer;
  const std::string valid = protect_database_secret("pw", sealer);
  struct Case {
    std::string sealed;
    std::string error;
  };
  // A bare prefix is valid hex for zero bytes, and "ABCD" for two, so both reach the sealer and
  // get its refusal. "+f" and " f" guard against number parsers that accept a sign or leading
  // space. The accented letter is two bytes, so it passes the length check and fails on its
  // digits.
  const Case cases[] = {
      {"", "Unsupported protected-secret format"},
      {"dpapi-machine", "Unsupported protected-secret format"},
      {"DPAPI-MACHINE:" + valid.substr(14), "Unsupported protected-secret format"},
      {"dpapi-user:00", "Unsupported protected-secret format"},
      {valid + "0", "Protected secret has invalid hex length"},
      {"dpapi-machine:abc", "Protected secret has invalid hex length"},
      {"dpapi-machine:zz", "invalid digit found in string"},
      {"dpapi-machine:0g", "invalid digit found in string"},
      {"dpapi-machine:+f", "invalid digit found in string"},
      {"dpapi-machine: f", "invalid digit found in string"},
      {"dpapi-machine:\xC3\xA9", "invalid digit found in string"},  // "é": two bytes, not digits
      {"dpapi-machine:", "This machine could not unlock the database credential: not a sealed blob"},
      {"dpapi-machine:ABCD", "This machine could not unlock the database credential: not a sealed blob"},
  };
  // The row's text is printed on failure, as the rows have no names.
  for (const Case& c : cases) EXPECT_EQ(error_of([&] { unprotect_database_secret(c.sealed, sealer); }), c.error) << c.sealed;
}

TEST(ProtectedSecret, FailuresCarryTheSealersReasonAndNeverTheSecret) {
  secrets::FakeSealer refusing;
  refusing.refuse_seal("no key folder");
  // Comparing the whole message also proves that the secret is not part of it.
  const std::string err = error_of([&] { protect_database_secret("s3cret-pw", refusing); });
  EXPECT_EQ(err, "Windows could not protect the database credential: no key folder");

  // The names given to the two fake sealers play the part of two machines: what one seals, the
  // other refuses.
  const std::string sealed_elsewhere = protect_database_secret("s3cret-pw", secrets::FakeSealer("other-pc"));
  EXPECT_EQ(error_of([&] { unprotect_database_secret(sealed_elsewhere, secrets::FakeSealer("this-pc")); }),
            "This machine could not unlock the database credential: sealed on another machine");

  test::TempDir dir;
  const std::string real = protect_database_secret("s3cret-pw", secrets::MachineKeySealer(dir / "a"));
  secrets::MachineKeySealer b(dir / "b");
  // Sealing anything gives "b" a key of its own; without it the error would be about a missing key
  // file.
  b.seal("");
  EXPECT_EQ(error_of([&] { unprotect_database_secret(real, b); }),
            "This machine could not unlock the database credential: the sealed data does not open with this machine's key");
}

// Sealing works on bytes, but the recovered text must be UTF-8, and the error gives the zero-based
// position of the first bad byte.
TEST(ProtectedSecret, ClearBytesMustBeUtf8) {
  const secrets::FakeSealer sealer;
  // The literal is split because a hex escape takes every hex digit after it, and "b" is one. 0xFF
  // can never start a sequence, and it stands at index 1.
  EXPECT_EQ(error_of([&] { unprotect_database_secret(protect_database_secret("a\xFF" "b", sealer), sealer); }),
            "invalid utf-8 sequence of 1 bytes from index 1");
  // 0xE2 opens a three-byte sequence at index 2, but only one of its two continuation bytes
  // follows.
  EXPECT_EQ(error_of([&] { unprotect_database_secret(protect_database_secret("ab\xE2\x82", sealer), sealer); }),
            "incomplete utf-8 byte sequence from index 2");
}

TEST(DecodeHexPair, ReadsPairsOfEitherCase) {
  EXPECT_EQ(decode_hex_pair(""), "");
  // The length is given because the first byte is NUL.
  EXPECT_EQ(decode_hex_pair("00ff7Fa0"), std::string("\x00\xff\x7f\xa0", 4));
  EXPECT_EQ(encode_hex_lower(std::string("\x00\xff\x7f\xa0", 4)), "00ff7fa0");
  // The odd-length "0" gets the digit error here; the separate length message belongs to
  // unprotect_database_secret, which checks that before decoding.
  for (const char* bad : {"0", "fg", "-1", "+1", "0x", "ab c"})
    EXPECT_EQ(error_of([&] { decode_hex_pair(bad); }), "invalid digit found in string") << bad;
}

}  // namespace
}  // namespace kr::db
