/*
 * Puts a layer between SQLite and the machine's default file layer that counts writes, truncations
 * and syncs, refuses a chosen one, and can act from then on as if the power were gone. The file
 * methods ask allow() first, then save through before_change() the bytes a change would overwrite;
 * a successful sync drops them. disk_image() copies a folder and puts those bytes back, which
 * gives the files as at their last sync. The layer must exist before the connections it should
 * affect are opened.
 */
#include "tests/support/fault_vfs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <stdexcept>

namespace kr::test {

namespace {

// SQLite hands the file methods a file and no layer, so they find it here. That is why just one
// may exist at a time.
FaultVfs* g_layer = nullptr;

// A file of this layer: its own header, then the machine layer's file.
struct ShimFile {
  // Must stay the first member: SQLite sees the whole struct as a sqlite3_file and reads its
  // method table from here.
  sqlite3_file base;
  std::string* path;  // none for a nameless temporary file
  bool watched;       // a database, journal or WAL file
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(this) + kHeader); }
  // Rounded up to a multiple of 16 so that the real file behind it is aligned. With 8-byte
  // pointers: 8 + 8 + 1 + 15 = 32, which stays 32.
  static constexpr std::size_t kHeader = (sizeof(sqlite3_file) + sizeof(std::string*) + sizeof(bool) + 15) / 16 * 16;
};

ShimFile* shim(sqlite3_file* f) { return reinterpret_cast<ShimFile*>(f); }
sqlite3_file* real(sqlite3_file* f) { return shim(f)->real(); }
const sqlite3_io_methods* io(sqlite3_file* f) { return real(f)->pMethods; }

int x_close(sqlite3_file* f) {
  // The real file closes first, even after a cut. SQLite owns the memory of the struct itself, so
  // the path is all there is to free.
  const int rc = io(f)->xClose(real(f));
  delete shim(f)->path;
  shim(f)->path = nullptr;
  return rc;
}

int x_read(sqlite3_file* f, void* buf, int amt, sqlite3_int64 off) {
  if (g_layer->power_is_cut()) return SQLITE_IOERR_READ;
  return io(f)->xRead(real(f), buf, amt, off);
}

int x_write(sqlite3_file* f, const void* buf, int amt, sqlite3_int64 off) {
  ShimFile* s = shim(f);
  // For a watched file allow() both counts the write and checks for a cut. Other files don't
  // count, so temporary files can't shift the number a test has armed.
  if (s->watched) {
    if (!g_layer->allow(FileOp::Write)) return SQLITE_IOERR_WRITE;
    // Has to run before the write, while the old bytes can still be read.
    g_layer->before_change(real(f), *s->path, off, amt);
  } else if (g_layer->power_is_cut()) {
    return SQLITE_IOERR_WRITE;
  }
  return io(f)->xWrite(real(f), buf, amt, off);
}

int x_truncate(sqlite3_file* f, sqlite3_int64 size) {
  ShimFile* s = shim(f);
  if (s->watched) {
    if (!g_layer->allow(FileOp::Truncate)) return SQLITE_IOERR_TRUNCATE;
    sqlite3_int64 now = 0;
    // Bytes are lost just when the file shrinks: from 8192 to 4096 the 4096 bytes from offset 4096
    // on are saved.
    if (io(f)->xFileSize(real(f), &now) == SQLITE_OK && now > size)
      g_layer->before_change(real(f), *s->path, size, now - size);
  } else if (g_layer->power_is_cut()) {
    return SQLITE_IOERR_TRUNCATE;
  }
  return io(f)->xTruncate(real(f), size);
}

int x_sync(sqlite3_file* f, int flags) {
  ShimFile* s = shim(f);
  if (s->watched && !g_layer->allow(FileOp::Sync)) return SQLITE_IOERR_FSYNC;
  if (!s->watched && g_layer->power_is_cut()) return SQLITE_IOERR_FSYNC;
  const int rc = io(f)->xSync(real(f), flags);
  // The saved bytes go only once the real sync has succeeded; after a failed one the older state
  // still counts as what the disk holds.
  if (rc == SQLITE_OK && s->watched) g_layer->synced(*s->path);
  return rc;
}

