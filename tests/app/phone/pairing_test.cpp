// Pairing a phone over HTTP, on SQLite and PostgreSQL: the code's life (wrong
// tries, expiry by the monotonic clock, single use), the device token and
// what is kept of it, the phone's register, proofs, person sign-in with its
// throttle, withdrawal, and the window's commands.
#include <fstream>
#include <iterator>
#include <regex>

#include "app/phone/pairing.h"
#include "db/auth/lan_sign_ins.h"
#include "db/phone/phone_devices.h"
#include "db/util/clock.h"
#include "db/users/user_rows.h"
#include "tests/app/server/lan_fixture.h"

namespace kr::test {
namespace {

using namespace std::chrono_literals;

class Pairing : public LanServerTest, public ::testing::WithParamInterface<db::Dialect> {
 protected:
  void SetUp() override {
    LanServerTest::SetUp();
    if (GetParam() == db::Dialect::Postgres && !use_postgres()) GTEST_SKIP() << "no PostgreSQL test server";
    if (IsSkipped()) return;
    app_.manage(std::make_shared<phone::PhonePairing>([this] { return mono_; }));
    app_.manage(std::make_shared<auth::LanSignIns>([this] {
      if (on_sign_in_clock_) on_sign_in_clock_();
      return mono_;
    }));
    start();
  }

  nlohmann::json open_code(const std::string& token) {
    auto r = call("phone_pairing_open", {{"authToken", token}});
    EXPECT_TRUE(r.ok) << r.body;
    return r.json();
  }
  HttpReply post(const std::string& path, const nlohmann::json& body, const std::string& token = {}) {
    std::vector<std::pair<std::string, std::string>> h{{"Content-Type", "application/json"}};
    if (!token.empty()) h.emplace_back("Authorization", "Bearer " + token);
    return http("POST", path, h, body.dump());
  }
  HttpReply redeem(const std::string& code, nlohmann::json extra = nlohmann::json::object()) {
    extra["code"] = code;
    return post("/pair/redeem", extra);
  }
  // A phone paired through a fresh code; its redeem reply.
  nlohmann::json pair(const std::string& name = "Pixel", nlohmann::json extra = nlohmann::json::object()) {
    extra["name"] = name;
    auto r = redeem(open_code(manager_token())["code"], extra);
    EXPECT_EQ(r.status, 200u) << r.body;
    return nlohmann::json::parse(r.body);
  }
  // The device id of a phone's token.
  std::string device_of(const std::string& token) {
    return text("SELECT id FROM phone_devices WHERE token_digest = '" + phone::token_digest(token) + "'");
  }
  std::string text(const std::string& sql_text) {
    return db_->run([&](db::Connection& c) { return c.one(sql_text, {}, [](const db::Row& r) { return r.text(0); }); });
  }

  std::chrono::steady_clock::time_point mono_ = std::chrono::steady_clock::time_point{} + 1000h;
  // Runs at each reading of the sign-in limiter's clock, which a sign-in
  // reads before and after it checks the code: a way to end an account's
  // sessions while its code is being checked.
  std::function<void()> on_sign_in_clock_;
};

TEST_P(Pairing, TheCodeIsShortLivedSingleUseAndClosesAfterFiveWrongTries) {
  EXPECT_EQ(redeem("AAAA-AAAA").body, "pair:no-code");

  auto shown = open_code(manager_token());
  const std::string code = shown["code"];
  EXPECT_TRUE(std::regex_match(code, std::regex("[0-9A-HJKMNP-TV-Z]{4}-[0-9A-HJKMNP-TV-Z]{4}"))) << code;
  EXPECT_TRUE(shown["expiresAt"].get<std::string>().ends_with("+00:00"));
  EXPECT_EQ(shown["openedBy"], "Admin");

  // A wrong code the right length, and one that is not even that.
  const std::string wrong = code[0] == '0' ? "1" + code.substr(1) : "0" + code.substr(1);
  for (const std::string& w : {wrong, std::string("X"), wrong, wrong}) {
    auto r = redeem(w);
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.body, "pair:bad-code");
  }
  auto fifth = redeem(wrong);
  EXPECT_EQ(fifth.status, 429u);
  EXPECT_EQ(fifth.body, "pair:too-many");
  auto after = redeem(code);
  EXPECT_EQ(after.status, 410u);
  EXPECT_EQ(after.body, "pair:no-code");

