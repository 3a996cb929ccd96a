/*
 * Converts between a shop link in memory and its JSON file, with the two secrets packed into one
 * sealed string. Reading goes from the raw text to a StoredLink, then checks the version, and only
 * then unseals and parses the secrets. Writing builds the whole text before the disk file is
 * touched, so a sealing failure leaves the existing file alone. The sealer used for reading must
 * be able to open what the writing one sealed.
 */
#include "app/shop/link_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app/shop/strict_json.h"
#include "db/config/atomic_file.h"
#include "db/error.h"
#include "db/secrets/protected_secret.h"

namespace kr::shop {

namespace {

// The file as it stands on disk, with the secrets still sealed; version 0 means nothing has been
// read yet.
struct StoredLink {
  unsigned version = 0;
  std::string role;
  std::string host;
  std::uint16_t port = 0;
  std::string certificate;
  std::string sealed;
};

StoredLink read_stored(const std::string& text) {
  const nlohmann::json doc = parse_record_text(text);
  // StrictRecord also takes an array of fields, which this check rules out for the link file.
  if (!doc.is_object()) throw Error("expected a JSON object");
  const StrictRecord r(doc, {"version", "role", "host", "port", "certificate", "sealed"});
  StoredLink s;
  s.version = r.number("version", 255);
  s.role = r.text("role");
  if (s.role != "host" && s.role != "member") {
    throw Error("unknown variant `" + s.role + "`, expected `host` or `member`");
  }
  s.host = r.text("host");
  s.port = static_cast<std::uint16_t>(r.number("port", 65535));
  s.certificate = r.text("certificate");
  s.sealed = r.text("sealed");
  return s;
}

std::string read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error(std::strerror(errno));
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) throw Error(std::strerror(errno));
  return out.str();
}

}  // namespace

LinkSecrets read_link_secrets(std::string_view text) {
  const nlohmann::json doc = parse_record_text(text);
  const StrictRecord r(doc, {"password", "auth_secret"});
  return LinkSecrets{r.text("password"), r.text("auth_secret")};
}

std::optional<app::ShopLink> shop_link_file_read(const std::filesystem::path& folder,
                                                 const secrets::SecretSealer& sealer) {
  const auto path = folder / kShopLinkFileName;
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  // This status follows symbolic links, so a link to a missing target also counts as no file.
  if (ec || !std::filesystem::exists(st)) return std::nullopt;  // absent or out of reach: this PC has no link
  // Read outside the try below, so a system error keeps its bare text and only parse errors get
  // the file name in front.
  const std::string text = read_whole(path);

  StoredLink stored;
  try {
    stored = read_stored(text);
  } catch (const Error& e) {
    throw Error(std::string(kShopLinkFileName) + ": " + e.what());
  }
  if (stored.version != 1) throw Error(std::string(kShopLinkFileName) + " was written by a newer Kavrelo");

  const std::string secrets_text = db::unprotect_database_secret(stored.sealed, sealer);
  const LinkSecrets secrets = read_link_secrets(secrets_text);
  app::ShopLink link;
  link.password = secrets.password;
  link.auth_secret = secrets.auth_secret;
  link.role = stored.role;
  link.host = stored.host;
  link.port = stored.port;
  link.certificate = stored.certificate;
  return link;
}

std::string shop_link_file_text(const app::ShopLink& link, const secrets::SecretSealer& sealer) {
  // The same rule as in read_stored, so a link with another role fails here and not at the next
  // start.
  if (link.role != "host" && link.role != "member") throw Error("A shop link's role is host or member");
  nlohmann::ordered_json secrets;
  secrets["password"] = link.password;
  secrets["auth_secret"] = link.auth_secret;
  nlohmann::ordered_json stored;
  stored["version"] = 1;
  stored["role"] = link.role;
  stored["host"] = link.host;
  stored["port"] = link.port;
  stored["certificate"] = link.certificate;
  // The secrets become one JSON string first and are sealed as a unit; the rest of the link stays
  // readable.
  stored["sealed"] = db::protect_database_secret(secrets.dump(), sealer);
  return stored.dump(2);
}

void shop_link_file_write(const std::filesystem::path& folder, const app::ShopLink& link,
                          const secrets::SecretSealer& sealer) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw Error(ec.message());
  const std::string text = shop_link_file_text(link, sealer);
  // Mode 0600 lets only the owning user read the file.
  db::write_file_atomically(folder / kShopLinkFileName, text, 0600);
}

void shop_link_file_remove(const std::filesystem::path& folder) {
  const auto path = folder / kShopLinkFileName;
  std::error_code ec;
  // Looks at the entry itself and not at its target, so a dangling symbolic link is still found
  // and removed.
  const auto st = std::filesystem::symlink_status(path, ec);
  if (ec || !std::filesystem::exists(st)) return;
  // A false result without an error code means the file vanished in between, which is as good as
  // removed.
  if (!std::filesystem::remove(path, ec) && ec) throw Error(ec.message());
}

}  // namespace kr::shop
