/*
 * Streams a gzip tar block by block into a new folder, checking each header before anything is
 * created for it. An entry passes the checksum, the entry count, the path rules and the type and
 * size checks, and then its data is copied and flushed. Once the archive ends, the two required
 * root files are checked and the version is read from one of them. A failure throws and leaves the
 * part already written for the caller to remove.
 */
#include "app/update/package_unpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "db/error.h"

namespace kr::app::update {
namespace {

namespace fs = std::filesystem;

class GzipReader {
 public:
  explicit GzipReader(const fs::path& p) : gz_(gzopen(p.c_str(), "rb")) {
    if (gz_ == nullptr) fail("the package cannot be opened");
    // The buffer size must be set before gzdirect, which already reads from the file to look for a
    // gzip header.
    gzbuffer(gz_, 128 * 1024);
    // zlib would otherwise pass plain bytes through as they are.
    if (gzdirect(gz_)) {
      // The destructor does not run when a constructor throws, so the file is closed here.
      gzclose(gz_);
      fail("the package is not a valid gzip file");
    }
  }
  ~GzipReader() { gzclose(gz_); }
  // Reads exactly `n` bytes; false at a clean end before any byte.
  bool read(void* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      int r = gzread(gz_, static_cast<char*>(out) + got, static_cast<unsigned>(std::min<std::size_t>(n - got, 1 << 20)));
      if (r < 0) fail("the package is not a valid gzip file");
      if (r == 0) {
        // An end of data is clean only on a read's first byte; after that the block is incomplete.
        if (got == 0) return false;
        fail("the package is truncated");
      }
      got += static_cast<std::size_t>(r);
    }
    return true;
  }