  // Reopening resets the count; typed in small letters with a space it matches.
  std::string again = open_code(manager_token())["code"];
  for (int i = 0; i < 4; ++i) EXPECT_EQ(redeem(wrong == again ? code : wrong).status, 400u);
  std::string typed = again;
  for (char& c : typed) c = c == '-' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  mono_ += 599900ms;
  auto ok = redeem(typed);
  EXPECT_EQ(ok.status, 200u) << ok.body;
  EXPECT_EQ(redeem(again).body, "pair:no-code");

  // At 600 s the code has expired, and the window with it.
  std::string late = open_code(manager_token())["code"];
  mono_ += 600s;
  auto expired = redeem(late);
  EXPECT_EQ(expired.status, 410u);
  EXPECT_EQ(expired.body, "pair:expired");
  EXPECT_EQ(redeem(late).body, "pair:no-code");
}

TEST_P(Pairing, ARedeemGivesATokenThatIsKeptOnlyAsItsDigest) {
  auto reply = pair("  Caisse\tmobile  ");
  const std::string token = reply["token"];
  EXPECT_TRUE(std::regex_match(token, std::regex("krd1\\.[0-9a-f]{64}"))) << token;
  const std::string id = reply["deviceId"];
  EXPECT_TRUE(std::regex_match(id, std::regex("phone-[0-9a-f]{16}")));
  EXPECT_EQ(reply["user"], (nlohmann::json{{"id", "manager-1"}, {"name", "Admin"}, {"role", "manager"}})) << reply.dump();
  EXPECT_EQ(reply["shopId"].get<std::string>().size(), 24u);

  auto device = phone::phone_device_lookup(*db_, phone::token_digest(token));
  ASSERT_TRUE(device);
  EXPECT_EQ(device->name, "Caissemobile");
  EXPECT_EQ(device->register_id, "register-" + id);
  EXPECT_EQ(text("SELECT name FROM registers WHERE id = 'register-" + id + "'"), "Téléphone Caissemobile");
  EXPECT_EQ(count("SELECT COUNT(*) FROM registers WHERE id = 'register-" + id + "' AND machine_id IS NULL"), 1);

  // The token works, and is in no table, file or later reply.
  EXPECT_EQ(get("/auth/me", token).status, 200u);
  if (GetParam() == db::Dialect::Sqlite) {
    for (const char* f : {"pos.sqlite", "pos.sqlite-wal"}) {
      std::ifstream in(dir_ / f, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), {});
      EXPECT_EQ(bytes.find(token.substr(5)), std::string::npos) << f;
    }
  }
  auto status = call("phone_link_status", {{"authToken", manager_token()}});
  EXPECT_EQ(status.body.find(token.substr(5)), std::string::npos);
  std::size_t replies_with_token = 0;
  for (const auto& r : received_) replies_with_token += r.find(token.substr(5)) != std::string::npos;
  EXPECT_EQ(replies_with_token, 1u);
}

TEST_P(Pairing, APhoneGetsItsOwnRegisterUnlessItsMachineIdIsAPhoneRegisters) {
  sql("UPDATE registers SET machine_id = 'pc-till' WHERE id = 'register-main'");
  struct Case {
    const char* what;
    nlohmann::json machine_id;
    bool own_register;
    const char* stored;  // the machine id on the phone's register; "" for NULL
  };
  // A PC's machine id does not give its till away; a blank one is no id.
  for (const Case& c : {Case{"a PC's id", "pc-till", true, ""}, Case{"blank", "   ", true, ""},
                        Case{"absent", nullptr, true, ""}, Case{"a free id", "phone-m1", true, "phone-m1"}}) {
    nlohmann::json extra = nlohmann::json::object();
    if (!c.machine_id.is_null()) extra["machine_id"] = c.machine_id;
    auto reply = pair("P", extra);
    const std::string reg = "register-" + reply["deviceId"].get<std::string>();
    EXPECT_EQ(count("SELECT COUNT(*) FROM phone_devices WHERE register_id = '" + reg + "'"), 1) << c.what;
    EXPECT_EQ(text("SELECT COALESCE(machine_id, '') FROM registers WHERE id = '" + reg + "'"), c.stored) << c.what;
  }
  EXPECT_EQ(text("SELECT machine_id FROM registers WHERE id = 'register-main'"), "pc-till");

  // The same phone paired again keeps the register pairing made for it.
  const auto registers = count("SELECT COUNT(*) FROM registers");
  auto again = pair("P2", {{"machine_id", "phone-m1"}});
  EXPECT_EQ(count("SELECT COUNT(*) FROM registers"), registers);
  EXPECT_EQ(phone::phone_device_lookup(*db_, phone::token_digest(again["token"].get<std::string>()))->register_id,
            std::optional<std::string>(text("SELECT id FROM registers WHERE machine_id = 'phone-m1'")));
}

