// Serial device profiles on both dialects: the save's checks and defaults,
// the upsert that keeps the last test's outcome, list and delete, a save seen
// by another handle, the reply decoder, and the recording of a test's
// outcome (the device here is a double; real ports are in the app tests).
#include <gtest/gtest.h>

#include <deque>
#include <regex>

#include "db/devices/serial_device.h"
#include "db/open/open_database.h"
#include "tests/support/comma_numbers.h"
#include "tests/db/auth/auth_fixture.h"

namespace kr::test {
namespace {

using devices::SerialDeviceProfile;
using nlohmann::json;

// Fills in just the three required fields. The id is left unset, so saving the result adds a new
// row rather than editing one.
SerialDeviceProfile profile(const std::string& name, const std::string& port, const std::string& type = "display") {
  SerialDeviceProfile p;
  p.name = name;
  p.port = port;
  p.deviceType = type;
  return p;
}

// A port that answers what the test queued, or fails to open.
class ScriptedPorts : public devices::SerialPortFacility {
 public:
  // While set, each open fails with this text, before the settings are recorded in `opened` or a
  // reply is taken.
  std::optional<std::string> open_error;
  std::deque<std::string> replies;  // "" = time out
  std::string written;
  // The settings of each open that succeeded, which show how a stored profile was turned into line
  // settings.
  std::vector<devices::SerialLineSettings> opened;

