#pragma once
// A SQLite file layer of the tests' own, over the machine's. It counts the
// writes, syncs and truncations of every database, journal and WAL file,
// fails the Nth of a kind as a failing disk does (SQLite's I/O error, the
// operation not done), and cuts the power at the Nth write: that write and
// every operation after it fail and nothing is deleted any more; `disk_image`
// then copies a folder as the disk held it at each file's last completed
// sync: the writes since then were only in the disk's cache. File creations
// and deletions count as done at once.
//
// Only tests register it: the program a shop runs has no such layer.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <sqlite3.h>

namespace kr::test {

enum class FileOp { Write, Sync, Truncate };

class FaultVfs {
 public:
  // Registered as SQLite's default file layer for the life of the object
  // (one at a time); connections opened before keep the machine's layer.
  FaultVfs();
  ~FaultVfs();
  FaultVfs(const FaultVfs&) = delete;
  FaultVfs& operator=(const FaultVfs&) = delete;

  // Counting starts again from now, with no fault armed and the power on.
  void reset();
  // Forgets what each file held at its last sync: for files made afresh.
  void clear_logs();
  // The nth operation of `op` from the last reset fails (n >= 1).
  void fail_at(FileOp op, int n);
  // The power goes at the nth write from the last reset.
  void cut_at_write(int n);
  // Operations of a kind since the last reset.
  int count(FileOp op) const;
  // Whether the armed fault has happened.
  bool fired() const;
  bool power_is_cut() const;
  // The files of `from` (not the WAL index, which SQLite rebuilds) copied to
  // `to` as the disk holds them now: after a cut, as at each one's last sync.
  // Safe while connections are open; they should not be writing.
  void disk_image(const std::filesystem::path& from, const std::filesystem::path& to) const;

  // For the layer's own functions.
  struct Undo {
    std::int64_t offset;
    std::string bytes;
  };
  struct PathLog {
    bool dirty = false;
    std::int64_t synced_size = 0;
    std::vector<Undo> undo;
  };
  sqlite3_vfs* base() const { return base_; }
  // Whether the operation goes ahead (counts it, fires what is armed).
  bool allow(FileOp op);
  void before_change(sqlite3_file* real, const std::string& path, std::int64_t offset, std::int64_t length);
  void synced(const std::string& path);
  void forget(const std::string& path);

 private:
  sqlite3_vfs vfs_{};
  sqlite3_vfs* base_ = nullptr;
  mutable std::mutex mutex_;
  int counts_[3] = {0, 0, 0};
  FileOp armed_op_ = FileOp::Write;
  int armed_at_ = 0;  // 0: nothing armed
  bool cut_armed_ = false;
  bool fired_ = false;
  bool cut_ = false;
  std::map<std::string, PathLog> logs_;
};

}  // namespace kr::test
