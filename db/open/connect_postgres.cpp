#include "db/open/connect_postgres.h"

#include <libpq-fe.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "db/error.h"

namespace kr::db {

namespace {

std::shared_mutex g_cert_mutex;
std::optional<std::string> g_shop_cert;

std::string trim_message(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

std::vector<std::string> split_hosts(const std::string& list) {
  std::vector<std::string> hosts;
  std::size_t start = 0;
  while (start <= list.size()) {
    auto comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    hosts.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return hosts;
}


bool valid_utf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

std::string openssl_error() {
  const unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (!e) return "no certificate found";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

std::string hex_sha256(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  std::string out;
  for (unsigned char b : digest) out += fmt::format("{:02x}", b);
  return out;
}

[[noreturn]] void tls_init_failed(const std::string& what) {
  fail("Could not initialize PostgreSQL TLS: " + what + ": " + std::strerror(errno));
}

// libpq reads the pinned certificate from a file. It lives in a folder of
// this user alone (0700, checked on every use, never followed through a
// link), is named by its content's digest and written whole — a temporary
// file, flushed, then renamed — so a session never trusts a half-written or
// foreign file.
std::string pinned_certificate_file(const std::string& pem) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  dir /= fmt::format("kavrelo-pg-{}", static_cast<unsigned long>(getuid()));
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) tls_init_failed("cannot create " + dir.string());
  struct stat st{};
  if (lstat(dir.c_str(), &st) != 0) tls_init_failed("cannot inspect " + dir.string());
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0) {
    errno = EPERM;
    tls_init_failed(dir.string() + " is not a private folder of this user");
  }
  const fs::path file = dir / ("shop-" + hex_sha256(pem) + ".pem");
  if (lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() &&
      static_cast<std::size_t>(st.st_size) == pem.size()) {
    return file.string();
  }
  const fs::path tmp = dir / fmt::format(".shop-{}.{}.tmp", getpid(), hex_sha256(pem).substr(0, 16));
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) tls_init_failed("cannot write " + tmp.string());
  std::size_t done = 0;
  while (done < pem.size()) {
    const ssize_t n = ::write(fd, pem.data() + done, pem.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      ::unlink(tmp.c_str());
      tls_init_failed("cannot write " + tmp.string());
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    ::unlink(tmp.c_str());
    tls_init_failed("cannot write " + tmp.string());
  }
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    ::unlink(tmp.c_str());
    tls_init_failed("cannot write " + file.string());
  }
  return file.string();
}

// The system's trusted roots as one file, for libpq's sslrootcert.
std::string system_roots_file() {
  if (const char* env = std::getenv("SSL_CERT_FILE"); env && *env) return env;
  return X509_get_default_cert_file();
}

// The password texts written in a connection text that does not parse: the
// one of a URL's user part ("scheme://user:password@") and every value given
// to "password=" (a URL's query or the keyword form, quoted or not).
std::vector<std::string> written_passwords(const std::string& text) {
  std::vector<std::string> out;
  if (const auto scheme = text.find("://"); scheme != std::string::npos) {
    // libpq's reading: the user part ends at the first "@" met before a "/".
    const auto start = scheme + 3;
    const auto end = text.find_first_of("@/", start);
    if (end != std::string::npos && text[end] == '@') {
      const std::string user_part = text.substr(start, end - start);
      if (const auto colon = user_part.find(':'); colon != std::string::npos) out.push_back(user_part.substr(colon + 1));
    }
  }
  for (auto at = text.find("password"); at != std::string::npos; at = text.find("password", at + 1)) {
    std::size_t i = at + 8;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= text.size() || text[i] != '=') continue;
    ++i;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::string value;
    if (i < text.size() && text[i] == '\'') {
      for (++i; i < text.size() && text[i] != '\''; ++i) value += text[i] == '\\' && i + 1 < text.size() ? text[++i] : text[i];
    } else {
      while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])) && text[i] != '&') value += text[i++];
    }
    out.push_back(std::move(value));
  }
  std::erase_if(out, [](const std::string& p) { return p.empty(); });
  // The longest first, so that a password holding another is masked whole.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return out;
}

// libpq's parser quotes the part of the text it stopped at, which can be the
// password or the whole URL: the message is logged at start and shown on the
// database screens, so the password is masked as the display form masks it.
std::string without_passwords(std::string message, const std::string& text) {
  for (const auto& password : written_passwords(text)) {
    for (auto at = message.find(password); at != std::string::npos; at = message.find(password, at + 3))
      message.replace(at, password.size(), "***");
  }
  return message;
}

}  // namespace