  std::unique_ptr<devices::SerialLink> open(const devices::SerialLineSettings& s) override {
    if (open_error) fail(*open_error);
    opened.push_back(s);
    // The link keeps its state in the facility, so what was written and what remains queued can
    // still be read once the link is gone. The facility must therefore outlive its links.
    struct Link : devices::SerialLink {
      ScriptedPorts& p;
      explicit Link(ScriptedPorts& o) : p(o) {}
      void write_all(std::string_view b) override { p.written += b; }
      std::string read_once(std::size_t max) override {
        // An empty entry is not popped: once it reaches the front, every later read times out too,
        // until the test assigns a new queue. An empty queue behaves the same.
        if (p.replies.empty() || p.replies.front().empty()) fail("Operation timed out");
        // One entry answers one read. Text beyond `max` is dropped with the entry, not kept for
        // the next read: with a `max` of 4, "AB12\r\n" gives "AB12" and the line end is lost.
        auto r = p.replies.front().substr(0, max);
        p.replies.pop_front();
        return r;
      }
    };
    return std::make_unique<Link>(*this);
  }
  std::vector<std::string> list_ports() override { return {}; }
};

class SerialProfilesTest : public AuthTest {
 protected:
  std::int64_t rows() { return count("SELECT COUNT(*) FROM serial_device_profiles"); }
  // Reads the stored success stamp and error straight from the row, so a test compares what was
  // recorded and not what a reply claims. A null column comes back as an empty optional.
  std::pair<std::optional<std::string>, std::optional<std::string>> outcome(const std::string& id) {
    return db().run([&](db::Connection& c) {
      return c.one(c.render("SELECT last_success_at,last_error FROM serial_device_profiles WHERE id={p1}"), {id},
                   [](const db::Row& r) { return std::make_pair(r.opt_text(0), r.opt_text(1)); });
    });
  }
};

TEST_P(SerialProfilesTest, SaveRefusesBadProfilesAndWritesNothing) {
  // Each change spoils one valid profile. The blank port holds a space, a tab and U+2003, so
  // trimming must know Unicode spaces as well as ASCII ones. The printer case also has a bad
  // parity, yet expects the device type's message: the type is checked first.
  struct Case {
    std::function<void(SerialDeviceProfile&)> change;
    std::string_view text;
  } cases[] = {
      {[](auto& p) { p.port = " \t\xE2\x80\x83"; }, devices::kNameAndPortRequired},
      {[](auto& p) { p.name = ""; }, devices::kNameAndPortRequired},
      {[](auto& p) { p.deviceType = "Scale"; }, devices::kBadDeviceType},
      {[](auto& p) { p.deviceType = "printer"; p.parity = "mark"; }, devices::kBadDeviceType},
      {[](auto& p) { p.dataBits = 4; }, devices::kBadLineSettings},
      {[](auto& p) { p.dataBits = 9; }, devices::kBadLineSettings},
      {[](auto& p) { p.stopBits = 0; }, devices::kBadLineSettings},
      {[](auto& p) { p.stopBits = 3; }, devices::kBadLineSettings},
      {[](auto& p) { p.baudRate = 0; }, devices::kBadLineSettings},
      {[](auto& p) { p.parity = "mark"; }, devices::kBadParityOrFlow},
      {[](auto& p) { p.flowControl = "xon"; }, devices::kBadParityOrFlow},
      {[](auto& p) { p.protocol = ""; }, devices::kBadProtocol},
  };
  for (const auto& c : cases) {
    auto p = profile("Afficheur", "/dev/ttyUSB0");
    c.change(p);
    EXPECT_EQ(error_of([&] { devices::serial_profile_save(db(), p); }), c.text) << c.text;
  }
  // Counted once after the loop, as a row left by any of the refused saves would still be there.
  EXPECT_EQ(rows(), 0);
}

TEST_P(SerialProfilesTest, SaveTrimsDefaultsAndKeepsTheLastOutcomeOnEdit) {
  // Only the three required keys: every other field takes its default.
  auto p = devices::read_serial_profile(json::parse(R"({"name":"  Balance  ","deviceType":"scale","port":" COM3 "})"));
  p.lastSuccessAt = "2026-01-02T03:04:05.000Z";
  // The smallest rate above the refused 0, so the save must take it as it is.
  p.baudRate = 1;
  const auto saved = devices::serial_profile_save(db(), p);
  // The JSON carried no id, so the save made one of this shape.
  EXPECT_TRUE(std::regex_match(saved.id, std::regex("serial-[0-9]+-[0-9a-f]+"))) << saved.id;
  // Both sides are parsed, so key order does not matter, but a missing or extra key fails. The id
  // and `updatedAt` differ at each run and are copied from the reply itself.
  EXPECT_EQ(json::parse(kr::json::to_json_text(saved)),
            json::parse(R"({"id":")" + saved.id + R"(","name":"Balance","deviceType":"scale","port":"COM3",
              "baudRate":1,"dataBits":8,"stopBits":1,"parity":"none","flowControl":"none","protocol":"ascii-line",
              "lineEnding":"crlf","readTimeoutMs":1000,"reconnectMs":2000,"enabled":true,
              "lastSuccessAt":"2026-01-02T03:04:05.000Z","lastError":null,"updatedAt":")" +
                        saved.updatedAt + R"("})"));

  // An edit with no outcome keeps the stored one and answers what it was sent.
  auto edit = saved;
  edit.lastSuccessAt.reset();
  edit.enabled = false;
  edit.name = "Balance 2";
  const auto again = devices::serial_profile_save(db(), edit);
  EXPECT_EQ(again.id, saved.id);
  // Equality is allowed because both saves can fall on the same clock reading.
  EXPECT_GE(again.updatedAt, saved.updatedAt);
  EXPECT_FALSE(again.lastSuccessAt);
  const auto listed = devices::serial_profile_list(db());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].lastSuccessAt, "2026-01-02T03:04:05.000Z");
  EXPECT_EQ(listed[0].name, "Balance 2");
  EXPECT_FALSE(listed[0].enabled);

  // A caller's own id that the table does not hold makes that row.
  auto own = profile("Afficheur", "/dev/ttyS0");
  own.id = "mine";
  EXPECT_EQ(devices::serial_profile_save(db(), own).id, "mine");
  EXPECT_EQ(rows(), 2);
}

