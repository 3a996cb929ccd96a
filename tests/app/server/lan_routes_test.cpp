// The routes of sign-in, users, server and store, products, families,
// brands and aisles and price lists, over real sockets on SQLite and
// PostgreSQL 15. Every reply is kept and scanned for secrets at the end.
#include <algorithm>
#include <thread>

#include "app/server/auth_layer.h"
#include "db/auth/crypto_text.h"
#include "db/events/domain_events.h"
#include "db/pos_options/pos_options.h"
#include "db/users/user_rows.h"
#include "db/util/bounds.h"
#include "tests/app/server/lan_fixture.h"

namespace kr::test {
namespace {

using nlohmann::json;

class LanAreaRoutes : public LanServerTest, public ::testing::WithParamInterface<db::Dialect> {
 protected:
  void SetUp() override {
    LanServerTest::SetUp();
    if (GetParam() == db::Dialect::Postgres && !use_postgres(shown_url_)) GTEST_SKIP() << "no PostgreSQL test server";
    if (IsSkipped()) return;
    start();
    for (const auto& u : users::list_user_rows(*db_)) (u.role == "manager" ? manager_id_ : cashier_id_) = u.id;
  }
  void TearDown() override {
    if (db_) {
      std::vector<std::string> secrets;
      db_->run([&](db::Connection& c) {
        c.each("SELECT passkey_hash, COALESCE(passkey_lookup,''), COALESCE(badge_lookup,'') FROM users", {},
               [&](const db::Row& r) {
                 for (int i = 0; i < 3; ++i)
                   if (!r.text(i).empty()) secrets.push_back(r.text(i));
               });
      });
      if (state_.signing_secret) secrets.push_back(auth::to_lower_hex(*state_.signing_secret));
      for (const auto& body : received_)
        for (const auto& s : secrets) EXPECT_EQ(body.find(s), std::string::npos) << "secret in reply: " << body;
    }
    LanServerTest::TearDown();
  }

  // A request with a bearer token (none when empty) and a JSON body.
  HttpReply send(const std::string& method, const std::string& target, const std::string& token,
                 const std::string& body = {}) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (!token.empty()) headers.emplace_back("Authorization", "Bearer " + token);
    if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
    return http(method, target, headers, body);
  }
  HttpReply send(const std::string& method, const std::string& target, const std::string& token, const json& body) {
    return send(method, target, token, body.dump());
  }
  std::int64_t events_of(const std::string& domain, const std::string& action, const std::string& actor) {
    std::int64_t n = 0;
    for (const auto& e : db::domain_events_after(*db_, 0, 1000))
      if (e.domain == domain && e.action == action && e.actor_id == actor) ++n;
    return n;
  }
  std::int64_t inventory_updates() {
    std::int64_t n = 0;
    for (const auto& e : events()) n += e == "inventory-update null";
    return n;
  }

