// The shell's own commands: folders from the XDG variables, and export files
// written whole, with their folders, or refused with the system's text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>

#include "app/command/dispatcher.h"
#include "app/info/app_info.h"
#include "app/info/save_export.h"
#include "app/info/shell_commands.h"
#include "app/info/typed_path.h"
#include "tests/support/temp_dir.h"

namespace kr::app {
namespace {

namespace fs = std::filesystem;

// Runs the shell's commands the way a caller does, by name and JSON payload through a Dispatcher,
// and checks the reply body together with what is left on disk. The call helper turns the callback
// reply into a return value, and EnvVar redirects the XDG variables, HOME and TMPDIR into a
// temporary folder. A few checks call app_paths, app_data_dir, documents_dir or save_export
// directly. Environment and working directory belong to the whole process, so tests that change
// them put them back.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets a variable for the enclosing scope, or unsets it when value is null, and restores the
// earlier state at the end, absence included. Guards die in reverse order, so two on one name
// nest: below, relative puts back the test's data folder, then data puts back what was there
// before the test.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    // Copied before setenv runs, because the pointer from getenv may become invalid once the
    // variable changes.
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~EnvVar() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive the guard; a string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

// Builds a new bus, App and command table each time, so two calls share none of these objects. The
// future's get blocks until the callback has delivered the reply, whichever thread runs it.
InvokeReply call(const std::string& name, const std::string& payload) {
  EventBus events;
  App app(events);
  CommandTable t;
  add_shell_commands(t);
  Dispatcher d(std::move(t), app);
  std::promise<InvokeReply> p;
  d.invoke(InvokeRequest{name, payload}, [&](InvokeReply r) { p.set_value(std::move(r)); });
  return p.get_future().get();
}

TEST(AppPaths, FollowTheXdgVariables) {
  test::TempDir dir;
  fs::create_directories(dir / "config");
  // The documents folder has to come from this file, since XDG_DOCUMENTS_DIR is unset below. The
  // comment line is skipped and $HOME is expanded, giving home/Mes documents.
  std::ofstream(dir / "config" / "user-dirs.dirs") << "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Mes documents\"\n";
  EnvVar data("XDG_DATA_HOME", (dir / "data").c_str());
  EnvVar home("HOME", (dir / "home").c_str());
  EnvVar config("XDG_CONFIG_HOME", (dir / "config").c_str());
  EnvVar docs("XDG_DOCUMENTS_DIR", nullptr);
  EnvVar tmp("TMPDIR", (dir / "tmp").c_str());

  AppPaths p = app_paths();
  EXPECT_EQ(p.user_data, (dir / "data" / "kavrelo").string());
  EXPECT_EQ(p.documents, (dir / "home" / "Mes documents").string());
  EXPECT_EQ(p.temp, (dir / "tmp").string());
  EXPECT_FALSE(fs::exists(dir / "data"));  // nothing is created

  InvokeReply r = call("app_get_paths", "{}");
  // Comparing the dumped text of an ordered_json fixes the order of the keys as well as their
  // values.
  EXPECT_EQ(r.body, nlohmann::ordered_json({{"user_data", p.user_data}, {"documents", p.documents}, {"temp", p.temp}})
                        .dump());

  // A relative XDG_DATA_HOME is ignored; no documents folder means the temporary one.
  EnvVar relative("XDG_DATA_HOME", "relative/data");
  // There is no user-dirs.dirs under nowhere and the documents variable is still unset, so the
  // answer falls back to TMPDIR.
  EnvVar no_config("XDG_CONFIG_HOME", (dir / "nowhere").c_str());
  EXPECT_EQ(app_data_dir(), dir / "home" / ".local" / "share" / "kavrelo");
  EXPECT_EQ(documents_dir(), dir / "tmp");
}

TEST(SaveExport, CreatesTheFolderChainAndReplacesTheWholeFile) {
  test::TempDir dir;
  fs::path target = dir / "a" / "b" / "export.csv";
  InvokeReply r = call("save_export_file",
                       nlohmann::json{{"path", target.string()}, {"contents", "long first content"}}.dump());
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.body, nlohmann::json(target.string()).dump());
  EXPECT_EQ(slurp(target), "long first content");

  // The bytes 104 and 105 are h and i. Reading back exactly hi shows that nothing remains of the
  // 18 characters written before.
  r = call("save_export_bytes", nlohmann::json{{"path", target.string()}, {"contents", {104, 105}}}.dump());
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(slurp(target), "hi");

