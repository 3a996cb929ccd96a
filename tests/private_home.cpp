// A test program run by hand, outside ctest (which gives every run HOME and
// XDG folders of its own), still must not write into the user's own data or
// configuration folders: before any test starts, such a run gets a private
// HOME and XDG folders in a temporary folder, removed when it ends. Linked
// into each test program itself: a static library's unreferenced object
// would be left out.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct PrivateHome {
  std::string root;

  PrivateHome() {
    // ctest's runs name the folders it made for them.
    if (const char* given = std::getenv("KR_TEST_HOME_GIVEN"); given && std::string(given) == "1") return;
    std::string pattern = (std::filesystem::temp_directory_path() / "kr-test-home.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    root = pattern;
    const std::filesystem::path home = std::filesystem::path(root) / "home";
    for (const char* sub : {"data", "config", "cache", "state"}) std::filesystem::create_directories(home / sub);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
    ::setenv("KR_MACHINE_KEY_DIR", (std::filesystem::path(root) / "machine-key").c_str(), 1);
    // The same small passkey cost as the runs ctest makes.
    ::setenv("KR_TEST_PASSKEY_COST", "64,1", 0);
  }

  ~PrivateHome() {
    if (root.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

const PrivateHome private_home;

}  // namespace