int x_file_size(sqlite3_file* f, sqlite3_int64* size) { return io(f)->xFileSize(real(f), size); }
int x_lock(sqlite3_file* f, int level) { return io(f)->xLock(real(f), level); }
int x_unlock(sqlite3_file* f, int level) { return io(f)->xUnlock(real(f), level); }
int x_check_reserved(sqlite3_file* f, int* out) { return io(f)->xCheckReservedLock(real(f), out); }
int x_file_control(sqlite3_file* f, int op, void* arg) { return io(f)->xFileControl(real(f), op, arg); }
int x_sector_size(sqlite3_file* f) { return io(f)->xSectorSize(real(f)); }
int x_device(sqlite3_file* f) { return io(f)->xDeviceCharacteristics(real(f)); }
int x_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return io(f)->xShmMap(real(f), region, size, extend, out);
}
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) { return io(f)->xShmLock(real(f), offset, n, flags); }
void x_shm_barrier(sqlite3_file* f) { io(f)->xShmBarrier(real(f)); }
int x_shm_unmap(sqlite3_file* f, int del) { return io(f)->xShmUnmap(real(f), del); }
int x_fetch(sqlite3_file* f, sqlite3_int64 off, int amt, void** out) { return io(f)->xFetch(real(f), off, amt, out); }
int x_unfetch(sqlite3_file* f, sqlite3_int64 off, void* p) { return io(f)->xUnfetch(real(f), off, p); }

const sqlite3_io_methods kMethods = {
    3,           x_close,   x_read,        x_write,       x_truncate,    x_sync,   x_file_size,
    x_lock,      x_unlock,  x_check_reserved, x_file_control, x_sector_size, x_device, x_shm_map,
    x_shm_lock,  x_shm_barrier, x_shm_unmap, x_fetch,     x_unfetch,
};

sqlite3_vfs* base_of(sqlite3_vfs* v) { return static_cast<FaultVfs*>(v->pAppData)->base(); }

int v_open(sqlite3_vfs* v, const char* name, sqlite3_file* f, int flags, int* out_flags) {
  ShimFile* s = shim(f);
  // Cleared before anything can fail: SQLite calls xClose on a file whose method table is set,
  // even when the open returned an error.
  s->base.pMethods = nullptr;
  s->path = nullptr;
  s->watched = false;
  const int rc = base_of(v)->xOpen(base_of(v), name, s->real(), flags, out_flags);
  if (rc != SQLITE_OK || !s->real()->pMethods) return rc;
  // Resolved to the same canonical form that disk_image() uses to look up the log.
  if (name) s->path = new std::string(std::filesystem::weakly_canonical(name).string());
  s->watched = name && (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL));
  s->base.pMethods = &kMethods;
  return rc;
}

int v_delete(sqlite3_vfs* v, const char* name, int sync_dir) {
  auto* layer = static_cast<FaultVfs*>(v->pAppData);
  if (layer->power_is_cut()) return SQLITE_IOERR_DELETE;
  const int rc = base_of(v)->xDelete(base_of(v), name, sync_dir);
  if (rc == SQLITE_OK) layer->forget(name);
  return rc;
}

