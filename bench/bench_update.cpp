// Update install speed: download, verify and unpack a package from an
// in-process HTTPS server, against a bare libcurl download of the same
// bytes to a file plus a bare zlib inflate of that file, in the same run.
// The installer streams: its resident memory may grow by less than 16 MiB.
// KR_BENCH_QUICK=1 uses a 16 MiB package.
#include <curl/curl.h>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>
#include <zlib.h>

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

long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return 0;
}

std::size_t to_file(char* data, std::size_t, std::size_t n, void* f) { return std::fwrite(data, 1, n, static_cast<FILE*>(f)); }

double bare_run(const std::string& url, const std::string& ca, const fs::path& file) {
  auto t0 = Clock::now();
  FILE* f = std::fopen(file.c_str(), "wb");
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &to_file);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, f);
  if (curl_easy_perform(c) != CURLE_OK) std::abort();
  curl_easy_cleanup(c);
  std::fclose(f);
  gzFile gz = gzopen(file.c_str(), "rb");
  std::string buf(256 * 1024, '\0');
  while (gzread(gz, buf.data(), static_cast<unsigned>(buf.size())) > 0) {
  }
  gzclose(gz);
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
  randombytes_buf(blob.data(), blob.size());
  auto entries = kr::test::release_entries("0.2.0");
  entries.push_back({"lib/blob.bin", '0', std::move(blob)});
  std::string package = kr::test::make_package(entries);
  entries.clear();
  entries.shrink_to_fit();
  const std::string signature = signer.sign(package);
  server.serve("/pkg.tar.gz", {200, std::move(package)});
  const std::string url = server.base() + "/pkg.tar.gz";

  // Warm both paths once (TLS set-up, page cache), then take the best of three.
  bare_run(url, server.ca_file(), dir / "bare.gz");
  install_run(url, signer.public_key(), signature, dir.path());
  double bare = 1e9, install = 1e9;
  long growth = 0;
  for (int i = 0; i < 3; ++i) {
    bare = std::min(bare, bare_run(url, server.ca_file(), dir / "bare.gz"));
    fs::remove(dir / "bare.gz");
    std::ofstream("/proc/self/clear_refs") << "5";
    long before = status_kib("VmRSS:");
    install = std::min(install, install_run(url, signer.public_key(), signature, dir.path()));
    growth = std::max(growth, status_kib("VmHWM:") - before);
  }
  std::printf("package %zu MiB: bare %.3f s, install %.3f s\n", size >> 20, bare, install);
  std::printf("update: install/bare %.2f; rss +%.1f MiB\n", install / bare, growth / 1024.0);
  return 0;
}
