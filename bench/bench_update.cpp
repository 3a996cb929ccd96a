// Update install speed: download, verify and unpack a package from an
// in-process HTTPS server, against the bare work of the same package in the
// same run: a libcurl download to a file hashed as it arrives (BLAKE2b), the
// two Ed25519 checks of its signature, a zlib inflate and tar read writing
// its files to disk, and one flush. Target: at most 1.5x, the fastest of
// each taken in turns. The installer streams: its resident memory may grow
// by less than 16 MiB. KR_BENCH_QUICK=1 uses a 16 MiB package.
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sodium.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/update/minisign.h"
#include "app/update/package_unpack.h"
#include "app/update/update_http.h"
#include "tests/app/update/update_fixtures.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Reads one field of the process's status file, in KiB. The key carries its colon, so it matches
// one whole field name at the start of a line; atol then skips the blanks and stops before the
// unit. Answers 0 when no line starts with the key.
long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return 0;
}

// What the write callback needs between two chunks. bare_run opens the file and initialises the
// hash before the transfer starts, then closes the one and finalises the other after it.
struct BareDownload {
  FILE* file;
  crypto_generichash_state hash;
};

// libcurl's write callback. The ignored argument is the item size, which libcurl always gives as
// 1, so n is the byte count. A short fwrite returns less than n, which makes the transfer fail and
// bare_run abort.
std::size_t to_file(char* data, std::size_t, std::size_t n, void* user) {
  auto* d = static_cast<BareDownload*>(user);
  crypto_generichash_update(&d->hash, reinterpret_cast<const unsigned char*>(data), n);
  return std::fwrite(data, 1, n, d->file);
}

// The package's tar entries written under `dest` (folders and files, as the
// fixtures make them), then one fsync of the last file.
void bare_unpack(const fs::path& package, const fs::path& dest) {
  gzFile gz = gzopen(package.c_str(), "rb");
  // The buffer size has to be set before the first gzread, which allocates the buffers.
  gzbuffer(gz, 128 * 1024);
  fs::create_directory(dest);
  std::string buf(256 * 1024, '\0');
  char h[512];
  int last = -1;
  // Each pass starts on a 512-byte header. A header whose name starts with a zero byte is the
  // block that ends the archive.
  while (gzread(gz, h, 512) == 512 && h[0] != '\0') {
    // The size is octal text at offset 124: "00000001750" gives 1000 bytes.
    const std::uint64_t size = std::strtoull(h + 124, nullptr, 8);
    // A name filling all 100 bytes of its field has no terminator, hence strnlen.
    const fs::path target = dest / std::string(h, strnlen(h, 100));
    if (h[156] == '5') {
      ::mkdir(target.c_str(), 0755);
      continue;
    }
    // A file is closed only when the next one opens, so the last one is still open for the fsync
    // after the loop.
    if (last >= 0) ::close(last);
    last = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    for (std::uint64_t left = size; left > 0;) {
      const unsigned n = static_cast<unsigned>(std::min<std::uint64_t>(left, buf.size()));
      if (gzread(gz, buf.data(), n) != static_cast<int>(n) || ::write(last, buf.data(), n) != static_cast<ssize_t>(n))
        std::abort();
      left -= n;
    }
    // File data is padded to a whole 512-byte block: 1000 bytes leave 488 in the last block, so 24
    // are skipped. For 1024 bytes the outer modulo turns 512 into 0, and the next header follows
    // at once.
    if (const unsigned pad = (512 - size % 512) % 512; gzread(gz, buf.data(), pad) != static_cast<int>(pad)) std::abort();
  }
  gzclose(gz);
  if (last < 0 || ::fsync(last) != 0) std::abort();
  ::close(last);
}