std::vector<ConnOption> parse_conninfo(const std::string& url) {
  char* err = nullptr;
  PQconninfoOption* opts = PQconninfoParse(url.c_str(), &err);
  if (!opts) {
    std::string msg = err ? trim_message(err) : "out of memory";
    if (err) PQfreemem(err);
    fail("Invalid PostgreSQL connection URL: " + without_passwords(std::move(msg), url));
  }
  std::vector<ConnOption> out;
  for (auto* o = opts; o->keyword; ++o) {
    if (o->val) out.push_back({o->keyword, o->val});
  }
  PQconninfoFree(opts);
  return out;
}

std::string quote_conninfo(const std::string& v) {
  std::string out = "'";
  for (char ch : v) {
    if (ch == '\\' || ch == '\'') out += '\\';
    out += ch;
  }
  return out + "'";
}

void check_shop_certificate(const std::string& pem) {
  if (!valid_utf8(pem)) fail("The shop's certificate cannot be read: PEM representation contains non-UTF-8 bytes");
  ERR_clear_error();
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) fail("Could not initialize PostgreSQL TLS: " + openssl_error());
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!cert) fail("The shop's certificate cannot be read: " + openssl_error());
  X509_free(cert);
}

void set_shop_certificate(std::optional<std::string> pem) {
  std::unique_lock lock(g_cert_mutex);
  g_shop_cert = std::move(pem);
}

std::optional<std::string> shop_certificate() {
  std::shared_lock lock(g_cert_mutex);
  return g_shop_cert;
}

bool is_local_postgres_host(const std::string& host) {
  if (host.empty() || host.front() == '/' || host.front() == '@') return true;  // local socket
  if (host.size() == 9) {
    bool same = true;
    for (std::size_t i = 0; i < 9; ++i) same = same && std::tolower(static_cast<unsigned char>(host[i])) == "localhost"[i];
    if (same) return true;
  }
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  std::string bare = host;
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  in6_addr v6{};
  if (inet_pton(AF_INET6, bare.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

PgConnectPlan plan_postgres_connection(const std::string& url) {
  auto options = parse_conninfo(url);
  std::string sslmode, hosts, hostaddrs;
  for (const auto& o : options) {
    if (o.keyword == "sslmode") sslmode = o.value;
    if (o.keyword == "host") hosts = o.value;
    if (o.keyword == "hostaddr") hostaddrs = o.value;
  }
  // Without a host in the text libpq takes the environment's.
  if (hosts.empty() && hostaddrs.empty()) {
    if (const char* h = std::getenv("PGHOST")) hosts = h;
    if (const char* a = std::getenv("PGHOSTADDR")) hostaddrs = a;
  }
  // verify-ca and verify-full ask for at least what require gives here.
  const bool require = sslmode == "require" || sslmode == "verify-ca" || sslmode == "verify-full";
  if (!require) {
    const auto names = split_hosts(hosts);
    const auto addrs = split_hosts(hostaddrs);
    for (std::size_t i = 0; i < std::max(names.size(), addrs.size()); ++i) {
      // A host is local only when both its name and its address (whichever
      // are given) are: libpq connects to the address when there is one.
      const bool local = (i >= names.size() || is_local_postgres_host(names[i])) &&
                         (i >= addrs.size() || addrs[i].empty() || is_local_postgres_host(addrs[i]));
      if (!local)
        fail("Remote PostgreSQL connections require TLS; add sslmode=require and deploy a certificate trusted by this "
             "machine");
    }
    return PgConnectPlan{url, false};
  }

  // TLS: copy the slot out so that its lock is not held while connecting.
  std::string root_file;
  if (auto pem = shop_certificate()) {
    check_shop_certificate(*pem);
    root_file = pinned_certificate_file(*pem);
  } else {
    root_file = system_roots_file();
  }
  std::string conninfo;
  for (const auto& o : options) {
    if (o.keyword == "sslmode" || o.keyword == "sslrootcert" || o.keyword == "ssl_min_protocol_version" ||
        o.keyword == "sslsni" || o.keyword == "sslcrl" || o.keyword == "sslcrldir")
      continue;
    conninfo += o.keyword + "=" + quote_conninfo(o.value) + " ";
  }
  conninfo += "sslmode=verify-full sslsni=1 ssl_min_protocol_version=TLSv1.2 sslrootcert=" + quote_conninfo(root_file);
  return PgConnectPlan{conninfo, true};
}

std::unique_ptr<PgConnection> connect_postgres(const std::string& url) {
  const PgConnectPlan plan = plan_postgres_connection(url);
  if (!plan.tls) return PgConnection::connect(plan.conninfo);
  try {
    return PgConnection::connect(plan.conninfo);
  } catch (const Error& e) {
    fail(std::string("Secure PostgreSQL connection failed: ") + e.what());
  }
}

}  // namespace kr::db
