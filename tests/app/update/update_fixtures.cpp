/*
 * Answers HTTPS requests on a loopback port from one background thread, and builds the key,
 * signature and archive bytes that such replies can carry. A test constructs the server with a
 * folder for its certificate, registers replies with serve(), and points a client at base() with
 * ca_file() as the authority. serve() and requests() run on the test's thread while run() answers
 * on its own, so the file map and the request log are touched under one mutex. The package and
 * signing helpers work on plain strings, and folder_snapshot() turns a directory into a map that
 * two moments can be compared by.
 */
#include "tests/app/update/update_fixtures.h"

#include <sodium.h>
#include <sys/stat.h>
#include <zlib.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kr::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace fs = std::filesystem;

// The acceptor is built from ioc, so ioc must stay declared above it.
struct TestHttpsServer::Impl {
  asio::io_context ioc;
  asio::ssl::context ctx{asio::ssl::context::tls_server};
  asio::ip::tcp::acceptor acceptor{ioc};
};

TestHttpsServer::TestHttpsServer(const fs::path& dir) : impl_(std::make_unique<Impl>()) {
  cert_ = (dir / "update-ca.pem").string();
  key_ = (dir / "update-key.pem").string();
  // Clients connect by IP address, which certificate checks match against an IP subjectAltName.
  // With -nodes the key has no passphrase, so loading it below needs none.
  std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
                    "/CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                    key_ + " -out " + cert_ + " >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
  impl_->ctx.use_certificate_chain_file(cert_);
  impl_->ctx.use_private_key_file(key_, asio::ssl::context::pem);
  // Port 0 lets the system pick a free port; the real number is read back after the bind.
  asio::ip::tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.bind(ep);
  impl_->acceptor.listen();
  port_ = impl_->acceptor.local_endpoint().port();
  // Started last, because run() uses the acceptor and the TLS context at once.
  thread_ = std::thread([this] { run(); });
}

TestHttpsServer::~TestHttpsServer() {
  // Set before the wake-up connection: were it set after, the thread could take that connection,
  // see no stop and block in accept again, and the join would hang.
  stop_ = true;
  try {
    // Wakes the blocking accept.
    asio::io_context ioc;
    asio::ip::tcp::socket s(ioc);
    s.connect({asio::ip::make_address("127.0.0.1"), port_});
  } catch (...) {
  }
  thread_.join();
}

void TestHttpsServer::serve(const std::string& path, ServedFile file) {
  std::lock_guard l(m_);
  // Replacing a path swaps the pointer only; a reply already under way keeps the old file alive
  // through its own shared_ptr.
  files_[path] = std::make_shared<const ServedFile>(std::move(file));
}

std::vector<std::string> TestHttpsServer::requests() {
  std::lock_guard l(m_);
  return requests_;
}

void TestHttpsServer::run() {
  while (!stop_) {
    asio::ip::tcp::socket socket(impl_->ioc);
    boost::system::error_code ec;
    impl_->acceptor.accept(socket, ec);
    // Both cases go back to the loop condition, which ends the thread on a stop and retries after
    // a failed accept.
    if (ec || stop_) continue;
    try {
      beast::ssl_stream<asio::ip::tcp::socket> stream(std::move(socket), impl_->ctx);
      stream.handshake(asio::ssl::stream_base::server);
      beast::flat_buffer buf;
      beast::http::request<beast::http::empty_body> req;
      beast::http::read(stream, buf, req);
      std::string target(req.target());
      static const auto missing = std::make_shared<const ServedFile>(ServedFile{404, "missing"});
      std::shared_ptr<const ServedFile> found = missing;
      {
        std::lock_guard l(m_);
        // Logged before the lookup and the delay, so unknown paths are recorded too, and a slow
        // reply's request shows up before its answer.
        requests_.push_back(target);
        if (auto it = files_.find(target); it != files_.end()) found = it->second;
      }
      const ServedFile& file = *found;
      // A 204 reply has no body, whatever the file holds.
      const std::size_t size = file.status == 204 ? 0 : file.body.size();
      std::this_thread::sleep_for(std::chrono::milliseconds(file.delay_ms));
      std::string head = "HTTP/1.1 " + std::to_string(file.status) + " X\r\nConnection: close\r\n";
      if (!file.location.empty()) head += "Location: " + file.location + "\r\n";
      // Without this header the client learns the body's end from the connection closing.
      if (file.content_length) head += "Content-Length: " + std::to_string(size) + "\r\n";
      head += "\r\n";
      asio::write(stream, asio::buffer(head));
      // A body of 70000 bytes goes out as 65536 and then 4464. A client that hangs up makes a
      // write throw, which drops the rest.
      for (std::size_t off = 0; off < size; off += 64 * 1024)
        asio::write(stream, asio::buffer(file.body.data() + off, std::min<std::size_t>(64 * 1024, size - off)));
      stream.shutdown(ec);
    } catch (...) {
      // A client that gave up mid-way (a refused download) ends its request.
    }
  }
}

