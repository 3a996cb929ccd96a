// The texts that travel between a page and the desktop window: calls in,
// replies and events out. The scripts the shell runs in the page must carry
// any text as data, never as code.
#include <gtest/gtest.h>

#include "app/shell/page_channel.h"

namespace kr::app::shell {
namespace {

TEST(PageChannel, ReadsCallsAndPassesTheArgumentsThroughAsWritten) {
  const auto call = parse_page_call(R"({"id":12,"cmd":"settings_get","payload":"{\"key\":\"a\",\"n\":5.0}"})");
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->id, 12u);
  EXPECT_EQ(call->command, "settings_get");
  EXPECT_EQ(call->payload_json, R"({"key":"a","n":5.0})");  // not re-serialised

  const auto bare = parse_page_call(R"({"id":1,"cmd":"app_get_info"})");
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->payload_json, "{}");

  // Payloads that are not objects still reach the command layer, which words the refusal.
  EXPECT_EQ(parse_page_call(R"({"id":1,"cmd":"x","payload":"[1,2]"})")->payload_json, "[1,2]");
}

TEST(PageChannel, IgnoresMessagesThatAreNotCalls) {
  for (const char* message : {"", "null", "[]", "{", R"({"cmd":"x"})", R"({"id":-1,"cmd":"x"})",
                              R"({"id":1.5,"cmd":"x"})", R"({"id":"1","cmd":"x"})", R"({"id":1,"cmd":3})",
                              R"({"id":1,"cmd":"x","payload":{"a":1}})"}) {
    EXPECT_FALSE(parse_page_call(message).has_value()) << message;
  }
}

TEST(PageChannel, RepliesAndEventsAreQuotedAsStrings) {
  EXPECT_EQ(settle_script(3, true, R"({"a":"b"})"),
            R"(window.__KR_IPC__&&window.__KR_IPC__.__settle(3,true,"{\"a\":\"b\"}");)");
  // An error text that tries to break out of its string stays a string.
  EXPECT_EQ(settle_script(4, false, "x\");alert(1);//\n</script>"),
            R"(window.__KR_IPC__&&window.__KR_IPC__.__settle(4,false,"x\");alert(1);//\n</script>");)");
  // Ill-formed UTF-8 is replaced rather than failing the reply.
  EXPECT_EQ(settle_script(5, false, "caf\xC3("), "window.__KR_IPC__&&window.__KR_IPC__.__settle(5,false,\"caf\xEF\xBF\xBD(\");");
  EXPECT_EQ(emit_script("kr-live", R"({"domains":["sales"]})"),
            R"(window.__KR_IPC__&&window.__KR_IPC__.__emit("kr-live","{\"domains\":[\"sales\"]}");)");
}

TEST(PageChannel, ScriptTellsThePageItsWindowLabelAsData) {
  EXPECT_NE(page_channel_script("till-2").find(R"(windowLabel: "till-2",)"), std::string::npos);
  EXPECT_NE(page_channel_script("main").find(R"(windowLabel: "main",)"), std::string::npos);
  // Whatever a label holds, it stays inside its string literal.
  const std::string odd = page_channel_script("x\");alert(1);//");
  EXPECT_NE(odd.find(R"(windowLabel: "x\");alert(1);//",)"), std::string::npos);
  EXPECT_EQ(odd.find("__KR_WINDOW_LABEL__"), std::string::npos);
}

TEST(PageChannel, OnlyTheProgramsOwnPagesAreLocal) {
  struct Case {
    const char* uri;
    const char* development_url;
    bool local;
  };
  const Case cases[] = {
      {"kr://app/", "", true},
      {"kr://app/login?x=1", "", true},
      {"kr://application/", "", false},
      {"kr://app", "", false},
      {"http://localhost:8085/", "", false},
      {"http://localhost:8085/login", "http://localhost:8085/", true},
      {"http://localhost:80850/", "http://localhost:8085/", false},
      {"https://example.com/", "http://localhost:8085/", false},
      {"about:blank", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_local_page(c.uri, c.development_url), c.local) << c.uri;
}

}  // namespace
}  // namespace kr::app::shell