// One timed bare pass, in seconds. The key and signature come already parsed, while install_run
// parses them inside its time. Removing the previous run's folder and the downloaded file counts
// on both sides.
double bare_run(const std::string& url, const std::string& ca, const kr::app::update::MinisignKey& key,
                const kr::app::update::MinisignSignature& sig, const fs::path& dir) {
  auto t0 = Clock::now();
  const fs::path file = dir / "bare.gz";
  BareDownload d{std::fopen(file.c_str(), "wb"), {}};
  crypto_generichash_init(&d.hash, nullptr, 0, crypto_generichash_BYTES_MAX);
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &to_file);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &d);
  if (curl_easy_perform(c) != CURLE_OK) std::abort();
  curl_easy_cleanup(c);
  // Closing flushes stdio's buffer; bare_unpack reopens the file by its path and would otherwise
  // miss its tail.
  std::fclose(d.file);
  unsigned char digest[crypto_generichash_BYTES_MAX];
  crypto_generichash_final(&d.hash, digest, sizeof digest);
  // The second signature covers the bytes of the first followed by the trusted comment, so both
  // are joined in that order.
  std::string global(sig.signature.begin(), sig.signature.end());
  global += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.signature.data(), digest, sizeof digest, key.public_key.data()) != 0 ||
      crypto_sign_verify_detached(sig.global_signature.data(), reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key.public_key.data()) != 0)
    std::abort();
  fs::remove_all(dir / "bare-staged");
  bare_unpack(file, dir / "bare-staged");
  fs::remove(file);
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double install_run(const std::string& url, const std::string& pubkey, const std::string& signature,
                   const fs::path& dir) {
  using namespace kr::app::update;
  auto t0 = Clock::now();
  MinisignKey key = parse_minisign_key(pubkey);
  MinisignSignature sig = parse_minisign_signature(signature);
  fs::path file = dir / "update.part";
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  MinisignHasher hasher;
  DownloadSink sink;
  // Each chunk is hashed and written as it arrives, so the package is never held whole here.
  sink.chunk = [&](const char* data, std::size_t size) {
    hasher.update(data, size);
    if (::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  };
  sink.progress = [](std::uint64_t, std::optional<std::uint64_t>) {};
  http_download(url, 256ull << 20, sink);
  ::close(fd);
  hasher.verify(key, sig);
  fs::remove_all(dir / "staged");
  unpack_package(file, dir / "staged");
  fs::remove(file);
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr && std::string(std::getenv("KR_BENCH_QUICK")) == "1";
  const std::size_t size = (quick ? 16u : 64u) << 20;
  kr::test::TempDir dir;
  kr::test::TestHttpsServer server(dir.path());
  kr::test::ScopedEnv ca("KR_UPDATE_CA_FILE", server.ca_file());
  kr::test::TestSigner signer;
  std::string blob(size, '\0');
  // Random bytes hardly compress, so the package served stays about as large as the blob.
  randombytes_buf(blob.data(), blob.size());
  auto entries = kr::test::release_entries("0.2.0");
  kr::test::TarEntry entry;
  entry.name = "lib/blob.bin";
  entry.body = std::move(blob);
  entries.push_back(std::move(entry));
  std::string package = kr::test::make_package(entries);
  // Frees the entries' copy of the blob; only the served package is needed from here on.
  entries.clear();
  entries.shrink_to_fit();
  const std::string signature = signer.sign(package);
  kr::test::ServedFile served;
  served.body = std::move(package);
  server.serve("/pkg.tar.gz", std::move(served));
  const std::string url = server.base() + "/pkg.tar.gz";

  const auto key = kr::app::update::parse_minisign_key(signer.public_key());
  const auto sig = kr::app::update::parse_minisign_signature(signature);

  // Warm both paths once (TLS set-up, page cache), then take the fastest of
  // each, in turns.
  bare_run(url, server.ca_file(), key, sig, dir.path());
  install_run(url, signer.public_key(), signature, dir.path());
  double bare = 1e9, install = 1e9;
  long growth = 0;
  for (int i = 0; i < (quick ? 3 : 5); ++i) {
    bare = std::min(bare, bare_run(url, server.ca_file(), key, sig, dir.path()));
    // Writing 5 resets the peak resident size (VmHWM) to the current one; otherwise the peak of
    // set-up or of an earlier run would count as growth. The temporary stream closes at the end of
    // the statement, so the reset is done before VmRSS is read.
    std::ofstream("/proc/self/clear_refs") << "5";
    long before = status_kib("VmRSS:");
    install = std::min(install, install_run(url, signer.public_key(), signature, dir.path()));
    growth = std::max(growth, status_kib("VmHWM:") - before);
  }
  const double ratio = install / bare;
  std::printf("package %zu MiB: bare download, verify, unpack and flush %.3f s, install %.3f s\n", size >> 20, bare,
              install);
  std::printf("update: install/bare %.2f; rss +%.1f MiB\n", ratio, growth / 1024.0);
  int status = 0;
  if (ratio > 1.5) {
    std::fprintf(stderr, "over target: install/bare %.2f (target <= 1.5)\n", ratio);
    status = 1;
  }
  // Growth is in KiB, so 16 * 1024 is 16 MiB, and exactly that much already misses the target,
  // while a ratio of exactly 1.5 passes. Both targets are checked, so one run can report two
  // misses.
  if (growth >= 16 * 1024) {
    std::fprintf(stderr, "over target: rss +%.1f MiB (target < 16 MiB)\n", growth / 1024.0);
    status = 1;
  }
  return status;
}