TEST_P(Pairing, ReplacingForgettingAndProving) {
  auto first = pair("Ancien");
  const std::string old_token = first["token"];
  // A replaces that is no device token is ignored.
  auto second = pair("Nouveau", {{"replaces", "abc"}});
  EXPECT_EQ(get("/auth/me", old_token).status, 200u);
  auto third = pair("Nouveau", {{"replaces", old_token}});
  EXPECT_EQ(get("/auth/me", old_token).body, "device:removed");
  EXPECT_EQ(text("SELECT removed_by FROM phone_devices WHERE id = '" + first["deviceId"].get<std::string>() + "'"),
            "Nouveau");

  // Proofs: 1 to 128 bytes of nonce, active devices only.
  const std::string id = third["deviceId"], token = third["token"];
  auto prove = [&](const std::string& device, const std::string& nonce) { return post("/pair/prove", {{"device", device}, {"nonce", nonce}}); };
  auto ok = prove(id, std::string(128, 'n'));
  ASSERT_EQ(ok.status, 200u) << ok.body;
  EXPECT_EQ(ok.body.find("{\"proof\":"), 0u);
  auto proof = nlohmann::json::parse(ok.body);
  EXPECT_EQ(proof["shop"], third["shopId"]);
  std::string shouted = proof["proof"];
  for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(call("phone_link_check_proof", {{"token", token}, {"nonce", std::string(128, 'n')}, {"proof", " " + shouted + " "}}).body, "true");
  EXPECT_EQ(call("phone_link_check_proof", {{"token", old_token}, {"nonce", std::string(128, 'n')}, {"proof", proof["proof"]}}).body, "false");
  EXPECT_EQ(call("phone_link_check_proof", {{"token", token}, {"nonce", std::string(128, 'n')}, {"proof", "ab"}}).body, "false");
  for (const std::string& nonce : {std::string(129, 'n'), std::string()}) {
    auto r = prove(id, nonce);
    EXPECT_EQ(r.status, 404u);
    EXPECT_EQ(r.body, "device:unknown");
  }

  // The proof binds the endpoint the phone asked: a request relayed from
  // another port reaches this PC's own, and what comes back proves nothing;
  // an unknown or removed device is answered alike, so the reply does not
  // tell which devices exist.
  const std::string here = "127.0.0.1:" + std::to_string(port_);
  const std::string elsewhere = "127.0.0.1:" + std::to_string(port_ == 65535 ? 1 : port_ + 1);
  struct Ask {
    std::string device, nonce;
    bool proves;
  };
  for (const auto& [device, nonce, proves] : std::vector<Ask>{
           {id, "00ff@" + here, true},
           {id, "00ff@" + elsewhere, false},
           {id, "00ff@localhost:" + std::to_string(port_), false},
           {"phone-0000000000000000", "00ff@" + here, false},
           {first["deviceId"], "00ff@" + here, false},
       }) {
    auto r = prove(device, nonce);
    ASSERT_EQ(r.status, 200u) << device << " " << nonce;
    auto j = nlohmann::json::parse(r.body);
    EXPECT_EQ(j["shop"], third["shopId"]);
    EXPECT_EQ(j["proof"].get<std::string>().size(), 64u);
    EXPECT_EQ(call("phone_link_check_proof", {{"token", token}, {"nonce", nonce}, {"proof", j["proof"]}}).body,
              proves ? "true" : "false")
        << device << " " << nonce;
  }
  // Asked again, an unknown device gets the same answer, as a real one does.
  EXPECT_EQ(prove("phone-0000000000000000", "n").body, prove("phone-0000000000000000", "n").body);

  // Forget: only with the phone's own token; then the token is refused.
  auto by_person = post("/pair/forget", nlohmann::json::object(), manager_token());
  EXPECT_EQ(by_person.status, 403u);
  EXPECT_EQ(by_person.body, "device:only-phones");
  EXPECT_EQ(http("POST", "/pair/forget", {{"Authorization", "Bearer " + token}}).status, 204u);
  auto gone = get("/auth/me", token);
  EXPECT_EQ(gone.status, 401u);
  EXPECT_EQ(gone.body, "device:removed");
  EXPECT_EQ(text("SELECT removed_by FROM phone_devices WHERE id = '" + id + "'"), "phone");
}