  std::string shown_url_;
  std::string manager_id_, cashier_id_;
};

// ---- Server, store ------------------------------------------------------------

TEST_P(LanAreaRoutes, HealthInfoAndStore) {
  auto health = http("GET", "/server/health");
  ASSERT_EQ(health.status, 200u) << health.body;
  auto h = json::parse(health.body);
  EXPECT_EQ(h["status"], "ok");
  EXPECT_EQ(h["driver"], GetParam() == db::Dialect::Sqlite ? "sqlite" : "postgres");
  EXPECT_EQ(h["connected"], true);
  EXPECT_EQ(h["server_port"], state_.config.port);
  EXPECT_EQ(health.header("content-type"), "application/json");
  auto head = http("HEAD", "/server/health");
  EXPECT_EQ(head.status, 200u);
  EXPECT_EQ(head.body, "");
  auto del = http("DELETE", "/server/health");
  EXPECT_EQ(del.status, 405u);
  EXPECT_EQ(del.header("allow"), "GET,HEAD");

  const auto manager = manager_token(), cashier = cashier_token();
  EXPECT_EQ(get("/server/info").status, 401u);
  auto info = json::parse(get("/server/info", manager).body);
  EXPECT_EQ(info["store_name"], "Magasin Principal");
  EXPECT_EQ(info["protocol"], "http");
  EXPECT_FALSE(info["lan_ip"].get<std::string>().empty());
  const std::string shop = info["shop_id"];
  EXPECT_EQ(shop.size(), 24u);
  EXPECT_EQ(shop.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(json::parse(get("/server/info", cashier).body)["shop_id"], shop);

  EXPECT_EQ(json::parse(get("/store", manager).body), (json{{"name", "Magasin Principal"}}));
  auto refused = get("/store", cashier);
  EXPECT_EQ(refused.status, 403u);
  EXPECT_EQ(refused.body, "Permission denied: canViewStoreInfo");
  EXPECT_EQ(refused.header("content-type"), "text/plain; charset=utf-8");
  const json store{{"name", "  Chez Léa "}, {"phone", "0102"}};
  EXPECT_EQ(send("PUT", "/store", cashier, store).body, "Manager role required");
  EXPECT_EQ(send("PUT", "/store", cashier, std::string("{")).status, 400u);  // the body before the role
  EXPECT_EQ(json::parse(send("PUT", "/store", manager, store).body), store);
  EXPECT_EQ(json::parse(get("/store", manager).body), store);
  EXPECT_EQ(json::parse(get("/server/info", manager).body)["store_name"], "Chez Léa");
  send("PUT", "/store", manager, json{{"name", "   "}});
  EXPECT_EQ(json::parse(get("/server/info", manager).body)["store_name"], "Magasin Principal");

  const auto phone = link_phone("dev-s", manager_id_);
  EXPECT_EQ(get("/server/info", phone).status, 200u);
  EXPECT_EQ(get("/store", phone).body, "device:not-for-phones");
  EXPECT_EQ(get("/server/profile", phone).body, "device:not-for-phones");
  EXPECT_EQ(get("/server/profile", manager).status, 200u);
  EXPECT_EQ(get("/server/profile/release", manager).status, 200u);
  EXPECT_EQ(send("PUT", "/server/profile", cashier, json::object()).body, "Manager role required");
  auto join = http("GET", "/shop/join");
  EXPECT_EQ(join.status, 404u);
  EXPECT_EQ(join.body, "");
}

class LanHealthRedacted : public LanAreaRoutes {
 protected:
  LanHealthRedacted() { shown_url_ = "postgres://kr:hunter2@127.0.0.1:5432/kr?password=p4ss&sslpassword=s5l"; }
};

TEST_P(LanHealthRedacted, ShowsNoPasswordOfTheConfiguredUrl) {
  auto h = json::parse(http("GET", "/server/health").body);
  const std::string target = h["database_target"];
  for (const char* secret : {"hunter2", "p4ss", "s5l"}) EXPECT_EQ(target.find(secret), std::string::npos) << target;
  EXPECT_NE(target.find("***"), std::string::npos) << target;
}

TEST_P(LanAreaRoutes, HealthShowsNoFolderOfTheDatabaseFile) {
  auto h = json::parse(http("GET", "/server/health").body);
  const std::string target = h["database_target"];
  if (h["driver"] == "sqlite") {
    EXPECT_FALSE(target.empty());
    EXPECT_EQ(target.find('/'), std::string::npos) << target;
  }
}

// ---- Sign-in and users --------------------------------------------------------------

TEST_P(LanAreaRoutes, SignInIsLimitedPerAddress) {
  auto login = [&](const std::string& passkey) { return send("POST", "/auth/login", "", json{{"passkey", passkey}}); };
  for (int i = 0; i < 4; ++i) EXPECT_EQ(login("0000").status, 401u);
  auto ok = login("6829");
  ASSERT_EQ(ok.status, 200u) << ok.body;
  auto session = json::parse(ok.body);
  EXPECT_EQ(session["user"], (json{{"id", manager_id_}, {"name", session["user"]["name"]}, {"role", "manager"}}));
  auto me = json::parse(get("/auth/me", session["token"]).body);
  EXPECT_EQ(me["id"], manager_id_);
  EXPECT_EQ(me["role"], "manager");

  // Bad bodies count nothing; the right code cleared nothing either, so the
  // next wrong one is the fifth.
  EXPECT_EQ(send("POST", "/auth/login", "", json::object()).status, 422u);
  auto paused = login("0000");
  EXPECT_EQ(paused.status, 429u);
  EXPECT_EQ(paused.body, "sign-in:paused:30");
  EXPECT_EQ(login("6829").status, 429u);
  source_ip_ = "127.0.0.2";
  EXPECT_EQ(login("6829").status, 200u);
}

TEST_P(LanAreaRoutes, UserAccountsFollowTheChangeRules) {
  const auto manager = manager_token(), cashier = cashier_token();
  const json newcomer{{"name", " Zoé "}, {"role", "cashier"}, {"passkey", "5551"}};
  EXPECT_EQ(send("POST", "/users", cashier, newcomer).body, "Manager role required");
  auto phone = link_phone("dev-u", manager_id_);  // the manager's phone, nobody signed in on it
  EXPECT_EQ(send("POST", "/users", phone, newcomer).body, "Manager role required");
  EXPECT_EQ(send("PATCH", "/users/" + manager_id_, phone, json{{"passkey", "7777"}}).body, "Manager role required");
  EXPECT_EQ(send("DELETE", "/users/" + cashier_id_, phone).body, "Manager role required");
  auto created = send("POST", "/users", manager, newcomer);
  ASSERT_EQ(created.status, 200u) << created.body;
  auto zoe = json::parse(created.body);
  EXPECT_EQ(zoe["name"], "Zoé");
  EXPECT_EQ(zoe.size(), 10u);
  EXPECT_EQ(send("POST", "/users", manager, newcomer).body.rfind("Passkey already used by", 0), 0u);
  const std::string zoe_id = zoe["id"];

  struct Case {
    std::string who, target;
    json patch;
    unsigned status;
    std::string text;
  };
  const std::vector<Case> cases = {
      // Another person's code is refused without naming that person.
      {"cashier", "self", {{"passkey", "6829"}}, 400, "Ce code est déjà pris : choisissez-en un autre."},
      {"cashier", "self", {{"passkey", "4242"}}, 200, ""},
      {"cashier", "self", {{"passkey", "4243"}, {"name", "X"}}, 403, "Manager role required"},
      {"cashier", "self", json::object(), 403, "Manager role required"},
      {"cashier", "zoe", {{"passkey", "4244"}}, 403, "Manager role required"},
      {"manager", "self", {{"active", false}}, 403, "users:not-yourself"},
      {"manager", "self", {{"role", "cashier"}}, 403, "users:not-yourself"},
      {"manager", "self", {{"role", " manager "}}, 403, "users:not-yourself"},
      {"manager", "self", {{"role", "manager"}, {"name", "Chef"}}, 200, ""},
      {"manager", "zoe", {{"role", "Admin"}}, 400, "Unknown role: Admin"},
      {"manager", "zoe", {{"active", false}}, 200, ""},
      {"manager", "nobody", json::object(), 400, "User not found"},
  };
  for (const auto& c : cases) {
    const std::string& token = c.who == "manager" ? manager : cashier;
    const std::string id = c.target == "self" ? (c.who == "manager" ? manager_id_ : cashier_id_)
                                              : c.target == "zoe" ? zoe_id : "nobody";
    auto r = send("PATCH", "/users/" + id, token, c.patch);
    EXPECT_EQ(r.status, c.status) << c.who << " " << c.patch.dump() << " " << r.body;
    if (!c.text.empty()) EXPECT_EQ(r.body, c.text) << c.patch.dump();
  }
  // The cashier's own session went on after the change of passkey.
  EXPECT_EQ(get("/auth/me", cashier).status, 200u);
  EXPECT_EQ(send("POST", "/auth/login", "", json{{"passkey", "5551"}}).status, 401u);  // Zoé is inactive

  EXPECT_EQ(send("DELETE", "/users/" + manager_id_, manager).body, "users:not-yourself");
  EXPECT_EQ(send("DELETE", "/users/nobody", manager).status, 204u);
  EXPECT_EQ(send("DELETE", "/users/" + cashier_id_, cashier).body, "Manager role required");
  EXPECT_EQ(send("DELETE", "/users/" + cashier_id_, manager).status, 204u);
  EXPECT_EQ(get("/auth/me", cashier).status, 401u);
}

// A new account sent again from another till after a lost reply, under the
// body's request id, answers the account made.
TEST_P(LanAreaRoutes, ANewAccountSentAgainUnderItsRequestIdIsTheOneMade) {
  const auto manager = manager_token();
  json newcomer{{"name", "Inès"}, {"role", "cashier"}, {"passkey", "3141"}, {"request_id", "lan-user-1"}};
  auto first = send("POST", "/users", manager, newcomer);
  ASSERT_EQ(first.status, 200u) << first.body;
  auto again = send("POST", "/users", manager, newcomer);
  ASSERT_EQ(again.status, 200u) << again.body;
  EXPECT_EQ(json::parse(again.body)["id"], json::parse(first.body)["id"]);
  newcomer["passkey"] = "3142";
  auto other = send("POST", "/users", manager, newcomer);
  EXPECT_EQ(other.status, 400u);
  EXPECT_EQ(other.body, "Identifiant de requête déjà utilisé");
  newcomer["request_id"] = 7;
  EXPECT_EQ(send("POST", "/users", manager, newcomer).body, "Identifiant de requête invalide");
}

// The cashier still on the code every manual prints is made a manager from
// another till only together with a code of its own; refused, nothing is
// written and the public code still opens nothing.
TEST_P(LanAreaRoutes, AnAccountOnItsInstallationCodeIsPromotedOnlyWithANewCode) {
  const auto manager = manager_token();
  sql("UPDATE users SET passkey_seeded = 1 WHERE id = '" + cashier_id_ + "'");
  const std::string before = rows("SELECT name, role, updated_at, CAST(session_version AS TEXT) FROM users WHERE id = '" + cashier_id_ + "'");
  for (const json& patch : {json{{"role", "manager"}}, json{{"role", "manager"}, {"passkey", "9473"}}}) {
    auto r = send("PATCH", "/users/" + cashier_id_, manager, patch);
    EXPECT_EQ(r.status, 400u) << patch.dump();
    EXPECT_EQ(r.body, "Ce compte utilise encore le code d'installation : donnez-lui un nouveau code avant d'en faire "
                      "un responsable");
  }
  EXPECT_EQ(rows("SELECT name, role, updated_at, CAST(session_version AS TEXT) FROM users WHERE id = '" + cashier_id_ + "'"), before);
  EXPECT_EQ(send("POST", "/auth/login", "", json{{"passkey", "9473"}}).status, 401u);
  auto promoted = send("PATCH", "/users/" + cashier_id_, manager, json{{"role", "manager"}, {"passkey", "3142"}});
  ASSERT_EQ(promoted.status, 200u) << promoted.body;
  EXPECT_EQ(json::parse(promoted.body)["role"], "manager");
  EXPECT_EQ(send("POST", "/auth/login", "", json{{"passkey", "9473"}}).status, 401u);
  EXPECT_EQ(send("POST", "/auth/login", "", json{{"passkey", "3142"}}).status, 200u);
}

TEST_P(LanAreaRoutes, GuessingPasskeysThroughOwnChangesPausesTheAddress) {
  const auto cashier = cashier_token();
  // 6829 is the manager's: a try that finds it taken tells the cashier it is
  // someone's, one that goes through that it was no one's. Each counts as a
  // wrong sign-in of this address.
  for (int i = 0; i < 5; ++i) {
    const std::string code = i % 2 ? "6829" : "200" + std::to_string(i);
    EXPECT_EQ(send("PATCH", "/users/" + cashier_id_, cashier, json{{"passkey", code}}).status, i % 2 ? 400u : 200u);
  }
  auto paused = send("PATCH", "/users/" + cashier_id_, cashier, json{{"passkey", "1357"}});
  EXPECT_EQ(paused.status, 429u);
  EXPECT_EQ(paused.body.rfind("sign-in:paused:", 0), 0u);
  EXPECT_EQ(send("POST", "/auth/login", "", json{{"passkey", "9473"}}).status, 429u);
}

// Sent all at once, one person's code changes are tried one after the
// other, each counted before the next: no more are tried than the count
// allows (five), where a whole burst passed the pause check before any of
// it was counted, and a cashier could test hundreds of codes a day.
TEST_P(LanAreaRoutes, OwnCodeChangesSentAtOnceCountOneAfterAnother) {
  const auto cashier = cashier_token();
  std::vector<unsigned> statuses(12);
  std::vector<std::thread> burst;
  for (int i = 0; i < 12; ++i)
    burst.emplace_back([&, i] {
      statuses[i] = send("PATCH", "/users/" + cashier_id_, cashier, json{{"passkey", std::to_string(3010 + i)}}).status;
    });
  for (auto& t : burst) t.join();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429u), 7);
}