  // An empty array is valid content: the file stays, with its old bytes gone, rather than the
  // request being refused.
  r = call("save_export_bytes", nlohmann::json{{"path", target.string()}, {"contents", nlohmann::json::array()}}.dump());
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(fs::file_size(target), 0u);
}

TEST(SaveExport, RefusesWithoutWritingAnything) {
  test::TempDir dir;
  fs::path target = dir / "new" / "out.bin";
  // 256 does not fit in a byte. That the folder new is absent afterwards shows the contents are
  // refused before the folder chain is made.
  InvokeReply r = call("save_export_bytes", nlohmann::json{{"path", target.string()}, {"contents", {1, 256}}}.dump());
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(fs::exists(dir / "new"));

  // The inner catch checks the text and throws again, so that EXPECT_THROW still sees the Error
  // and checks its type.
  EXPECT_THROW(
      {
        try {
          save_export("", "x");
        } catch (const Error& e) {
          EXPECT_STREQ(e.what(), "Chemin de destination vide");
          throw;
        }
      },
      Error);

  std::ofstream(dir / "file") << "x";
  r = call("save_export_file", nlohmann::json{{"path", (dir / "file" / "sub" / "out.txt").string()}, {"contents", "y"}}.dump());
  EXPECT_EQ(r.body, "Not a directory (os error 20)");
  r = call("save_export_file", nlohmann::json{{"path", dir.path().string()}, {"contents", "y"}}.dump());
  EXPECT_EQ(r.body, "Is a directory (os error 21)");
}

TEST(SaveExport, WritesABareNameInTheCurrentFolder) {
  test::TempDir dir;
  fs::path before = fs::current_path();
  // A bare name resolves against the working directory, which the whole process shares, so the old
  // one is put back before the expectations run.
  fs::current_path(dir.path());
  std::string out = save_export("plain.txt", "z");
  fs::current_path(before);
  EXPECT_EQ(out, "plain.txt");
  EXPECT_EQ(slurp(dir / "plain.txt"), "z");
}

// A path typed where no file dialog exists: full, and fit for its use; the
// check leaves nothing behind.
TEST(TypedPath, TakenOnlyWhenFullAndFitForItsUse) {
  test::TempDir dir;
  std::ofstream(dir / "list.csv") << "a;b";
  fs::create_directories(dir / "folder");
  const std::string d = dir.path().string();
  struct Case {
    std::string path;
    const char* use;
    std::string answer;  // the path taken, or the refusal
    bool ok;
  };
  const std::string relative = "Le chemin doit être complet (par exemple C:\\Dossier\\fichier ou /home/boutique/fichier)";
  // Blanks around a path are trimmed: two spaces count as nothing typed, and the padded list.csv
  // is answered without its padding. For save, missing folders are accepted when they would hang
  // from an existing folder, so new/deeper/out.csv passes while list.csv/out.csv, which runs
  // through a file, does not.
  const Case cases[] = {
      {"  ", "open", "Saisissez un chemin", false},
      {"list.csv", "open", relative, false},
      {"folder/out.csv", "save", relative, false},
      {"../folder", "folder", relative, false},
      {" " + d + "/list.csv ", "open", d + "/list.csv", true},
      {d + "/missing.csv", "open", "Le fichier n'existe pas : " + d + "/missing.csv", false},
      {d + "/folder", "open", "Ce chemin est un dossier, pas un fichier : " + d + "/folder", false},
      {d + "/folder/out.csv", "save", d + "/folder/out.csv", true},
      {d + "/list.csv", "save", d + "/list.csv", true},  // replaced when saved, as a dialog would
      {d + "/new/deeper/out.csv", "save", d + "/new/deeper/out.csv", true},
      {d + "/folder", "save", "Ce chemin est un dossier : ajoutez le nom du fichier", false},
      {d + "/list.csv/out.csv", "save", "Aucun dossier existant ne mène à : " + d + "/list.csv/out.csv", false},
      {d + "/folder", "folder", d + "/folder", true},
      {d + "/nowhere", "folder", "Le dossier n'existe pas : " + d + "/nowhere", false},
      {d + "/list.csv", "folder", "Le dossier n'existe pas : " + d + "/list.csv", false},
      {d, "disk", "Usage de chemin inconnu", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.path + " " + k.use);
    InvokeReply r = call("file_path_check", nlohmann::json{{"path", k.path}, {"use", k.use}}.dump());
    EXPECT_EQ(r.ok, k.ok);
    // A path taken comes back as a JSON string and must be parsed; a refusal is plain text and is
    // compared as it is.
    EXPECT_EQ(r.ok ? nlohmann::json::parse(r.body).get<std::string>() : r.body, k.answer);
  }
  // Nothing made: no folder, no probe file left.
  EXPECT_FALSE(fs::exists(dir / "new"));
  // Counted recursively, so that something left inside folder shows too. The two expected entries
  // are list.csv and folder, both made above.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 2u);
}

}  // namespace
}  // namespace kr::app