 private:
  gzFile gz_;
};

// Reads a tar number: optional spaces, octal digits, then only spaces or NULs. "0000644" and a NUL
// give 420. Sizes in the binary form some tar programs write for huge files are refused, as their
// first byte is no digit.
std::uint64_t octal(const char* field, std::size_t len) {
  std::uint64_t v = 0;
  std::size_t i = 0;
  while (i < len && field[i] == ' ') ++i;
  for (; i < len && field[i] >= '0' && field[i] <= '7'; ++i) {
    // Checked before multiplying by 8, so the value cannot wrap.
    if (v > (UINT64_MAX >> 3)) fail("the package holds an invalid entry size");
    v = v * 8 + static_cast<std::uint64_t>(field[i] - '0');
  }
  for (; i < len; ++i)
    if (field[i] != ' ' && field[i] != '\0') fail("the package holds an invalid tar header");
  return v;
}

std::string field(const char* p, std::size_t len) { return std::string(p, strnlen(p, len)); }

bool header_checksum_ok(const unsigned char* h) {
  std::uint64_t sum = 0;
  // The checksum's own eight bytes, 148 to 155, count as spaces, as the tar format defines the
  // sum.
  for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : h[i];
  return sum == octal(reinterpret_cast<const char*>(h) + 148, 8);
}

// A relative name with no "..", "." or empty part (a trailing "/" aside).
fs::path safe_relative(std::string name) {
  if (name.empty()) fail("the package holds an entry without a name");
  if (name[0] == '/') fail("the package holds an absolute path: " + name);
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  // One leading "./" is dropped. An entry for the root itself, "./", has already lost its slash,
  // stays "." and is refused below.
  if (name.starts_with("./")) name = name.substr(2);
  fs::path out;
  std::size_t start = 0;
  for (;;) {
    auto at = name.find('/', start);
    std::string part = name.substr(start, at - start);
    if (part.empty() || part == "." || part == "..") fail("the package holds an unsafe path: " + name);
    out /= part;
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

}  // namespace

std::string unpack_package(const fs::path& package, const fs::path& dest, const UnpackLimits& limits) {
  GzipReader in(package);
  if (::mkdir(dest.c_str(), 0755) != 0) fail("the staging folder cannot be created: " + std::string(std::strerror(errno)));
  std::uint64_t entries = 0, bytes = 0;
  std::vector<char> buf(256 * 1024);
  std::array<unsigned char, 512> h{};
  int zero_blocks = 0;
  while (in.read(h.data(), h.size())) {
    if (std::all_of(h.begin(), h.end(), [](unsigned char c) { return c == 0; })) {
      // Two zero blocks in a row end the archive; a single one is skipped.
      if (++zero_blocks == 2) break;
      continue;
    }
    zero_blocks = 0;
    if (!header_checksum_ok(h.data())) fail("the package is not a valid tar archive");
    if (++entries > limits.max_entries) fail("the package holds too many entries");
    const char* hc = reinterpret_cast<const char*>(h.data());
    std::string name = field(hc, 100);
    // A ustar header keeps the front of a long path in a second field: prefix "a/b" and name "c"
    // give "a/b/c".
    if (std::memcmp(hc + 257, "ustar", 5) == 0) {
      std::string prefix = field(hc + 345, 155);
      if (!prefix.empty()) name = prefix + "/" + name;
    }
    char type = hc[156];
    std::uint64_t size = octal(hc + 124, 12);
    unsigned mode = static_cast<unsigned>(octal(hc + 100, 8));
    fs::path rel = safe_relative(name);
    fs::path target = dest / rel;
    if (type == '5') {
      // A folder may be listed more than once, so one that already exists is accepted.
      if (::mkdir(target.c_str(), 0755) != 0 && errno != EEXIST)
        fail("the package's folder " + rel.string() + " cannot be created");
      continue;
    }
    if (type != '0' && type != '\0') fail("the package holds an entry that is not a file or a folder: " + name);
    bytes += size;
    // The announced size is counted before the file is created, so an entry over the bound writes
    // nothing.
    if (bytes > limits.max_bytes) fail("the package unpacks to more than allowed");
    // Parents must already be folders made by this unpack: no link was made,
    // so no name can lead outside `dest`.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, (mode & 0100) ? 0755 : 0644);
    // O_EXCL makes a second entry of the same name fail here. Of the archived mode only the
    // owner's execute bit matters: 0700 asks for 0755, and 0600 for 0644.
    if (fd < 0) fail("the package's file " + rel.string() + " cannot be written: " + std::strerror(errno));
    // Closes the file on every way out of this pass, the throwing ones included.
    std::unique_ptr<int, void (*)(int*)> close_fd(&fd, [](int* f) { ::close(*f); });
    std::uint64_t left = size;
    while (left > 0) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buf.size()));
      if (!in.read(buf.data(), n)) fail("the package is truncated");
      for (std::size_t off = 0; off < n;) {
        ssize_t w = ::write(fd, buf.data() + off, n - off);
        if (w < 0) fail("the package's file " + rel.string() + " cannot be written: " + std::strerror(errno));
        off += static_cast<std::size_t>(w);
      }
      left -= n;
    }
    // Data fills whole 512-byte blocks. A size of 1000 leaves 488 in the last block, so 24 bytes
    // are skipped; 1024 leaves none.
    if (std::size_t pad = (512 - size % 512) % 512; pad > 0 && !in.read(buf.data(), pad)) fail("the package is truncated");
    if (::fsync(fd) != 0) fail("the package's file " + rel.string() + " cannot be written");
  }
  struct stat st {};
  // lstat does not follow links, so only a regular file itself passes.
  if (::lstat((dest / "kavrelo").c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0100) == 0)
    fail("the package has no executable \"kavrelo\" at its root");
  // Only the first line is the version; white space at its end, such as a carriage return, is cut.
  std::ifstream release(dest / "RELEASE");
  std::string version;
  if (!release || !std::getline(release, version)) fail("the package has no \"RELEASE\" at its root");
  while (!version.empty() && std::isspace(static_cast<unsigned char>(version.back()))) version.pop_back();
  return version;
}

}  // namespace kr::app::update