// ---- Products --------------------------------------------------------------------------

TEST_P(LanAreaRoutes, ProductWritesActForTheCaller) {
  const auto manager = manager_token(), cashier = cashier_token();
  auto created = send("POST", "/products", manager, json::object());
  ASSERT_EQ(created.status, 200u) << created.body;
  auto p = json::parse(created.body);
  const std::string id = p["id"];
  EXPECT_EQ(id.rfind("prod-", 0), 0u);
  EXPECT_EQ(p["productType"], "stock");
  EXPECT_EQ(p["unit"], "pcs");
  EXPECT_EQ(p["status"], "active");
  EXPECT_EQ(p["packSize"], 1.0);
  EXPECT_EQ(p["maxDiscountPercent"], 100.0);
  EXPECT_EQ(events_of("products", "upserted", manager_id_), 1);
  EXPECT_EQ(events_of("pricing", "changed", manager_id_), 1);
  EXPECT_EQ(inventory_updates(), 1);
  EXPECT_NE(json::parse(send("POST", "/products", manager, json::object()).body)["id"], id);

  auto stocked = json{{"id", "p-1"}, {"name", "Pomme"}, {"price", 2}, {"stock", 5}, {"note", "bio"}, {"barcodes", {"611"}}};
  ASSERT_EQ(send("POST", "/products", manager, stocked).status, 200u);
  // A record the rules refuse is the caller's to change, not the PC out of
  // reach: a phone held every later document behind a 500.
  const auto taken = send("POST", "/products", manager, json{{"id", "p-2"}, {"name", "Poire"}, {"barcodes", {"611"}}});
  EXPECT_EQ(taken.status, 400u);
  EXPECT_EQ(taken.body, "Code-barres « 611 » déjà utilisé par « Pomme ». Retirez-le d'abord de ce produit.");
  // A resend of the same id resets what it omits, never the stock.
  auto again = json::parse(send("POST", "/products", manager, json{{"id", "p-1"}, {"name", "Pomme"}, {"note", "bio"}}).body);
  EXPECT_EQ(again["stock"], 5.0);
  EXPECT_EQ(again["price"], 0.0);

  EXPECT_EQ(send("PATCH", "/products/p-1", cashier, json{{"name", "x"}}).body, "Permission denied: canViewProducts");
  EXPECT_EQ(send("POST", "/products", cashier, json::object()).body, "Permission denied: canViewProducts");
  EXPECT_EQ(send("DELETE", "/products/p-1", cashier).body, "Permission denied: canViewProducts");
  EXPECT_EQ(send("PATCH", "/products/P-1", manager, json::object()).body, "Product not found");
  EXPECT_EQ(get("/products/p-1%20", cashier).body, "Product not found");
  EXPECT_EQ(get("/products/P-1", cashier).body, "Product not found");

  const auto head = db::max_domain_event_cursor(*db_);
  auto stale = send("PATCH", "/products/p-1", manager, json{{"expectedCursor", head - 1}, {"name", "Poire"}});
  EXPECT_EQ(stale.status, 409u);
  EXPECT_EQ(stale.body, db::stale_write_text(head - 1, head));
  auto renamed = send("PATCH", "/products/p-1", manager,
                      json{{"expectedCursor", head}, {"id", "other"}, {"name", "Poire"}, {"familyId", "  "},
                           {"price", 3}, {"note", nullptr}});
  ASSERT_EQ(renamed.status, 200u) << renamed.body;
  auto r = json::parse(renamed.body);
  EXPECT_EQ(r["id"], "p-1");
  EXPECT_EQ(r["name"], "Poire");
  EXPECT_EQ(r["note"], "bio");
  EXPECT_EQ(json::parse(get("/products/p-1", cashier).body), r);

  // With weighted pricing the reads show the average of what the layers
  // hold (the first 5 at 2 and 4 at 4.50), and a rename keeps the stored
  // price.
  sql("INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, sale_price, "
      "created_at) VALUES ('p-1', 4, 4, 1, 4.5, '2024-01-01T00:00:00Z')");
  auto options = pos::pos_options_read(*db_);
  options.weighted_average_pricing = true;
  pos::pos_options_write(*db_, options);
  EXPECT_EQ(json::parse(get("/products/p-1", cashier).body)["price"], 3.11);
  for (const auto& listed : json::parse(get("/products", cashier).body))
    if (listed["id"] == "p-1") EXPECT_EQ(listed["price"], 3.11);
  auto kept = json::parse(send("PATCH", "/products/p-1", manager, json{{"name", "Poire bio"}}).body);
  EXPECT_EQ(kept["price"], 3.0);

  const auto updates = inventory_updates();
  EXPECT_EQ(send("DELETE", "/products/" + id, manager).status, 204u);
  EXPECT_EQ(send("DELETE", "/products/" + id, manager).status, 204u);
  EXPECT_EQ(get("/products/" + id, manager).status, 404u);
  EXPECT_EQ(inventory_updates(), updates + 2);
  // Sent again after its delete (a phone's edit made before it), the article
  // is not made anew with the sender's stock beside its copy in the bin.
  const auto back = send("POST", "/products", manager, json{{"id", id}, {"name", "Revenu"}, {"stock", 12}});
  EXPECT_EQ(back.status, 409u);
  EXPECT_EQ(back.body, "Cet article a été supprimé sur le PC : restaurez-le depuis la corbeille");
  EXPECT_EQ(get("/products/" + id, manager).status, 404u);

  const auto phone = link_phone("dev-p", manager_id_);
  EXPECT_EQ(get("/products/p-1", phone).status, 200u);
  EXPECT_EQ(send("DELETE", "/products/p-1", phone).body, "device:not-for-phones");
}