TEST_P(Pairing, SignInOnAPhoneIsThrottledPerPhone) {
  const std::string a = pair("A")["token"], b = pair("B")["token"];
  auto sign_in = [&](const std::string& token, const std::string& code) { return post("/pair/sign-in", {{"code", code}}, token); };

  auto person = sign_in(manager_token(), "9473");
  EXPECT_EQ(person.status, 403u);
  EXPECT_EQ(person.body, "device:only-phones");

  auto ok = sign_in(a, " 9473 ");
  ASSERT_EQ(ok.status, 200u) << ok.body;
  const auto cashier = nlohmann::json::parse(ok.body);
  EXPECT_EQ(ok.body, R"({"id":")" + cashier["id"].get<std::string>() + R"(","name":"Caissier 1","role":"cashier"})");
  const std::string first_time = text("SELECT signed_in_at FROM phone_device_people");
  mono_ += 1s;
  { kr::ScopedClock later(kr::now() + 5s); EXPECT_EQ(sign_in(a, "9473").status, 200u); }
  EXPECT_EQ(count("SELECT COUNT(*) FROM phone_device_people"), 1);
  EXPECT_NE(text("SELECT signed_in_at FROM phone_device_people"), first_time);

  for (const std::string& code : {"0000", "   ", "1111", "2222"}) {
    auto r = sign_in(a, code);
    EXPECT_EQ(r.status, 401u);
    EXPECT_EQ(r.body, "sign-in:wrong");
  }
  auto fifth = sign_in(a, "3333");
  EXPECT_EQ(fifth.status, 429u);
  EXPECT_EQ(fifth.body, "sign-in:paused:30");
  mono_ += 10500ms;
  EXPECT_EQ(sign_in(a, "9473").body, "sign-in:paused:19");
  EXPECT_EQ(sign_in(b, "9473").status, 200u);  // another phone is not paused
  EXPECT_EQ(post("/auth/login", {{"passkey", "9473"}}).status, 200u);
  mono_ += 20s;
  EXPECT_EQ(sign_in(a, "9473").status, 200u);
}

// A person's sign-in on a phone ends with their sessions (a new code, role
// or set of rights), and an account still on the installation's public code
// lends a phone none of its rights, signed in there or as its pairer: the
// phone then acts as itself.
TEST_P(Pairing, APhoneActsForNoOneWhoseSessionsEndedOrWhoKeepsThePublicCode) {
  const auto paired = pair("A");
  const std::string phone = paired["token"];
  const auto caller = [&](const std::string& person) {
    std::vector<std::pair<std::string, std::string>> h{{"Authorization", "Bearer " + phone}};
    if (!person.empty()) h.emplace_back("X-KR-Person", person);
    const auto r = http("GET", "/auth/me", h, "");
    EXPECT_EQ(r.status, 200u) << r.body;
    const auto me = nlohmann::json::parse(r.body);
    return me["id"].get<std::string>() + " " + me["role"].get<std::string>();
  };
  ASSERT_EQ(post("/pair/sign-in", {{"code", "9473"}}, phone).status, 200u);
  EXPECT_EQ(caller("cashier-1"), "cashier-1 cashier");
  ASSERT_TRUE(call("users_update", {{"id", "cashier-1"},
                                    {"patch", {{"permissions", {{"canViewReports", true}}}}},
                                    {"authToken", manager_token()}})
                  .ok);
  EXPECT_EQ(count("SELECT COUNT(*) FROM phone_device_people"), 0);
  const std::string itself = caller("cashier-1");
  EXPECT_NE(itself.substr(0, itself.find(' ')), "cashier-1");

  EXPECT_EQ(caller(""), "manager-1 manager");  // the phone's pairer
  sql("UPDATE users SET passkey_seeded = 1 WHERE id = 'manager-1'");
  EXPECT_EQ(caller(""), itself);
  const auto refused = post("/pair/sign-in", {{"code", "6829"}}, phone);
  EXPECT_EQ(refused.status, 401u);
  EXPECT_EQ(refused.body, "Choisissez d'abord un nouveau code d'accès");
  EXPECT_EQ(count("SELECT COUNT(*) FROM phone_device_people"), 0);
}