int v_access(sqlite3_vfs* v, const char* name, int flags, int* out) {
  return base_of(v)->xAccess(base_of(v), name, flags, out);
}
int v_full_pathname(sqlite3_vfs* v, const char* name, int n, char* out) {
  return base_of(v)->xFullPathname(base_of(v), name, n, out);
}
void* v_dl_open(sqlite3_vfs* v, const char* name) { return base_of(v)->xDlOpen(base_of(v), name); }
void v_dl_error(sqlite3_vfs* v, int n, char* out) { base_of(v)->xDlError(base_of(v), n, out); }
void (*v_dl_sym(sqlite3_vfs* v, void* h, const char* sym))(void) { return base_of(v)->xDlSym(base_of(v), h, sym); }
void v_dl_close(sqlite3_vfs* v, void* h) { base_of(v)->xDlClose(base_of(v), h); }
int v_randomness(sqlite3_vfs* v, int n, char* out) { return base_of(v)->xRandomness(base_of(v), n, out); }
int v_sleep(sqlite3_vfs* v, int us) { return base_of(v)->xSleep(base_of(v), us); }
int v_current_time(sqlite3_vfs* v, double* out) { return base_of(v)->xCurrentTime(base_of(v), out); }
int v_last_error(sqlite3_vfs* v, int n, char* out) { return base_of(v)->xGetLastError(base_of(v), n, out); }
int v_current_time64(sqlite3_vfs* v, sqlite3_int64* out) { return base_of(v)->xCurrentTimeInt64(base_of(v), out); }

}  // namespace

FaultVfs::FaultVfs() {
  if (g_layer) throw std::logic_error("one fault file layer at a time");
  base_ = sqlite3_vfs_find(nullptr);
  // Version 2 is the first with xCurrentTimeInt64, which this layer forwards.
  if (!base_ || base_->iVersion < 2) throw std::runtime_error("no usable default SQLite file layer");
  vfs_.iVersion = 2;
  // SQLite allocates this many bytes for each file it opens, so it must cover the header and the
  // real file after it.
  vfs_.szOsFile = static_cast<int>(ShimFile::kHeader) + base_->szOsFile;
  vfs_.mxPathname = base_->mxPathname;
  vfs_.zName = "kr-fault";
  vfs_.pAppData = this;
  vfs_.xOpen = v_open;
  vfs_.xDelete = v_delete;
  vfs_.xAccess = v_access;
  vfs_.xFullPathname = v_full_pathname;
  vfs_.xDlOpen = v_dl_open;
  vfs_.xDlError = v_dl_error;
  vfs_.xDlSym = v_dl_sym;
  vfs_.xDlClose = v_dl_close;
  vfs_.xRandomness = v_randomness;
  vfs_.xSleep = v_sleep;
  vfs_.xCurrentTime = v_current_time;
  vfs_.xGetLastError = v_last_error;
  vfs_.xCurrentTimeInt64 = v_current_time64;
  g_layer = this;
  // The 1 makes this the default layer, so code that opens a database without naming a layer goes
  // through it.
  sqlite3_vfs_register(&vfs_, 1);
}

FaultVfs::~FaultVfs() {
  // Connections opened through the layer must be closed by now, since they use vfs_ and g_layer.
  sqlite3_vfs_unregister(&vfs_);
  sqlite3_vfs_register(base_, 1);
  g_layer = nullptr;
}

// Leaves the saved bytes alone; clear_logs() drops those.
void FaultVfs::reset() {
  std::lock_guard lock(mutex_);
  for (int& c : counts_) c = 0;
  armed_at_ = 0;
  cut_armed_ = fired_ = cut_ = false;
}

// The nth operation of this kind from now on fails, counted from 1; with 0 nothing fails. reset()
// takes the mutex itself, so it runs before the lock here.
void FaultVfs::fail_at(FileOp op, int n) {
  reset();
  std::lock_guard lock(mutex_);
  armed_op_ = op;
  armed_at_ = n;
}

void FaultVfs::cut_at_write(int n) {
  reset();
  std::lock_guard lock(mutex_);
  armed_op_ = FileOp::Write;
  armed_at_ = n;
  // Turns the single refusal into a lasting one: the armed write fails, and so does what checks
  // for a cut after it.
  cut_armed_ = true;
}

int FaultVfs::count(FileOp op) const {
  std::lock_guard lock(mutex_);
  return counts_[static_cast<int>(op)];
}

