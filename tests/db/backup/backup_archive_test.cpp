// The backup archive's bytes, its keys and the opening outcomes.
#include "db/backup/backup_archive.h"

#include <gtest/gtest.h>

#include <fstream>

#include "db/secrets/protected_secret.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace kr::db::backup {
namespace {

const std::string kCode = "0123456789ABCDEFGHJKMNPQ";
const std::string kImage = std::string("SQLite format 3\0", 16) + "shop data";
constexpr ArchiveNonce kNonce{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const std::string kGoldenHex =
    "4b52424b329330fd164f742023000102030405060708090a0bb8d14ab5d14a8e74822b70dd548d9945dc2643d4dd60331af3af8fb153a7b22d"
    "1999fc7550a01d9f2a";

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
void write_file(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

SealKey code_key(const std::string& code) { return {backup_key_from_recovery_code(code), 2}; }

// Changing these bytes makes every archive ever written unreadable.
TEST(BackupArchive, GoldenArchiveKeepsItsBytes) {
  EXPECT_EQ(kRecoveryTag.size(), 20u);
  EXPECT_EQ(kKeyIdTag.size(), 18u);
  const std::string archive = seal_backup_bytes(kImage, code_key(kCode), kNonce);
  EXPECT_EQ(encode_hex_lower(archive), kGoldenHex);
  EXPECT_EQ(archive.size(), 41 + kImage.size());
  std::string image;
  std::vector<std::optional<std::string>> candidates{kCode};
  EXPECT_EQ(open_backup_bytes(archive, candidates, std::nullopt, image), ArchiveOutcome::Image);
  EXPECT_EQ(image, kImage);
}

TEST(BackupArchive, StreamedSealMatchesTheWholeSealAndOpensBack) {
  test::TempDir dir;
  // Several chunks, the last one partial.
  std::string big = kImage + std::string(3 * (1 << 20) + 77, 'x');
  write_file(dir / "image", big);
  auto digest = seal_backup_file(dir / "image", dir / "a.krbk.tmp", code_key(kCode), kNonce);
  const std::string archive = read_file(dir / "a.krbk.tmp");
  EXPECT_EQ(archive, seal_backup_bytes(big, code_key(kCode), kNonce));
  EXPECT_EQ(digest.size(), 64u);
  std::vector<std::optional<std::string>> candidates{std::nullopt, "0000000000000000000000000", kCode};
  auto opened = open_backup_file(dir / "a.krbk.tmp", dir / "out.sqlite", candidates, std::nullopt);
  EXPECT_EQ(opened.outcome, ArchiveOutcome::Image);
  EXPECT_EQ(opened.kind, "sqlite");
  EXPECT_EQ(read_file(dir / "out.sqlite"), big);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.sqlite.part"));
}

TEST(BackupArchive, FlippedBytesAreRefusedAndWriteNothing) {
  test::TempDir dir;
  const std::string archive = seal_backup_bytes(kImage, code_key(kCode), kNonce);
  struct Case {
    std::size_t at;
    ArchiveOutcome want;
  };
  const Case cases[] = {{0, ArchiveOutcome::NotArchive},     {4, ArchiveOutcome::NotArchive},
                        {5, ArchiveOutcome::NoMatchingCode}, {12, ArchiveOutcome::NoMatchingCode},
                        {13, ArchiveOutcome::Damaged},       {24, ArchiveOutcome::Damaged},
                        {25, ArchiveOutcome::Damaged},       {archive.size() - 17, ArchiveOutcome::Damaged},
                        {archive.size() - 1, ArchiveOutcome::Damaged}};
  std::vector<std::optional<std::string>> candidates{kCode};
  for (const auto& c : cases) {
    std::string bad = archive;
    bad[c.at] = static_cast<char>(bad[c.at] ^ 0x01);
    write_file(dir / "bad.krbk", bad);
    auto opened = open_backup_file(dir / "bad.krbk", dir / "out.sqlite", candidates, std::nullopt);
    EXPECT_EQ(opened.outcome, c.want) << "byte " << c.at;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.sqlite")) << "byte " << c.at;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.sqlite.part")) << "byte " << c.at;
  }
}

TEST(BackupArchive, ShortFilesAndForms) {
  std::vector<std::optional<std::string>> candidates{kCode};
  std::string image;
  auto empty2 = seal_backup_bytes("", code_key(kCode), kNonce);
  EXPECT_EQ(empty2.size(), 41u);
  EXPECT_EQ(open_backup_bytes(empty2, candidates, std::nullopt, image), ArchiveOutcome::Image);
  EXPECT_EQ(image, "");
  EXPECT_EQ(open_backup_bytes(empty2.substr(0, 40), candidates, std::nullopt, image), ArchiveOutcome::Damaged);
  EXPECT_EQ(open_backup_bytes("KRB", candidates, std::nullopt, image), ArchiveOutcome::NotArchive);
  EXPECT_EQ(open_backup_bytes("KRBK3" + std::string(60, 'x'), candidates, std::nullopt, image), ArchiveOutcome::NotArchive);
  EXPECT_EQ(open_backup_bytes(kImage + std::string(60, 'x'), candidates, std::nullopt, image), ArchiveOutcome::NotArchive);
  EXPECT_EQ(open_backup_bytes("PGDMP" + std::string(60, 'x'), candidates, std::nullopt, image), ArchiveOutcome::NotArchive);

  SealKey env{backup_environment_key("secret"), 1};
  auto form1 = seal_backup_bytes(kImage, env, kNonce);
  EXPECT_EQ(form1.substr(0, 5), "KRBK1");
  EXPECT_EQ(form1.size(), 33 + kImage.size());
  EXPECT_EQ(open_backup_bytes(form1, candidates, std::nullopt, image), ArchiveOutcome::NoForm1Key);
  EXPECT_EQ(open_backup_bytes(form1, candidates, backup_environment_key("secret "), image), ArchiveOutcome::Form1KeyRejected);
  EXPECT_EQ(open_backup_bytes(form1.substr(0, 32), candidates, env.key, image), ArchiveOutcome::Damaged);
  EXPECT_EQ(open_backup_bytes(form1, candidates, env.key, image), ArchiveOutcome::Image);
  EXPECT_EQ(image, kImage);
}

TEST(BackupArchive, ImageOfNoKnownKindIsDamagedAndNotWritten) {
  test::TempDir dir;
  write_file(dir / "a.krbk", seal_backup_bytes("plain text, not a database", code_key(kCode), kNonce));
  std::vector<std::optional<std::string>> candidates{kCode};
  EXPECT_EQ(open_backup_file(dir / "a.krbk", dir / "out", candidates, std::nullopt).outcome, ArchiveOutcome::Damaged);
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));
  write_file(dir / "b.krbk", seal_backup_bytes("PGDMP...", code_key(kCode), kNonce));
  EXPECT_EQ(open_backup_file(dir / "b.krbk", dir / "out", candidates, std::nullopt).kind, "postgres");
}