// Switching an account off ends its sessions for good, whichever way it is
// switched off: switched on again before its tokens would have expired, the
// person signs in again at the tills and on the phones.
TEST_P(Pairing, AnAccountSwitchedOffAndOnAgainSignsInAgainEverywhere) {
  const std::string phone = pair("A")["token"];
  const auto as_manager = [&](const std::string& method, const std::string& target, const std::string& body) {
    return http(method, target,
                {{"Authorization", "Bearer " + manager_token()}, {"Content-Type", "application/json"}}, body);
  };
  const struct {
    const char* name;
    std::function<void()> switch_off;
  } ways[] = {
      {"users_delete", [&] { ASSERT_TRUE(call("users_delete", {{"id", "cashier-1"}, {"authToken", manager_token()}}).ok); }},
      {"users_update", [&] {
         ASSERT_TRUE(call("users_update", {{"id", "cashier-1"}, {"patch", {{"active", false}}}, {"authToken", manager_token()}}).ok);
       }},
      {"DELETE /users", [&] { ASSERT_EQ(as_manager("DELETE", "/users/cashier-1", "").status, 204u); }},
      {"PATCH /users", [&] { ASSERT_EQ(as_manager("PATCH", "/users/cashier-1", R"({"active":false})").status, 200u); }},
      {"employment ended", [&] {
         sql("INSERT INTO employees (id, employee_number, name, employment_start, employment_end, pay_basis, base_rate, "
             "linked_user_id, created_at, updated_at) VALUES ('e-1', 'e-1', 'Caissier', '2020-01-01', '2021-06-30', "
             "'monthly', 0, 'cashier-1', 't', 't')");
         manager_token();  // a sign-in ends the employments whose last day has passed
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    const std::string token = cashier_token();
    ASSERT_EQ(get("/auth/me", token).status, 200u);
    ASSERT_EQ(post("/pair/sign-in", {{"code", "9473"}}, phone).status, 200u);
    way.switch_off();
    ASSERT_EQ(count("SELECT COUNT(*) FROM users WHERE id = 'cashier-1' AND deactivated_at IS NOT NULL"), 1);
    ASSERT_TRUE(call("users_update", {{"id", "cashier-1"}, {"patch", {{"active", true}}}, {"authToken", manager_token()}}).ok);

    const auto lan = get("/auth/me", token);
    EXPECT_EQ(lan.status, 401u);
    EXPECT_EQ(lan.body, "Session expirée ou invalide");
    EXPECT_EQ(call("users_list", {{"authToken", token}}).body, "Session expirée ou invalide");
    EXPECT_EQ(count("SELECT COUNT(*) FROM phone_device_people"), 0);
    const auto me = http("GET", "/auth/me", {{"Authorization", "Bearer " + phone}, {"X-KR-Person", "cashier-1"}}, "");
    EXPECT_NE(nlohmann::json::parse(me.body)["id"], "cashier-1");
    EXPECT_EQ(get("/auth/me", cashier_token()).status, 200u);  // a new sign-in works
  }
}

// The sessions of an account that end while its code is being checked on a
// phone (its code replaced because it leaked) end that sign-in too: the
// phone is not left acting for the person on the code that no longer opens
// anything.
TEST_P(Pairing, ASignInWhoseSessionsEndWhileItsCodeIsCheckedIsNotKept) {
  const std::string phone = pair("A")["token"];
  on_sign_in_clock_ = [&] {
    db_->run([](db::Connection& c) { users::end_user_sessions(c, "cashier-1", 0, std::nullopt); });
  };
  const auto r = post("/pair/sign-in", {{"code", "9473"}}, phone);
  on_sign_in_clock_ = nullptr;
  EXPECT_EQ(r.status, 401u) << r.body;
  EXPECT_EQ(r.body, "sign-in:wrong");
  EXPECT_EQ(count("SELECT COUNT(*) FROM phone_device_people"), 0);
  const auto me = http("GET", "/auth/me", {{"Authorization", "Bearer " + phone}, {"X-KR-Person", "cashier-1"}}, "");
  EXPECT_NE(nlohmann::json::parse(me.body)["id"], "cashier-1");
  // Signed in again once nothing ends meanwhile, the phone acts for them.
  ASSERT_EQ(post("/pair/sign-in", {{"code", "9473"}}, phone).status, 200u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM phone_device_people"), 1);
}

// A person who changes their own code on a phone goes on working there as
// themselves, as a window or a till that changes its own code keeps its
// session; their sign-ins on other phones end.
TEST_P(Pairing, AnOwnCodeChangedOnAPhoneKeepsThatPhonesSignIn) {
  const std::string a = pair("A")["token"], b = pair("B")["token"];
  ASSERT_EQ(post("/pair/sign-in", {{"code", "9473"}}, a).status, 200u);
  ASSERT_EQ(post("/pair/sign-in", {{"code", "9473"}}, b).status, 200u);
  const std::string signed_in = text("SELECT signed_in_at FROM phone_device_people WHERE device_id = '" +
                                     device_of(a) + "'");
  const auto as_cashier = [&](const std::string& phone) {
    return std::vector<std::pair<std::string, std::string>>{{"Authorization", "Bearer " + phone},
                                                            {"X-KR-Person", "cashier-1"},
                                                            {"Content-Type", "application/json"}};
  };
  const auto changed = http("PATCH", "/users/cashier-1", as_cashier(a), R"({"passkey":"4242"})");
  ASSERT_EQ(changed.status, 200u) << changed.body;
  const auto me = [&](const std::string& phone) {
    return nlohmann::json::parse(http("GET", "/auth/me", as_cashier(phone), "").body)["id"].get<std::string>();
  };
  EXPECT_EQ(me(a), "cashier-1");
  EXPECT_NE(me(b), "cashier-1");
  // Kept as it was: the change does not make the sign-in any younger.
  EXPECT_EQ(text("SELECT signed_in_at FROM phone_device_people"), signed_in);
  EXPECT_EQ(count("SELECT COUNT(*) FROM phone_device_people"), 1);
}

TEST_P(Pairing, OnePersonOpensCodesAtABoundedRate) {
  const auto manager = manager_token(), cashier = cashier_token();
  auto open = [&](const std::string& token) { return call("phone_pairing_open", {{"authToken", token}}); };
  for (std::uint32_t i = 0; i < phone::kPairingCodesInARow; ++i) ASSERT_TRUE(open(cashier).ok) << i;
  EXPECT_EQ(open(cashier).body, "Trop de codes d'appairage ouverts : réessayez dans 6 min.");
  EXPECT_TRUE(open(manager).ok) << "another person is not held";
  mono_ += phone::kPairingCodeRefill - 1min;
  EXPECT_EQ(open(cashier).body, "Trop de codes d'appairage ouverts : réessayez dans 1 min.");
  mono_ += 1min;
  EXPECT_TRUE(open(cashier).ok);
  EXPECT_FALSE(open(cashier).ok);
}

TEST_P(Pairing, TheWindowsCommandsCheckTheirCaller) {
  const auto manager = manager_token(), cashier = cashier_token();
  auto status = call("phone_link_status", {{"authToken", cashier}});
  ASSERT_TRUE(status.ok) << status.body;
  std::vector<std::string> keys;
  auto ordered = nlohmann::ordered_json::parse(status.body);
  for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"shopId", "storeName", "addresses", "port", "loopbackOnly", "pairing",
                                            "devices", "mayRemoveAny", "me"}));
  EXPECT_EQ(ordered["mayRemoveAny"], false);
  EXPECT_EQ(ordered["pairing"], nullptr);

  // A code a manager opened is not shown to a cashier: a phone paired with
  // it would act with the manager's rights. Its opener and managers see it.
  const std::string managers_code = call("phone_pairing_open", {{"authToken", manager}}).json()["code"];
  const auto seen = call("phone_link_status", {{"authToken", cashier}}).json()["pairing"];
  EXPECT_EQ(seen["code"], nullptr);
  EXPECT_EQ(seen["openedBy"], "Admin");
  EXPECT_EQ(call("phone_link_status", {{"authToken", manager}}).json()["pairing"]["code"], managers_code);
  const std::string cashiers_code = call("phone_pairing_open", {{"authToken", cashier}}).json()["code"];
  EXPECT_EQ(call("phone_link_status", {{"authToken", cashier}}).json()["pairing"]["code"], cashiers_code);
  EXPECT_EQ(call("phone_link_status", {{"authToken", manager}}).json()["pairing"]["code"], cashiers_code);
  call("phone_pairing_close", {{"authToken", manager}});

  auto managers_phone = pair("Du responsable");
  // The second pairing a second later: both are stamped to the millisecond,
  // and within one the order of "newest first" would be the ids' chance.
  kr::ScopedClock later(kr::now() + 1s);
  auto code = call("phone_pairing_open", {{"authToken", cashier}}).json()["code"];
  auto cashiers_phone = nlohmann::json::parse(redeem(code, {{"name", "De la caisse"}}).body);
  auto listed = call("phone_link_status", {{"authToken", cashier}}).json()["devices"];
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["name"], "De la caisse");  // newest first

  auto not_yours = call("phone_device_remove", {{"authToken", cashier}, {"id", managers_phone["deviceId"]}});
  EXPECT_FALSE(not_yours.ok);
  EXPECT_EQ(not_yours.body, "phone:not-yours");
  EXPECT_TRUE(call("phone_device_remove", {{"authToken", cashier}, {"id", cashiers_phone["deviceId"]}}).ok);
  EXPECT_EQ(text("SELECT removed_by FROM phone_devices WHERE id = '" + cashiers_phone["deviceId"].get<std::string>() + "'"),
            "Caissier 1");
  EXPECT_TRUE(call("phone_device_remove", {{"authToken", manager}, {"id", "phone-unknown"}}).ok);
  EXPECT_TRUE(call("phone_device_remove", {{"authToken", manager}, {"id", managers_phone["deviceId"]}}).ok);
  EXPECT_EQ(call("phone_link_status", {{"authToken", manager}}).json()["devices"].size(), 0u);

  // Closing is anyone's; a missing token is the argument error.
  open_code(manager);
  EXPECT_TRUE(call("phone_pairing_close", {{"authToken", cashier}}).ok);
  EXPECT_EQ(call("phone_link_status", {{"authToken", manager}}).json()["pairing"], nullptr);
  EXPECT_EQ(call("phone_device_remove", {{"id", "x"}}).body,
            "invalid args `authToken` for command `phone_device_remove`: command phone_device_remove missing "
            "required key authToken");
  EXPECT_EQ(call("phone_pairing_open", {{"authToken", "nope"}}).body, "Session expirée ou invalide");

  // A session of the open sign-in mode answers for no phone.
  ASSERT_TRUE(call("auth_set_mode", {{"mode", "open"}, {"authToken", manager}}).ok);
  const std::string open = call("auth_open_session").json()["token"];
  for (const char* name : {"phone_link_status", "phone_pairing_open", "phone_pairing_close"})
    EXPECT_EQ(call(name, {{"authToken", open}}).body, "open-mode") << name;
  EXPECT_EQ(call("phone_device_remove", {{"authToken", open}, {"id", "x"}}).body, "open-mode");
}