std::string to_base64(const std::string& bytes) {
  // The encoded length counts a closing NUL: 3 bytes need 5 characters here, and the resize below
  // leaves 4.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::string from_base64(const std::string& text) {
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  // With no ignore list and no end pointer, a stray character such as a newline makes the whole
  // text fail.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    throw std::runtime_error("bad base64");
  out.resize(len);
  return out;
}

TestSigner::TestSigner() {
  // A repeated call returns 1, so only a negative result is a failure.
  if (sodium_init() < 0) throw std::runtime_error("sodium");
  crypto_sign_keypair(pk_, sk_);
  randombytes_buf(id_, sizeof id_);
}

std::string TestSigner::public_key() const {
  return to_base64("untrusted comment: minisign public key\n" + public_key_line() + "\n");
}

std::string TestSigner::public_key_line() const {
  // 2 + 8 + 32 bytes make 42, which encode to 56 characters without padding.
  return to_base64("Ed" + std::string(reinterpret_cast<const char*>(id_), 8) + std::string(reinterpret_cast<const char*>(pk_), 32));
}

std::string TestSigner::sign(const std::string& bytes, const std::string& trusted_comment, bool prehashed) const {
  std::string message = bytes;
  if (prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                       nullptr, 0);
    // The signature then covers the 64-byte hash, and the "ED" tag below tells a verifier to hash
    // first.
    message.assign(reinterpret_cast<const char*>(digest), sizeof digest);
  }
  unsigned char sig[64];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk_);
  std::string sig_s(reinterpret_cast<const char*>(sig), 64);
  std::string raw = std::string(prehashed ? "ED" : "Ed") + std::string(reinterpret_cast<const char*>(id_), 8) + sig_s;
  // The second signature covers the first one followed by the comment text alone, so neither can
  // be exchanged without breaking it.
  std::string global_msg = sig_s + trusted_comment;
  unsigned char global[64];
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_msg.data()), global_msg.size(),
                       sk_);
  std::string file = "untrusted comment: signature from test key\n" + to_base64(raw) + "\ntrusted comment: " +
                     trusted_comment + "\n" + to_base64(std::string(reinterpret_cast<const char*>(global), 64)) + "\n";
  return to_base64(file);
}

std::string make_package(const std::vector<TarEntry>& entries) {
  std::string tar;
  for (const auto& e : entries) {
    char h[512] = {};
    std::snprintf(h, 100, "%s", e.name.c_str());
    std::snprintf(h + 100, 8, "%07o", e.mode);
    std::snprintf(h + 108, 8, "%07o", 0);
    std::snprintf(h + 116, 8, "%07o", 0);
    // Only regular files carry data, so other types declare size 0 and their body is left out.
    // 70000 is written as 00000210560.
    std::snprintf(h + 124, 12, "%011lo", static_cast<unsigned long>(e.type == '0' ? e.body.size() : 0));
    std::snprintf(h + 136, 12, "%011o", 0);
    h[156] = e.type;
    std::snprintf(h + 157, 100, "%s", e.link.c_str());
    // The literal is split because "\000" would be read as a single octal escape.
    std::memcpy(h + 257, "ustar\0" "00", 8);
    // The checksum is taken with its own field filled with spaces, so this must come before the
    // sum.
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    std::snprintf(h + 148, 8, "%06o", sum);
    tar.append(h, 512);
    if (e.type == '0') {
      tar += e.body;
      // A 70000-byte body ends 368 bytes into a block and gets 144 zeros; the outer modulo adds
      // none to a body that fills its last block.
      tar.append((512 - e.body.size() % 512) % 512, '\0');
    }
  }
  tar.append(1024, '\0');
  // The bound is for a zlib wrapper; the extra 64 bytes cover the larger gzip one chosen by 15 +
  // 16, so a single deflate call can finish.
  uLongf cap = compressBound(tar.size()) + 64;
  std::string out(cap, '\0');
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  z.next_in = reinterpret_cast<Bytef*>(tar.data());
  z.avail_in = static_cast<uInt>(tar.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::vector<TarEntry> release_entries(const std::string& version) {
  return {{"kavrelo", '0', "#!/bin/sh\necho new " + version + "\n", 0755},
          {"RELEASE", '0', version + "\n"},
          {"lib/", '5', "", 0755},
          {"lib/data.txt", '0', std::string(70000, 'd')}};
}

std::map<std::string, std::string> folder_snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  // A missing folder and an empty one give the same empty map.
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    // lstat reads a link's own mode, not its target's. The mode includes the file type, so a plain
    // 0644 file starts with "33188:".
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    std::string v = std::to_string(st.st_mode) + ":";
    if (S_ISREG(st.st_mode)) {
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      v += s.str();
    }
    out[fs::relative(e.path(), dir).string()] = v;
  }
  return out;
}

}  // namespace kr::test