TEST_P(SerialProfilesTest, ListSortsByNameDeleteFindsTheRowAndAnotherHandleSeesSaves) {
  EXPECT_TRUE(devices::serial_profile_list(db()).empty());
  // Saved out of alphabetical order, so a list in insertion order would fail below.
  for (auto n : {"Scanner", "Afficheur", "Balance"}) devices::serial_profile_save(db(), profile(n, "/dev/ttyS0"));
  std::vector<std::string> names;
  std::string first;
  for (const auto& p : devices::serial_profile_list(db())) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Afficheur", "Balance", "Scanner"}));
  first = devices::serial_profile_list(db())[0].id;

  // PostgreSQL only: a second handle opened on the same database must see the three rows, which
  // shows that the saves do not live just in the first handle.
  if (!sqlite()) {
    db::DatabaseTarget target = db::PostgresTarget{pg_url()};
    db::DbState other(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target));
    EXPECT_EQ(devices::serial_profile_list(other).size(), 3u);
  }

  devices::serial_profile_delete(db(), first);
  // Deleting the same id twice is refused the second time, exactly like an id that never existed.
  EXPECT_EQ(error_of([&] { devices::serial_profile_delete(db(), first); }), devices::kProfileNotFound);
  EXPECT_EQ(error_of([&] { devices::serial_profile_delete(db(), "nope"); }), devices::kProfileNotFound);
  EXPECT_EQ(rows(), 2);
}

// The steps build on each other: one profile and one set of ports go through a success, an
// unstable weight and a failed open, and each step checks the outcome against what the one before
// left.
TEST_P(SerialProfilesTest, ATestRecordsItsOutcomeAndAnUnknownIdChangesNothing) {
  ScriptedPorts ports;
  auto p = profile("Balance", "/dev/ttyUSB0", "scale");
  p.protocol = "cas-scale";
  p.baudRate = 4800;
  p.dataBits = 7;
  p.parity = "even";
  p.enabled = false;  // tested like any other
  const auto id = devices::serial_profile_save(db(), p).id;

  ports.replies = {"ST,GS,+  1.234kg\r\n"};
  auto d = devices::serial_device_test(db(), ports, id);
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.message, "Signal reçu et décodé");
  EXPECT_EQ(d.raw, "ST,GS,+  1.234kg\r\n");
  EXPECT_EQ(d.parsedValue, "1.234");
  // `written` gathers the bytes of all links and is never cleared, so it is compared here, before
  // the later tests can add to it.
  EXPECT_EQ(ports.written, "W\r\n");
  ASSERT_EQ(ports.opened.size(), 1u);
  EXPECT_EQ(ports.opened[0].baudRate, 4800u);
  EXPECT_EQ(ports.opened[0].dataBits, 7);
  EXPECT_EQ(ports.opened[0].parity, devices::Parity::Even);
  // Kept to show that the failure below leaves the last success stamp in place.
  const auto ok_at = outcome(id).first;
  ASSERT_TRUE(ok_at);
  EXPECT_FALSE(outcome(id).second);

  ports.replies = {"US,GS,+  1.234kg\r\n"};
  d = devices::serial_device_test(db(), ports, id);
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.message, "Le poids n'est pas stable");
  // A reply did arrive, but a refused one is not handed back as raw text.
  EXPECT_EQ(d.raw, "");
  EXPECT_FALSE(d.parsedValue);
  EXPECT_EQ(outcome(id), std::make_pair(ok_at, std::optional<std::string>("Le poids n'est pas stable")));

  // A port that does not open is reported in the result and not thrown, with the port's name put
  // before the system's text. An unknown id, further down, does throw.
  ports.open_error = "No such file or directory";
  d = devices::serial_device_test(db(), ports, id);
  EXPECT_EQ(d.message, "Impossible d'ouvrir /dev/ttyUSB0: No such file or directory");
  EXPECT_EQ(json::parse(kr::json::to_json_text(d)).size(), 6u);

  const auto before = outcome(id);
  EXPECT_EQ(error_of([&] { devices::serial_device_test(db(), ports, "nope"); }), devices::kProfileNotFound);
  EXPECT_EQ(outcome(id), before);
}

// Covers the fixture's tests above. The ones below touch no database and run once, as plain tests.
KR_BOTH_DIALECTS(SerialProfilesTest);

