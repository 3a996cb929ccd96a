// Free-form JSON through the dispatcher: every double written in the record
// form, and nesting bounded where a payload enters and where a stored value
// is read back.
#include <gtest/gtest.h>

#include <string>

#include "db/settings/app_settings.h"
#include "tests/app/support/command_fixture.h"

namespace kr::app {
namespace {

using Reply = test::CommandReply;

class JsonBounds : public test::CommandTest {
 protected:
  // A call with the payload as raw text.
  Reply call_text(const std::string& name, const std::string& payload) {
    std::promise<InvokeReply> p;
    auto f = p.get_future();
    dispatcher_.invoke(InvokeRequest{name, payload, "main"}, [&p](InvokeReply r) { p.set_value(std::move(r)); });
    InvokeReply r = f.get();
    return {r.ok, r.body};
  }
  // Settings writes need a session: the manager's, so that any key may be written.
  std::string head(const std::string& key) { return R"({"authToken":")" + login("6829") + R"(","key":")" + key + R"(","value":)"; }
  static std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }
};

TEST_F(JsonBounds, DoublesAreWrittenInTheRecordFormEverywhere) {
  const std::string value = "[1e16,1.5e-7,2.5e-6,-0.0,12.0,0.5,100]";
  ASSERT_TRUE(call_text("settings_save", head("numbers") + value + "}").ok);
  EXPECT_EQ(call("settings_get", {{"key", "numbers"}}).body, value);
  EXPECT_EQ(db_->run([](db::Connection& c) {
              return c.one("SELECT value_json FROM app_settings WHERE key = 'numbers'", {},
                           [](const db::Row& r) { return r.text(0); });
            }),
            value);

  struct Case {
    const char* literal;
    const char* found;
  } cases[] = {{"1e16", "1e16"}, {"1.5e-7", "1.5e-7"}, {"2.5e-6", "2.5e-6"}, {"-0.0", "-0.0"}, {"12.0", "12.0"}};
  for (const auto& c : cases) {
    EXPECT_EQ(call_text("settings_get", std::string(R"({"key":)") + c.literal + "}").body,
              std::string("invalid args `key` for command `settings_get`: invalid type: floating point `") + c.found +
                  "`, expected a string")
        << c.literal;
  }
}

TEST_F(JsonBounds, PayloadNestingIsBoundedAndTheNextCallIsAnswered) {
  // The payload's own object counts: `{"key":"deep","value":` then the
  // value's arrays.
  const std::string head = this->head("deep");
  struct Case {
    int open_at_once;
    bool read;
  } cases[] = {{127, true}, {128, false}, {100000, false}};
  for (const auto& c : cases) {
    Reply r = call_text("settings_save", head + nested(c.open_at_once - 1) + "}");
    if (c.read) {
      EXPECT_TRUE(r.ok) << r.body;
      EXPECT_EQ(call("settings_get", {{"key", "deep"}}).body, nested(c.open_at_once - 1));
    } else {
      // The 128th bracket opened is the 127th of the value.
      EXPECT_EQ(r.body, "JSON error: recursion limit exceeded at line 1 column " + std::to_string(head.size() + 127))
          << c.open_at_once;
    }
    EXPECT_EQ(call("settings_get", {{"key", "never"}}).body, "null") << c.open_at_once;
  }
}

TEST_F(JsonBounds, StoredValuesNestedTooDeepAreRefusedWhenRead) {
  struct Case {
    int depth;
    std::string answer;
  } cases[] = {{127, nested(127)},
               {128, "recursion limit exceeded at line 1 column 128"},
               {100000, "recursion limit exceeded at line 1 column 128"}};
  for (const auto& c : cases) {
    db::settings_put(*db_, "stored", nested(c.depth), "2025-01-01T00:00:00.000Z");
    EXPECT_EQ(call("settings_get", {{"key", "stored"}}).body, c.answer) << c.depth;
  }
  // The settings document's own check reads the stored text the same way.
  db::settings_put(*db_, "kr-settings", nested(100000), "2025-01-01T00:00:00.000Z");
  EXPECT_TRUE(call("settings_save", {{"key", "kr-settings"}, {"value", {{"theme", "dark"}}}, {"authToken", login("6829")}}).ok);
}

}  // namespace
}  // namespace kr::app
