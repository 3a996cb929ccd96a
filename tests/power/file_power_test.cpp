// The program's own files under a power cut. This test program alone puts
// its own fsync and rename in front of the system's, and notes, while a
// write runs, each file flushed (with what it then held), each rename and
// each folder flushed. A power cut after any of those steps leaves on disk
// each file as at its last flush, and each folder's names as at its last
// flush; the file written must then read as its old text or its new one,
// whole, and once the writer returned, as the new one.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/tills/tills_file.h"
#include "db/config/atomic_file.h"
#include "tests/support/temp_dir.h"

namespace {

struct Step {
  enum Kind { FileFlushed, Renamed, FolderFlushed } kind;
  std::string path;  // the file or folder flushed; a rename's source
  std::string to;    // a rename's target
  std::string text;  // what a flushed file held
};

std::mutex g_mutex;
bool g_noting = false;
std::vector<Step> g_steps;

std::string path_of(int fd) {
  char buf[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

template <class F>
F next_fn(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
  static const auto real = next_fn<int (*)(int)>("fsync");
  {
    std::lock_guard lock(g_mutex);
    if (g_noting) {
      struct stat st {};
      const std::string path = path_of(fd);
      if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) g_steps.push_back({Step::FolderFlushed, path, "", ""});
      else g_steps.push_back({Step::FileFlushed, path, "", read_all(path)});
    }
  }
  return real(fd);
}

extern "C" int rename(const char* from, const char* to) {
  static const auto real = next_fn<int (*)(const char*, const char*)>("rename");
  const int rc = real(from, to);
  std::lock_guard lock(g_mutex);
  if (g_noting && rc == 0) g_steps.push_back({Step::Renamed, from, to, ""});
  return rc;
}

namespace kr::test {
namespace {

namespace fs = std::filesystem;

// What the disk holds of `target` if the power goes after `steps` steps: the
// folder's names as at its last flush, each file's text as at its last
// flush; a file never flushed comes back empty.
std::string on_disk_after(const std::vector<Step>& all, std::size_t steps, const std::string& target,
                          const std::string& old_text) {
  int next_id = 1;
  std::map<std::string, int> live{{target, 0}}, durable{{target, 0}};  // name -> file
  std::map<int, std::string> flushed{{0, old_text}};
  const auto id_of = [&](const std::string& name) {
    auto it = live.find(name);
    if (it == live.end()) it = live.emplace(name, next_id++).first;
    return it->second;
  };
  for (std::size_t i = 0; i < steps; ++i) {
    const Step& s = all[i];
    switch (s.kind) {
      case Step::FileFlushed: flushed[id_of(s.path)] = s.text; break;
      case Step::Renamed: {
        const int id = id_of(s.path);
        live.erase(s.path);
        live[s.to] = id;
        break;
      }
      case Step::FolderFlushed:
        for (auto it = durable.begin(); it != durable.end();)
          it = fs::path(it->first).parent_path() == fs::path(s.path) ? durable.erase(it) : std::next(it);
        for (const auto& [name, id] : live)
          if (fs::path(name).parent_path() == fs::path(s.path)) durable[name] = id;
        break;
    }
  }
  const auto it = durable.find(target);
  if (it == durable.end()) return "<no file>";
  const auto text = flushed.find(it->second);
  return text == flushed.end() ? std::string() : text->second;
}

struct Writer {
  std::string name;
  std::string file;
  std::function<void(const fs::path&, int)> write;  // the nth version of the file
  std::function<std::string(int)> text;
};

app::tills::Saved tills_of(int n) {
  app::tills::Saved s;
  for (int i = 2; i < 2 + n; ++i) s.tills.push_back(static_cast<std::uint32_t>(i));
  return s;
}

const Writer kWriters[] = {
    {"TillsFile", "tills.json", [](const fs::path& p, int n) { app::tills::tills_file_write(p, tills_of(n)); },
     [](int n) { return app::tills::tills_file_text(tills_of(n)); }},
    {"AtomicFile", "database.json",
     [](const fs::path& p, int n) { db::write_file_atomically(p, "{\"version\":" + std::to_string(n) + "}"); },
     [](int n) { return "{\"version\":" + std::to_string(n) + "}"; }},
};

class FilePowerCuts : public testing::TestWithParam<Writer> {};

TEST_P(FilePowerCuts, TheFileIsItsOldTextOrItsNewOneAtEveryStep) {
  const Writer& w = GetParam();
  TempDir dir;
  const fs::path target = fs::weakly_canonical(dir.path()) / w.file;
  w.write(target, 1);
  const std::string old_text = w.text(1), new_text = w.text(2);
  {
    std::lock_guard lock(g_mutex);
    g_steps.clear();
    g_noting = true;
  }
  w.write(target, 2);
  std::vector<Step> steps;
  {
    std::lock_guard lock(g_mutex);
    g_noting = false;
    steps.swap(g_steps);
  }
  ASSERT_GE(steps.size(), 3u) << "the writer flushed nothing, or was not seen";
  for (std::size_t k = 0; k <= steps.size(); ++k) {
    const std::string disk = on_disk_after(steps, k, target.string(), old_text);
    EXPECT_TRUE(disk == old_text || disk == new_text) << "after step " << k << " of " << steps.size() << ": " << disk;
  }
  EXPECT_EQ(on_disk_after(steps, steps.size(), target.string(), old_text), new_text)
      << "the writer returned before its new text was safe on disk";
}

// The model sees what a careless writer loses: a file rewritten in place
// and never flushed is gone at a cut, and renamed before its flush it is
// empty.
TEST(FilePowerModel, CatchesAWriterThatDoesNotFlushFirst) {
  TempDir dir;
  const fs::path target = fs::weakly_canonical(dir.path()) / "f.json";
  db::write_file_atomically(target, "old");
  {
    std::lock_guard lock(g_mutex);
    g_steps.clear();
    g_noting = true;
  }
  std::ofstream(target.string() + ".tmp") << "new";
  ::rename((target.string() + ".tmp").c_str(), target.c_str());
  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ::fsync(folder);
  ::close(folder);
  std::vector<Step> steps;
  {
    std::lock_guard lock(g_mutex);
    g_noting = false;
    steps.swap(g_steps);
  }
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(on_disk_after(steps, 1, target.string(), "old"), "old");
  EXPECT_EQ(on_disk_after(steps, 2, target.string(), "old"), "");
}

INSTANTIATE_TEST_SUITE_P(ProgramFiles, FilePowerCuts, testing::ValuesIn(kWriters),
                         [](const testing::TestParamInfo<Writer>& info) { return info.param.name; });

}  // namespace
}  // namespace kr::test