// ---- Families, references, price lists ------------------------------------------

TEST_P(LanAreaRoutes, FamiliesReferencesAndPriceLists) {
  const auto manager = manager_token(), cashier = cashier_token();
  for (const char* f : {"fa", "fb"}) {
    auto saved = send("PUT", std::string("/product-families/") + f, manager, json{{"id", ""}, {"name", f}});
    ASSERT_EQ(saved.status, 200u) << saved.body;
    EXPECT_EQ(json::parse(saved.body)["id"], f);
  }
  EXPECT_EQ(send("PUT", "/product-families/order", cashier, json{{"orderedIds", {"fb", "fa"}}}).body,
            "Manager role required");
  EXPECT_EQ(send("PUT", "/product-families/order", manager, json{{"orderedIds", {"fb", "fa", "zz"}}}).status, 204u);
  auto families = json::parse(get("/product-families", cashier).body);
  ASSERT_EQ(families.size(), 2u);
  EXPECT_EQ(families[0]["id"], "fb");

  send("POST", "/products", manager, json{{"id", "p-1"}, {"name", "A"}, {"brand", "Acme"}});
  send("POST", "/products", manager, json{{"id", "p-2"}, {"name", "B"}});
  auto moved = send("POST", "/product-families/fa/products", manager, json{{"productIds", {"p-1", "p-2", "p-9"}}});
  EXPECT_EQ(moved.body, "2");
  EXPECT_EQ(moved.header("content-type"), "application/json");
  EXPECT_EQ(send("POST", "/product-families/nope/products", manager, json{{"productIds", json::array()}}).body,
            "Famille introuvable");
  EXPECT_EQ(send("PUT", "/product-families/fa/parent", manager, json{{"parentId", "fb"}}).status, 204u);
  EXPECT_EQ(send("PUT", "/product-families/fa/parent", manager, json{{"parentId", " "}}).status, 204u);
  EXPECT_EQ(send("POST", "/product-families/fa/merge", manager, json{{"targetId", "fa"}}).body,
            "Choisissez deux familles différentes");
  EXPECT_EQ(send("POST", "/product-families/fa/merge", manager, json{{"targetId", "fb"}}).body, "2");

  auto brands = json::parse(get("/catalog-references/brand", cashier).body);
  ASSERT_EQ(brands.size(), 1u);
  EXPECT_EQ(brands[0]["productCount"], 1);
  EXPECT_EQ(get("/catalog-references/Brand", cashier).body, "Type de référence catalogue invalide");
  auto same = json::parse(send("PUT", "/catalog-references/brand/new", manager, json{{"name", " ACME "}}).body);
  EXPECT_EQ(same["id"], brands[0]["id"]);
  auto other = json::parse(send("PUT", "/catalog-references/brand/new", manager, json{{"name", "Zed  Co"}}).body);
  EXPECT_EQ(other["name"], "Zed Co");
  EXPECT_EQ(send("PUT", "/catalog-references/brand/New", manager, json{{"name", "x"}}).body, "Valeur introuvable");
  EXPECT_EQ(send("POST", "/catalog-references/brand/" + std::string(brands[0]["id"]) + "/merge", manager,
                 json{{"targetId", other["id"]}})
                .body,
            "1");
  EXPECT_EQ(send("PUT", "/catalog-references/brand/new", cashier, json{{"name", "Q"}}).body, "Manager role required");

  const json list{{"id", "pl-1"}, {"name", " Pros  "}, {"items", {{{"productId", "p-1"}, {"price", 12}}}}};
  EXPECT_EQ(send("POST", "/price-lists", cashier, list).body, "Manager role required");
  auto twice = list;
  twice["items"].push_back({{"productId", "p-1"}, {"price", 3}});
  EXPECT_EQ(send("POST", "/price-lists", manager, twice).body, "Un article apparaît deux fois dans le tarif");
  auto saved = send("POST", "/price-lists", manager, list);
  ASSERT_EQ(saved.status, 200u) << saved.body;
  EXPECT_EQ(json::parse(saved.body)["name"], "Pros");
  const auto phone = link_phone("dev-l", cashier_id_);
  EXPECT_EQ(json::parse(get("/price-lists", phone).body).size(), 1u);
  EXPECT_EQ(get("/product-families", phone).body, "device:not-for-phones");
  EXPECT_EQ(send("DELETE", "/price-lists/pl-1", cashier).body, "Manager role required");
  EXPECT_EQ(send("DELETE", "/price-lists/pl-1", manager).status, 204u);
  EXPECT_EQ(send("DELETE", "/price-lists/pl-1", manager).status, 204u);
  EXPECT_EQ(json::parse(get("/price-lists", cashier).body).size(), 0u);
  EXPECT_EQ(send("POST", "/price-lists", manager, list).status, 200u);  // brings it back
  EXPECT_EQ(json::parse(get("/price-lists", cashier).body).size(), 1u);
}