TEST_P(Pairing, AnOpenerWhoLeftUsesTheCodeUpAndBadBodiesChangeNothing) {
  const std::string cashier_id = "cashier-1";
  auto code = call("phone_pairing_open", {{"authToken", cashier_token()}}).json()["code"];
  sql("UPDATE users SET active = " + std::string(GetParam() == db::Dialect::Sqlite ? "0" : "false") + " WHERE id = '" + cashier_id + "'");
  auto gone = redeem(code);
  EXPECT_EQ(gone.status, 403u);
  EXPECT_EQ(gone.body, "device:user-gone");
  EXPECT_EQ(redeem(code).body, "pair:no-code");

  code = open_code(manager_token())["code"];
  struct Bad {
    std::string body;
    unsigned status;
    std::string starts;
  };
  for (const Bad& b : {Bad{"{}", 422, "Failed to deserialize the JSON body into the target type: missing field `code`"},
                       Bad{R"({"code":12345678})", 422, "Failed to deserialize the JSON body into the target type: code: invalid type"},
                       Bad{"[]", 422, "Failed to deserialize the JSON body into the target type: invalid length 0, expected struct PairRedeemPayload with 4 elements"},
                       Bad{R"({"code":")" + std::string(5000, 'A') + "\"}", 413, "Failed to buffer"}}) {
    auto r = http("POST", "/pair/redeem", {{"Content-Type", "application/json"}}, b.body);
    EXPECT_EQ(r.status, b.status) << b.body.substr(0, 40);
    EXPECT_EQ(r.body.find(b.starts), 0u) << r.body;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM phone_devices"), 0);
  EXPECT_EQ(redeem(code).status, 200u);  // none of them counted as a wrong code
}