TEST(BackupArchive, RecoveryCodeTextsNormalise) {
  const std::string display = display_backup_recovery_code(kCode);
  EXPECT_EQ(display, "0123-4567-89AB-CDEF-GHJK-MNPQ");
  struct Case {
    std::string typed;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"0123-4567-89ab-cdef-ghjk-mnpq", kCode},
      {" 0123 4567.89AB_CDEF-GHJK MNPQ ", kCode},
      {"o123-4567-89AB-CDEF-GHJK-MNPQ", kCode},
      {"0i23-4567-89AB-CDEF-GHJK-MNPQ", "0123456789ABCDEFGHJKMNPQ"},
      {"0L23-4567-89AB-CDEF-GHJK-MNPQ", "0123456789ABCDEFGHJKMNPQ"},
      {"0123-4567-89AB-CDEF-GHJK-MNP", std::nullopt},
      {"0123-4567-89AB-CDEF-GHJK-MNPQR", std::nullopt},
      {"0123-4567-89AB-CDEF-GHJK-MNPU", std::nullopt},
      {"ABCD", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_backup_recovery_code(c.typed), c.want) << c.typed;
  for (int i = 0; i < 20; ++i) {
    auto code = new_backup_recovery_code();
    EXPECT_EQ(parse_backup_recovery_code(code), code);
    auto shown = display_backup_recovery_code(code);
    ASSERT_EQ(shown.size(), 29u);
    for (std::size_t at : {4u, 9u, 14u, 19u, 24u}) EXPECT_EQ(shown[at], '-');
  }
}

TEST(BackupArchive, KeysAndCandidates) {
  auto key = backup_key_from_recovery_code(kCode);
  auto other = new_backup_recovery_code();
  std::vector<std::optional<std::string>> candidates{other, kCode};
  EXPECT_EQ(find_backup_key_by_id(candidates, backup_key_id(key)), key);
  std::vector<std::optional<std::string>> none{std::nullopt, std::nullopt};
  EXPECT_EQ(find_backup_key_by_id(none, backup_key_id(key)), std::nullopt);
  EXPECT_EQ(find_backup_key_by_id(candidates, backup_key_id(key).substr(0, 7)), std::nullopt);
  EXPECT_NE(backup_environment_key(" k"), backup_environment_key("k"));
  {
    test::ScopedEnv unset("KR_BACKUP_KEY", "");
    EXPECT_EQ(backup_environment_value(), std::nullopt);
  }
  test::ScopedEnv blank("KR_BACKUP_KEY", "  ");
  EXPECT_EQ(backup_environment_value(), "  ");
}

}  // namespace
}  // namespace kr::db::backup
