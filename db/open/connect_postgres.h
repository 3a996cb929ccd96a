#pragma once
// Opens a PostgreSQL session with the system's TLS rules, without schema
// work. Used by the opening and by every component that keeps a session of
// its own (the live-change listener, the change feed).
//
//  - A text that does not parse (URL or key=value form) fails with
//    "Invalid PostgreSQL connection URL: " + the parser's message.
//  - Any host that is not local (localhost, 127.x.y.z, ::1, or a local
//    socket folder) requires sslmode=require, else "Remote PostgreSQL
//    connections require TLS; …".
//  - sslmode=require means TLS 1.2 or later with the server's certificate and
//    host name verified: against the shop's own certificate alone when one is
//    installed (set_shop_certificate), else the system's trusted roots.
//  - Without sslmode=require (all hosts local) the session is plain.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/frame/pg_connection.h"

namespace kr::db {

std::unique_ptr<PgConnection> connect_postgres(const std::string& url);

// The process-wide shop certificate (PEM text of the certificate the shop's
// server presents), or nothing. Each connect_postgres uses the content of
// that moment.
void set_shop_certificate(std::optional<std::string> pem);
std::optional<std::string> shop_certificate();
// Whether the text holds a PEM certificate: "The shop's certificate cannot
// be read: " + the parser's message when not.
void check_shop_certificate(const std::string& pem);

// How connect_postgres would reach the target: the libpq connection string
// it passes, and whether TLS is used. Exposed for tests; throws the same
// texts as connect_postgres for a refused target.
struct PgConnectPlan {
  std::string conninfo;
  bool tls = false;
};
PgConnectPlan plan_postgres_connection(const std::string& url);

struct ConnOption {
  std::string keyword;
  std::string value;
};
// Every option a connection text or URL sets, in libpq's order. Fails with
// the parser's message.
std::vector<ConnOption> parse_conninfo(const std::string& url);
// A value quoted for a keyword connection text.
std::string quote_conninfo(const std::string& v);

// Whether a configured host counts as this machine.
bool is_local_postgres_host(const std::string& host);

}  // namespace kr::db