// A phone paired with a code acts for whoever opened it: a code opened under
// terms that have ended since (the opener's sessions ended by a new code,
// role or set of rights, or the account switched off and on again) pairs
// nothing, and reads as a code no longer valid.
TEST_P(Pairing, ACodeEndsWithItsOpenersSessions) {
  const auto update = [&](const nlohmann::json& patch) {
    ASSERT_TRUE(call("users_update", {{"id", "cashier-1"}, {"patch", patch}, {"authToken", manager_token()}}).ok);
  };
  const struct {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"rights", [&] { update({{"permissions", {{"canViewReports", true}}}}); }},
      {"role", [&] { update({{"role", "manager"}}); update({{"role", "cashier"}}); }},
      {"code", [&] { update({{"passkey", "5151"}}); update({{"passkey", "9473"}}); }},
      {"switched off and on", [&] { update({{"active", false}}); update({{"active", true}}); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string code = open_code(cashier_token())["code"];
    k.change();
    const auto r = redeem(code);
    EXPECT_EQ(r.status, 410u);
    EXPECT_EQ(r.body, "pair:expired");
    EXPECT_EQ(count("SELECT COUNT(*) FROM phone_devices"), 0);
    EXPECT_EQ(redeem(code).body, "pair:no-code");
  }
  // Opened again with a session of the account as it now stands, it pairs.
  EXPECT_EQ(redeem(open_code(cashier_token())["code"]).status, 200u);
}

// Register, device and the withdrawal of the replaced phone are one write: a
// failure of the last leaves neither register nor device, and the code used.
TEST_P(Pairing, AFailedRedeemWritesNothing) {
  const std::string old_token = pair("Ancien")["token"];
  if (GetParam() == db::Dialect::Sqlite) {
    sql("CREATE TRIGGER kr_test_refuse BEFORE UPDATE ON phone_devices BEGIN SELECT RAISE(ABORT, 'refused'); END");
  } else {
    sql("CREATE FUNCTION kr_test_refuse() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$ LANGUAGE plpgsql");
    sql("CREATE TRIGGER kr_test_refuse BEFORE UPDATE ON phone_devices FOR EACH ROW EXECUTE FUNCTION kr_test_refuse()");
  }
  const auto registers = count("SELECT COUNT(*) FROM registers");
  std::string code = open_code(manager_token())["code"];
  auto r = redeem(code, {{"name", "Nouveau"}, {"replaces", old_token}});
  EXPECT_EQ(r.status, 500u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM registers"), registers);
  EXPECT_EQ(count("SELECT COUNT(*) FROM phone_devices"), 1);
  EXPECT_EQ(redeem(code).body, "pair:no-code");
  EXPECT_EQ(get("/auth/me", old_token).status, 200u);
}

INSTANTIATE_TEST_SUITE_P(Dialects, Pairing, ::testing::Values(db::Dialect::Sqlite, db::Dialect::Postgres),
                         [](const auto& info) { return info.param == db::Dialect::Sqlite ? "sqlite" : "postgres"; });

}  // namespace
}  // namespace kr::test
