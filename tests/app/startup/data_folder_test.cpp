// The data folder: where XDG_DATA_HOME puts it, created private to this user.
#include "app/startup/data_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "app/phone/phone_mode.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace kr::app {
namespace {

// Checks where the data folder lands under XDG_DATA_HOME and which permission bits
// app_path_resolver leaves on it, whether it creates the folder or finds it already there.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat st{};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

TEST(DataFolder, IsCreatedPrivateAndAWiderOneIsNarrowed) {
  test::TempDir dir;
  test::ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  // Under this mask a plain mkdir would give 0755, so 0700 has to come from the resolver itself.
  const mode_t old_mask = ::umask(022);
  const auto folder = app_path_resolver();
  EXPECT_EQ(folder, dir / "data" / "kavrelo");
  EXPECT_EQ(mode_of(folder), 0700u);

  std::filesystem::permissions(folder, std::filesystem::perms(0755));
  app_path_resolver();
  EXPECT_EQ(mode_of(folder), 0700u);
  ::umask(old_mask);
}

TEST(DataFolder, OnlyTheServerAccountOfAHostedShopMayPassThrough) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another account needs root";
  test::TempDir dir;
  test::ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  const auto folder = app_path_resolver();
  std::filesystem::create_directory(folder / "shop-db");
  // The owner of shop-db decides the folder's mode: while another account owns it the group may
  // pass through (0710), and once root owns it again the same call goes back to 0700.
  ASSERT_EQ(::chown((folder / "shop-db").c_str(), 65534, 65534), 0);
  std::filesystem::permissions(folder, std::filesystem::perms(0750));
  app_path_resolver();
  EXPECT_EQ(mode_of(folder), 0710u);  // search only, never listing
  ASSERT_EQ(::chown((folder / "shop-db").c_str(), 0, 0), 0);
  app_path_resolver();
  EXPECT_EQ(mode_of(folder), 0700u);
}

TEST(DataFolder, APhoneKeepsAFolderOfItsOwn) {
  test::TempDir dir;
  test::ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  phone::set_phone_mode(true);
  const auto folder = data_folder_location();
  // The mode is shared by the whole process, so it is reset before the checks; the last one needs
  // the ordinary location.
  phone::set_phone_mode(false);
  EXPECT_EQ(folder, dir / "data" / "kavrelo-phone");
  EXPECT_EQ(data_folder_location(), dir / "data" / "kavrelo");
}

}  // namespace
}  // namespace kr::app