TEST(SerialProfileReader, ArrayFormAndBadValues) {
  // The array form is read by position: id, name, device type, port. These four are enough and the
  // rest take their defaults, while three elements or eighteen are refused.
  const auto p = devices::read_serial_profile(json::parse(R"(["", "Afficheur", "display", "/dev/ttyS0"])"));
  EXPECT_EQ(p.name, "Afficheur");
  EXPECT_EQ(p.baudRate, 9600u);
  EXPECT_TRUE(p.enabled);
  // A null message means the input must be refused but its wording is not pinned. The numeric
  // cases are a negative, a fraction and 256, one more than a byte holds.
  const std::pair<const char*, const char*> bad[] = {
      {R"(["", "A", "display"])", "invalid length 3, expected struct SerialDeviceProfile with 17 elements"},
      {R"(["","A","display","p",9600,8,1,"none","none","ascii-line","crlf",1000,2000,true,null,null,"",1])",
       "invalid length 18, expected fewer elements in array"},
      {R"({"name":"A","deviceType":"display"})", "missing field `port`"},
      {R"("A")", nullptr},
      {R"({"name":"A","deviceType":"display","port":"p","baudRate":-1})", nullptr},
      {R"({"name":"A","deviceType":"display","port":"p","baudRate":1.5})", nullptr},
      {R"({"name":"A","deviceType":"display","port":"p","dataBits":256})", nullptr},
      {R"({"name":"A","deviceType":"display","port":"p","enabled":1})", nullptr},
  };
  for (const auto& [text, message] : bad) {
    const auto e = error_of([&] { devices::read_serial_profile(json::parse(text)); });
    EXPECT_NE(e, "<no error>") << text;
    if (message) {
      EXPECT_EQ(e, message) << text;
    }
  }
}

TEST(SerialReplyDecoder, LinesAndWeights) {
  // A wanted text starting with "!" is the refusal's message. Weights come out in kilograms with
  // three decimals: 500g gives 0.500, 0.0004kg rounds down to 0.000 and 0.0005kg up to 0.001. A
  // number with no unit, such as 875, is unreadable rather than taken as grams.
  const std::tuple<const char*, std::string, std::string> cases[] = {
      {"cas-scale", "ST,GS,+  1.234kg\r\n", "1.234"},
      {"cas-scale", "ST,NT,  500g", "0.500"},
      {"cas-scale", "ST,GS,1.5KG", "1.500"},
      {"cas-scale", "ST,GS,0.0004kg", "0.000"},
      {"cas-scale", "ST,GS,0.0005kg", "0.001"},
      {"cas-scale", "\xFF\xFE ST,GS,2.5kg", "2.500"},
      {"cas-scale", "US,GS,+  1.234kg", "!Le poids n'est pas stable"},
      {"cas-scale", "us 1.0kg", "!Le poids n'est pas stable"},
      {"cas-scale", "ST,GS,-0.500kg", "!Poids négatif refusé"},
      {"cas-scale", "ST,GS,875", "!Poids illisible"},
      {"cas-scale", "ST,GS,1.5lb", "!Poids illisible"},
      {"ascii-line", "  AB12 \r\n", "AB12"},
      {"scanner-line", "\r\n", "!Aucune donnée reçue"},
      {"ascii-line", "\x01\x7F\t", "!Aucune donnée reçue"},
      {"display-text", "x", "!Protocole inconnu"},
  };
  for (const auto& [protocol, text, want] : cases) {
    std::string got;
    try {
      got = devices::decode_serial_reply(protocol, devices::utf8_lossy(text));
    } catch (const Error& e) {
      // The mark keeps a refusal from passing for a decoded text, and lets one comparison serve
      // both.
      got = std::string("!") + e.what();
    }
    EXPECT_EQ(got, want) << protocol << " " << text;
  }
  // A byte that is not UTF-8 becomes U+FFFD, three bytes long, and the text around it is kept.
  EXPECT_EQ(devices::utf8_lossy("a\xFF"), "a\xEF\xBF\xBD");
}

// A scale writes its weight with a point, and so does the decoder, whatever
// language the desktop runs in: 1.234 kg is neither 1 kg nor "1,234".
TEST(SerialReplyDecoder, WeightsUnderAFrenchDesktop) {
  CommaNumbers french;
  KR_REQUIRE_COMMA_NUMBERS(french);
  EXPECT_EQ(devices::decode_serial_reply("cas-scale", "ST,GS,+  1.234kg\r\n"), "1.234");
  // Grams are divided by 1000 and written anew, so this case covers the formatting of the number
  // as well as its reading.
  EXPECT_EQ(devices::decode_serial_reply("cas-scale", "ST,NT,  500g"), "0.500");
}

}  // namespace
}  // namespace kr::test
