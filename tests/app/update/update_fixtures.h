#pragma once
// What the updater's tests serve and sign: a small HTTPS server on
// 127.0.0.1 with a self-signed authority, a minisign key pair drawn for the
// run, and gzip tar packages written entry by entry (bad ones included).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kr::test {

struct ServedFile {
  int status = 200;
  std::string body;
  bool content_length = true;
  int delay_ms = 0;  // before the reply
  std::string location;  // a redirect's target
};

class TestHttpsServer {
 public:
  explicit TestHttpsServer(const std::filesystem::path& dir);
  ~TestHttpsServer();
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  const std::string& ca_file() const { return cert_; }
  void serve(const std::string& path, ServedFile file);
  std::vector<std::string> requests();

 private:
  void run();
  std::string cert_, key_;
  unsigned short port_ = 0;
  std::mutex m_;
  std::map<std::string, std::shared_ptr<const ServedFile>> files_;  // shared: never copied per request
  std::vector<std::string> requests_;
  std::atomic<bool> stop_{false};
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::thread thread_;
};

class TestSigner {
 public:
  TestSigner();
  // Base64 of the minisign public-key file.
  std::string public_key() const;
  // The key file's own key line ("RW..."), as minisign prints it.
  std::string public_key_line() const;
  // Base64 of a minisign signature file over `bytes`; `prehashed` false
  // gives the legacy unhashed form.
  std::string sign(const std::string& bytes, const std::string& trusted_comment = "timestamp:1\tfile:kavrelo.tar.gz",
                   bool prehashed = true) const;

 private:
  unsigned char pk_[32];
  unsigned char sk_[64];
  unsigned char id_[8];
};

std::string to_base64(const std::string& bytes);
std::string from_base64(const std::string& text);

struct TarEntry {
  std::string name;
  char type = '0';  // '0' file, '5' folder, '1' hard link, '2' symlink, '3' device
  std::string body;
  unsigned mode = 0644;
  std::string link;
};

// A gzip tar of the entries, in order.
std::string make_package(const std::vector<TarEntry>& entries);
// A good release of `version`: "kavrelo", "RELEASE", "lib/data.txt".
std::vector<TarEntry> release_entries(const std::string& version);

// Every entry under `dir`, relative name → kind, mode and bytes.
std::map<std::string, std::string> folder_snapshot(const std::filesystem::path& dir);

}  // namespace kr::test