bool FaultVfs::fired() const {
  std::lock_guard lock(mutex_);
  return fired_;
}

bool FaultVfs::power_is_cut() const {
  std::lock_guard lock(mutex_);
  return cut_;
}

// After fail_at(FileOp::Sync, 2) the first sync passes, the second is refused and sets fired_, and
// the third passes again. With a cut armed, everything asked after the refusal is refused too, and
// counting stops.
bool FaultVfs::allow(FileOp op) {
  std::lock_guard lock(mutex_);
  if (cut_) return false;
  const int n = ++counts_[static_cast<int>(op)];
  if (armed_at_ == 0 || op != armed_op_ || n != armed_at_) return true;
  fired_ = true;
  if (cut_armed_) cut_ = true;
  return false;
}

// Takes the real file, not the shim, so its own read isn't stopped by the layer.
void FaultVfs::before_change(sqlite3_file* file, const std::string& path, std::int64_t offset, std::int64_t length) {
  std::lock_guard lock(mutex_);
  PathLog& log = logs_[path];
  // The first change since a sync fixes the size to go back to; later changes must not move it.
  if (!log.dirty) {
    sqlite3_int64 size = 0;
    if (file->pMethods->xFileSize(file, &size) != SQLITE_OK) throw std::runtime_error("size of " + path);
    log = PathLog{true, size, {}};
  }
  // Only the bytes the disk held at the last sync need keeping: what lies
  // beyond goes with the truncation back to that size.
  const std::int64_t end = std::min(offset + length, log.synced_size);
  // With a synced size of 8192, a write of 4096 bytes at 6144 saves 2048 bytes, and one at 8192
  // saves none.
  if (offset >= end) return;
  std::string bytes(static_cast<std::size_t>(end - offset), '\0');
  const int rc = file->pMethods->xRead(file, bytes.data(), static_cast<int>(bytes.size()), offset);
  // A short read is accepted: the file may have been truncated since the sync, and the truncation
  // has already saved what was there.
  if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) throw std::runtime_error("read of " + path);
  log.undo.push_back({offset, std::move(bytes)});
}

void FaultVfs::synced(const std::string& path) {
  std::lock_guard lock(mutex_);
  logs_.erase(path);
}

void FaultVfs::forget(const std::string& path) {
  std::lock_guard lock(mutex_);
  logs_.erase(path);
}

void FaultVfs::clear_logs() {
  std::lock_guard lock(mutex_);
  logs_.clear();
}

void FaultVfs::disk_image(const std::filesystem::path& from, const std::filesystem::path& to) const {
  namespace fs = std::filesystem;
  std::lock_guard lock(mutex_);
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(from)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    // SQLite rebuilds the shared memory index from the WAL file, so it needs no copy.
    if (name.ends_with("-shm")) continue;
    const fs::path copy = to / name;
    fs::copy_file(entry.path(), copy, fs::copy_options::overwrite_existing);
    const auto it = logs_.find(fs::weakly_canonical(entry.path()).string());
    // Without a cut the files are copied as they stand, unsynced changes included.
    if (!cut_ || it == logs_.end() || !it->second.dirty) continue;
    const int fd = ::open(copy.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("disk_image: cannot open " + copy.string());
    // Newest first, so that the oldest bytes win. If a page went from A to B to C since the sync,
    // B is put back and then A.
    for (auto u = it->second.undo.rbegin(); u != it->second.undo.rend(); ++u) {
      if (::pwrite(fd, u->bytes.data(), u->bytes.size(), u->offset) != static_cast<ssize_t>(u->bytes.size()))
        throw std::runtime_error("disk_image: cannot put back " + copy.string());
    }
    // Drops what was appended since the sync, or restores the length of a file that had shrunk.
    if (::ftruncate(fd, it->second.synced_size) != 0) throw std::runtime_error("disk_image: cannot truncate");
    ::close(fd);
  }
}

}  // namespace kr::test