TEST_P(LanAreaRoutes, ANewPriceListSentAgainUnderItsRequestIdIsTheOneMade) {
  const auto manager = manager_token();
  json list{{"id", ""}, {"name", "Pros"}, {"request_id", "lan-list-1"}};
  auto first = send("POST", "/price-lists", manager, list);
  ASSERT_EQ(first.status, 200u) << first.body;
  auto again = send("POST", "/price-lists", manager, list);
  ASSERT_EQ(again.status, 200u) << again.body;
  EXPECT_EQ(json::parse(again.body)["id"], json::parse(first.body)["id"]);
  EXPECT_EQ(json::parse(get("/price-lists", manager).body).size(), 1u);
  list["name"] = "Autres";
  EXPECT_EQ(send("POST", "/price-lists", manager, list).body, "Identifiant de requête déjà utilisé");
}

// ---- Contacts --------------------------------------------------------------------------

TEST_P(LanAreaRoutes, ContactsAsTheCallersRightsAllow) {
  const auto manager = manager_token(), cashier = cashier_token();
  auto walk_in = send("POST", "/contacts", cashier, json{{"type", "client"}, {"name", "Ana"}, {"balance", 500},
                                                         {"creditLimit", 50}, {"paymentTermsDays", 30}});
  ASSERT_EQ(walk_in.status, 200u) << walk_in.body;
  auto ana = json::parse(walk_in.body);
  EXPECT_EQ(std::string(ana["id"]).rfind("ct-", 0), 0u);
  EXPECT_EQ(ana["balance"], 0.0);
  EXPECT_EQ(ana["creditLimit"], 0.0);
  EXPECT_EQ(ana["paymentTermsDays"], 0);
  EXPECT_EQ(events_of("contacts", "upserted", cashier_id_), 1);
  for (const char* type : {"supplier", "reseller", "Client"})
    EXPECT_EQ(send("POST", "/contacts", cashier, json{{"type", type}, {"name", "X"}}).body,
              "Permission denied: canViewContacts");

  ASSERT_EQ(send("POST", "/contacts", manager, json{{"id", "r-1"}, {"type", "reseller"}, {"name", "R"}, {"balance", 10}})
                .status,
            200u);
  ASSERT_EQ(send("POST", "/contacts", manager, json{{"id", "s-1"}, {"type", "supplier"}, {"name", "S"}}).status, 200u);
  // A customer's id already taken: the stored one, unchanged.
  auto taken = json::parse(send("POST", "/contacts", cashier, json{{"id", "r-1"}, {"type", "client"}, {"name", "Z"}}).body);
  EXPECT_EQ(taken["type"], "reseller");
  EXPECT_EQ(taken["balance"], 10.0);
  EXPECT_EQ(send("POST", "/contacts", cashier, json{{"id", "s-1"}, {"type", "client"}, {"name", "Z"}}).body,
            "Permission denied: canViewContacts");
  EXPECT_EQ(get("/contacts/r-1", cashier).status, 200u);
  EXPECT_EQ(get("/contacts/s-1", cashier).body, "Permission denied: canViewContacts");
  EXPECT_EQ(get("/contacts/nobody", cashier).body, "Contact not found");
  EXPECT_EQ(get("/contacts", cashier).body, "Permission denied: canViewContacts");
  EXPECT_EQ(json::parse(get("/contacts", manager).body).size(), 3u);

  // A rewrite keeps the balance, the totals and the VAT rate the LAN form
  // cannot carry, and answers what is stored.
  sql("UPDATE contacts SET vat_rate = 5.5, lifetime_paid = 7 WHERE id = 'r-1'");
  auto rewritten = send("PATCH", "/contacts/r-1", manager,
                        json{{"id", "s-1"}, {"type", "reseller"}, {"name", "R2"}, {"balance", 999}});
  ASSERT_EQ(rewritten.status, 200u) << rewritten.body;
  auto r = json::parse(rewritten.body);
  EXPECT_EQ(r["id"], "r-1");
  EXPECT_EQ(r["name"], "R2");
  EXPECT_EQ(r["balance"], 10.0);
  EXPECT_EQ(r["vatRate"], 5.5);
  EXPECT_EQ(r["lifetimePaid"], 7.0);
  EXPECT_EQ(json::parse(get("/contacts/s-1", manager).body)["name"], "S");
  EXPECT_EQ(json::parse(send("PATCH", "/contacts/new-1", manager, json{{"type", "client"}, {"name", "N"}, {"balance", 4}})
                            .body)["balance"],
            4.0);
  EXPECT_EQ(send("PATCH", "/contacts/r-1", cashier, json{{"type", "client"}, {"name", "x"}}).body,
            "Permission denied: canViewContacts");
  const auto head = db::max_domain_event_cursor(*db_);
  auto stale = send("POST", "/contacts", manager, json{{"expectedCursor", head - 1}, {"type", "client"}, {"name", "L"}});
  EXPECT_EQ(stale.status, 409u);
  EXPECT_EQ(send("POST", "/contacts", cashier, json{{"expectedCursor", head - 1}, {"type", "client"}, {"name", "L"}})
                .status,
            200u);  // a new customer at the till is never stale

  // Texts and ids beyond the shared bounds, from either form: refused, nothing written.
  const std::string long_text(501, 'x');
  const auto events_before = db::max_domain_event_cursor(*db_);
  EXPECT_EQ(send("POST", "/contacts", manager, json{{"type", "client"}, {"name", long_text}}).body, kNameTooLong);
  EXPECT_EQ(send("POST", "/contacts", cashier, json{{"type", "client"}, {"name", "A"}, {"notes", long_text}}).body,
            kNameTooLong);
  const auto long_id = send("POST", "/contacts", manager, json{{"id", long_text}, {"type", "client"}, {"name", "A"}});
  EXPECT_EQ(long_id.status, 400u);
  EXPECT_EQ(long_id.body, kIdInvalid);
  EXPECT_EQ(send("DELETE", "/contacts/" + long_text, manager).body, kIdInvalid);
  // A type the system does not know, on a new contact or a stored one.
  for (const auto& [method, path] : {std::pair{"POST", "/contacts"}, std::pair{"PATCH", "/contacts/s-1"}}) {
    const auto odd = send(method, path, manager, json{{"type", "fournisseur"}, {"name", "S"}, {"balance", -300}});
    EXPECT_EQ(odd.status, 400u) << path;
    EXPECT_EQ(odd.body, "Type de contact inconnu : « fournisseur » (client, reseller ou supplier attendu)") << path;
  }
  EXPECT_EQ(json::parse(get("/contacts/s-1", manager).body)["type"], "supplier");
  EXPECT_EQ(db::max_domain_event_cursor(*db_), events_before);
  EXPECT_EQ(json::parse(get("/contacts", manager).body).size(), 5u);

  EXPECT_EQ(send("DELETE", "/contacts/r-1", cashier).body, "Permission denied: canViewContacts");
  EXPECT_EQ(send("DELETE", "/contacts/r-1", manager).status, 204u);
  EXPECT_EQ(send("DELETE", "/contacts/r-1", manager).status, 204u);
  EXPECT_EQ(get("/contacts/r-1", manager).status, 404u);
  EXPECT_EQ(events_of("contacts", "archived", manager_id_), 2);
  const auto phone = link_phone("dev-c", manager_id_);
  EXPECT_EQ(send("DELETE", "/contacts/s-1", phone).body, "device:not-for-phones");
}

