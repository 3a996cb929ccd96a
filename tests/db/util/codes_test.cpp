// Base-32 codes, the two cleaners of typed codes, file names and hex.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/util/codes.h"

namespace kr {
namespace {

// Checks base-32 codes of five bits per symbol in both directions, then the cleaners that prepare
// typed codes for decoding, and last file names and hex text. Decoding returns an optional: no
// value means a foreign character, while an empty byte list is a valid result. bytes_of turns
// expected text into the byte vector which that result is compared with.
std::vector<unsigned char> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base32, AlphabetValues) {
  struct Case {
    char symbol;
    int value;
  } cases[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'H', 17}, {'J', 18}, {'K', 19},
               {'M', 20}, {'N', 21}, {'P', 22}, {'T', 26}, {'V', 27}, {'Z', 31}};
  ASSERT_EQ(kBase32Alphabet.size(), 32u);
  for (const auto& c : cases) EXPECT_EQ(kBase32Alphabet.find(c.symbol), static_cast<std::size_t>(c.value)) << c.symbol;
  for (char absent : {'I', 'L', 'O', 'U'}) EXPECT_EQ(kBase32Alphabet.find(absent), std::string_view::npos);
}

TEST(Base32, EncodeAndDecodeVectors) {
  // The last symbol is filled with zero bits on the right. "abc" has 24 bits, giving 12, 5, 17, 6
  // and then 0011 padded to 00110, so C5H66. A single 0xFF gives 31 and 28, so ZW.
  struct Case {
    std::string bytes;
    std::string code;
  } cases[] = {
      {"", ""},
      {"abc", "C5H66"},
      {std::string(1, '\0'), "00"},
      {std::string(1, '\xFF'), "ZW"},
      {"\xFF\xFF\xFF\xFF\xFF", "ZZZZZZZZ"},
      {"Kavrelo", "9DGQCWK5DHQG"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base32_encode(c.bytes), c.code) << c.code;
    EXPECT_EQ(base32_decode(c.code), bytes_of(c.bytes)) << c.code;
  }
}

TEST(Base32, LengthsFollowTheBitCount) {
  for (std::size_t n = 0; n <= 20; ++n) {
    const std::string bytes(n, '\x5A');
    const std::string code = base32_encode(bytes);
    // Rounds 8n bits up to whole symbols: 3 bytes give 28 / 5 = 5. Fifteen bytes are 120 bits,
    // exactly 24 symbols with no padding.
    EXPECT_EQ(code.size(), (8 * n + 4) / 5) << n;
    EXPECT_EQ(base32_decode(code), bytes_of(bytes)) << n;
  }
  EXPECT_EQ(base32_encode(std::string(15, '\x01')).size(), 24u);
  EXPECT_EQ(base32_decode(std::string(24, '7'))->size(), 15u);
}

TEST(Base32, DecodeIgnoresLeftOverBitsAndRefusesForeignCharacters) {
  // The final 7 differs from 6 only in the padding bit, so two codes can decode to the same bytes.
  EXPECT_EQ(base32_decode("C5H67"), bytes_of("abc"));
  // Five bits do not fill a byte, so the result is empty but not a failure.
  EXPECT_EQ(base32_decode("Z"), std::vector<unsigned char>{});
  for (const char* bad : {"c5h66", "C5H6I", "C5H6L", "C5H6O", "C5H6U", "C5-H66", "C5 H66", "C5H66=", "C5H6\xC3\x89"}) {
    EXPECT_FALSE(base32_decode(bad)) << bad;
  }
}

TEST(TypedCodes, BothCleaners) {
  struct Case {
    const char* typed;
    const char* input;  // normalize_base32_input
    const char* parse;  // normalize_code_for_parse
  } cases[] = {
      {"ab-cd io", "ABCD10", "ABCD10"},
      {"ab-cd iou", "ABCD10", "ABCD10U"},
      {"c5h66", "C5H66", "C5H66"},
      {" l1.o0_z\t", "1100Z", "1100Z"},
      {"AB\u00A0CD\u3000EF", "ABCDEF", "ABCDEF"},  // Unicode white space
      {"AB!CD", "ABCD", "AB!CD"},
      {"Aé9", "A9", "Aé9"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_base32_input(c.typed), c.input) << c.typed;
    EXPECT_EQ(normalize_code_for_parse(c.typed), c.parse) << c.typed;
    // normalize_base32_input drops what is outside the alphabet, so its result decodes for each
    // case here. The other cleaner keeps such characters, and the U below makes decoding fail.
    EXPECT_TRUE(base32_decode(normalize_base32_input(c.typed))) << c.typed;
  }
  EXPECT_FALSE(base32_decode(normalize_code_for_parse("ab-cd iou")));
}

TEST(TypedCodes, RecoveryCodeReadsBackFromItsDisplayedForm) {
  const std::string raw = "\x10\x32\x54\x76\x98\xBA\xDC\xFE\x01\x23\x45\x67\x89\xAB\xCD";
  const std::string code = base32_encode(raw);
  ASSERT_EQ(code.size(), 24u);
  std::string shown;
  for (std::size_t i = 0; i < code.size(); i += 4) shown += (i ? "-" : "") + code.substr(i, 4);
  std::string typed;
  // Imitates a person copying the code: lower case, with l for 1 and o for 0. Cleaning must undo
  // this as well as the dashes and outer spaces.
  for (char c : shown) typed.push_back(c == '1' ? 'l' : c == '0' ? 'o' : static_cast<char>(std::tolower(c)));
  const std::string cleaned = normalize_code_for_parse(" " + typed + " ");
  EXPECT_EQ(cleaned, code);
  EXPECT_EQ(base32_decode(cleaned), bytes_of(raw));
}

TEST(FileNameChars, OneDashPerCharacter) {
  // Dashes count characters, not bytes: the six Arabic letters take twelve bytes and give six. A
  // byte that is not UTF-8 gives one dash. The literal "\xFF" "a" is split because the escape
  // would otherwise take in the a.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Reçu n°12.pdf", "Re-u-n-12.pdf"},
      {"état_été-2024.csv", "-tat_-t--2024.csv"},
      {"فاتورة.pdf", "------.pdf"},
      {"a/b\\c d", "a-b-c-d"},
      {"ok-name_1.txt", "ok-name_1.txt"},
      {"\xFF" "a", "-a"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(file_name_chars(c.in), c.out) << c.in;
}

TEST(HexText, TwoLowercaseDigitsPerByte) {
  const unsigned char bytes[] = {0, 255};
  EXPECT_EQ(hex_text(std::span<const unsigned char>(bytes)), "00ff");
  // 0xAB is negative where char is signed and must still give two digits. Small bytes keep their
  // leading zero.
  EXPECT_EQ(hex_text(std::string_view("\x01\xAB\x10", 3)), "01ab10");
  EXPECT_EQ(hex_text(std::string_view()), "");
}

}  // namespace
}  // namespace kr