// A new contact sent again after a lost reply, under the body's request id
// and without an id of its own, is the contact made: not a second one, and
// not a stale write for the cursor its first sending moved.
TEST_P(LanAreaRoutes, ANewContactSentAgainUnderItsRequestIdIsTheOneMade) {
  const auto manager = manager_token(), cashier = cashier_token();
  for (const auto& [who, token] : {std::pair{"manager", manager}, std::pair{"cashier", cashier}}) {
    const json body{{"type", "client"}, {"name", std::string("Nour ") + who}, {"request_id", std::string("c-") + who}};
    auto first = send("POST", "/contacts", token, body);
    ASSERT_EQ(first.status, 200u) << first.body;
    auto again = send("POST", "/contacts", token, body);
    ASSERT_EQ(again.status, 200u) << again.body;
    EXPECT_EQ(json::parse(again.body)["id"], json::parse(first.body)["id"]) << who;
  }
  EXPECT_EQ(json::parse(get("/contacts", manager).body).size(), 2u);
  const json fresh{{"expectedCursor", db::max_domain_event_cursor(*db_)}, {"type", "client"}, {"name", "Lina"},
                   {"requestId", "c-3"}};
  ASSERT_EQ(send("POST", "/contacts", manager, fresh).status, 200u);
  auto resent = send("POST", "/contacts", manager, fresh);
  EXPECT_EQ(resent.status, 200u) << resent.body;
  EXPECT_EQ(json::parse(get("/contacts", manager).body).size(), 3u);
  // Without a request id, each sending is a new contact, as before.
  const json plain{{"type", "client"}, {"name", "Sans"}};
  ASSERT_EQ(send("POST", "/contacts", manager, plain).status, 200u);
  ASSERT_EQ(send("POST", "/contacts", manager, plain).status, 200u);
  EXPECT_EQ(json::parse(get("/contacts", manager).body).size(), 5u);
}

// ---- Bodies -----------------------------------------------------------------------------

TEST_P(LanAreaRoutes, BodyReadersRefuseBeforeAnythingRuns) {
  const auto manager = manager_token();
  const std::string bad = "Failed to deserialize the JSON body into the target type: ";
  std::string thirty_nine = "[";
  for (int i = 0; i < 39; ++i) thirty_nine += i ? ",null" : "null";
  thirty_nine += "]";
  struct Case {
    std::string method, path, body;
    unsigned status;
    std::string starts;
  };
  const std::vector<Case> cases = {
      {"POST", "/auth/login", "{}", 422, bad + "missing field `passkey`"},
      {"POST", "/auth/login", R"({"passkey":6829})", 422,
       bad + "passkey: invalid type: integer `6829`, expected a string"},
      {"POST", "/auth/login", R"({"passkey":null})", 422, bad + "passkey: invalid type: null"},
      {"POST", "/products", R"({"minStock":1,"min_stock":2})", 422, bad + "duplicate field `minStock`"},
      {"POST", "/products", R"({"alert_threshold":1,"alert_threshold":2})", 422, bad + "duplicate field `minStock`"},
      {"POST", "/products", R"({"expectedCursor":7.0})", 422, bad + "expectedCursor: invalid type: floating point"},
      {"POST", "/products", R"({"price":"12"})", 422, bad + "price: invalid type: string \"12\", expected f64"},
      {"POST", "/products", R"({"barcodeMetadata":[{"code":"123"}]})", 422,
       bad + "barcodeMetadata[0]: missing field `kind`"},
      {"POST", "/products", R"({"barcodeMetadata":[["123"]]})", 422,
       bad + "barcodeMetadata[0]: invalid length 1, expected struct ProductBarcode with 6 elements"},
      {"POST", "/products", R"({"barcodeMetadata":[{"code":"1","kind":"unit","unitsPerScan":null}]})", 422,
       bad + "barcodeMetadata[0].unitsPerScan: invalid type: null, expected f64"},
      {"POST", "/products", R"({"packVariants":[{"name":"x","size":2}]})", 422,
       bad + "packVariants[0]: missing field `price`"},
      {"POST", "/products", R"("x")", 422, bad + "invalid type: string \"x\", expected struct ProductPayload"},
      {"POST", "/products", thirty_nine, 400, "Failed to parse the request body as JSON: trailing characters"},
      {"PUT", "/product-families/f", R"({"name":"A"})", 422, bad + "missing field `id`"},
      {"PUT", "/product-families/f", R"({"id":"f","name":"A","rank":2.0})", 422,
       bad + "rank: invalid type: floating point"},
      {"PUT", "/product-families/f", R"({"id":"f","name":"A","visible":null})", 422, bad + "visible: invalid type"},
      {"PUT", "/product-families/order", R"({"orderedIds":["a",2]})", 422,
       bad + "orderedIds[1]: invalid type: integer `2`, expected a string"},
      {"PUT", "/product-families/order", R"({"orderedIds":null})", 422, bad + "orderedIds: invalid type: null"},
      {"PUT", "/product-families/f/parent", "[]", 422, bad + "invalid length 0"},
      {"POST", "/product-families/f/merge", R"({"target_id":"x"})", 422, bad + "missing field `targetId`"},
      {"PUT", "/catalog-references/brand/new", "[]", 422, bad + "invalid length 0"},
      {"PUT", "/catalog-references/brand/new", R"(["a","b"])", 400,
       "Failed to parse the request body as JSON: trailing characters"},
      {"POST", "/price-lists", R"({"name":"n"})", 422, bad + "missing field `id`"},
      {"POST", "/price-lists", R"({"id":"p","name":"n","items":[{"productId":"a","price":"12"}]})", 422,
       bad + "items[0].price: invalid type: string \"12\", expected f64"},
      {"POST", "/price-lists", R"({"id":"p","name":"n","priority":1.0})", 422,
       bad + "priority: invalid type: floating point"},
      {"POST", "/users", R"(["A","cashier"])", 422, bad + "invalid length 2, expected struct UserUpsert with 6 elements"},
      {"POST", "/users", R"({"name":"A","role":"cashier","passkey":null})", 422, bad + "passkey: invalid type: null"},
      {"PATCH", "/users/x", R"({"active":"false"})", 422, bad + "active: invalid type: string \"false\""},
      {"POST", "/contacts", R"({"type":"client","name":"A","paymentTermsDays":30.0})", 422,
       bad + "paymentTermsDays: invalid type: floating point"},
      {"POST", "/contacts", "{}", 422, bad + "missing field `type`"},
      {"POST", "/contacts", R"({"type":"client","name":"A","phone":null})", 422, bad + "phone: invalid type: null"},
      {"POST", "/contacts", R"([null,null,"supplier"])", 422,
       bad + "invalid length 3, expected struct ContactPayload with 11 elements"},
      {"PATCH", "/contacts/c", R"({"type":"client","name":"A","expectedCursor":12.5})", 422,
       bad + "expectedCursor: invalid type: floating point"},
  };
  const auto before = db::max_domain_event_cursor(*db_);
  for (const auto& c : cases) {
    auto r = send(c.method, c.path, manager, c.body);
    EXPECT_EQ(r.status, c.status) << c.path << " " << c.body << " " << r.body;
    EXPECT_EQ(r.body.rfind(c.starts, 0), 0u) << c.body << " → " << r.body;
  }
  EXPECT_EQ(db::max_domain_event_cursor(*db_), before);
  // Readable bodies that the reader takes.
  EXPECT_EQ(send("PUT", "/product-families/f", manager, std::string(R"(["f","A"])")).status, 200u);
  EXPECT_EQ(send("POST", "/products", manager, std::string("[false]")).status, 200u);
  EXPECT_EQ(send("POST", "/price-lists", manager, std::string(R"(["p","n"])")).status, 200u);
  auto supplier = send("POST", "/contacts", manager, std::string(R"([null,null,"supplier","S"])"));
  ASSERT_EQ(supplier.status, 200u) << supplier.body;
  EXPECT_EQ(json::parse(supplier.body)["type"], "supplier");
  auto code = send("POST", "/products", manager, std::string(R"({"barcodeMetadata":[["123","pack",6]]})"));
  ASSERT_EQ(code.status, 200u) << code.body;
  EXPECT_EQ(json::parse(code.body)["barcodeMetadata"][0]["unitsPerScan"], 6.0);
}

const auto kDialects = ::testing::Values(db::Dialect::Sqlite, db::Dialect::Postgres);
std::string dialect_name(const ::testing::TestParamInfo<db::Dialect>& info) {
  return info.param == db::Dialect::Sqlite ? "sqlite" : "postgres";
}
INSTANTIATE_TEST_SUITE_P(Dialects, LanAreaRoutes, kDialects, dialect_name);
INSTANTIATE_TEST_SUITE_P(Dialects, LanHealthRedacted, ::testing::Values(db::Dialect::Postgres), dialect_name);

}  // namespace
}  // namespace kr::test
