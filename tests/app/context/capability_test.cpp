// Which shell operations a page may ask for, from which window and origin.
#include <gtest/gtest.h>

#include <set>

#include "app/context/capability.h"
#include "db/error.h"

namespace kr::app::context {
namespace {

// Turns the exception from check_shell_request into a value that can be compared: the refusal's
// text, or an empty string when the request is allowed. Leaving url out means that no address was
// given, which is not the same as passing an empty one.
std::string refusal(const PermissionTable& t, const ShellCaller& c, std::string_view op,
                    std::optional<std::string_view> url = std::nullopt) {
  try {
    check_shell_request(t, c, op, url);
  } catch (const Error& e) {
    return e.text();
  }
  return "";
}

const PermissionTable& table() {
  // Built on the first call and then shared by the tests, which can only read it.
  static const PermissionTable t = build_permission_table();
  return t;
}

TEST(Capability, MainAndTillWindowsMayCallEveryGrantedOperationOnTheLocalOrigin) {
  const auto ops = granted_operations();
  // The set counts distinct names, so a name listed twice cannot make up for a missing one.
  EXPECT_EQ(std::set<std::string_view>(ops.begin(), ops.end()).size(), 96u);
  EXPECT_EQ(table().rows.size(), 96u);
  // "till-" belongs here because the star in the window pattern also matches nothing at all.
  for (const char* label : {"main", "till-2", "till-8", "till-"}) {
    for (std::string_view op : ops) {
      // Without an address this operation is refused even for a permitted window, so it has a test
      // of its own.
      if (op == "plugin:opener|open_url") continue;  // needs an address in scope
      EXPECT_EQ(refusal(table(), {label, true}, op), "") << label << " " << op;
    }
  }
}

TEST(Capability, OtherWindowsAndForeignOriginsGetNothing) {
  // The first six labels come from the local origin and fail on the name alone: wrong case, a
  // trailing space, no hyphen, extra text in front, or empty. The last two have good names and
  // fail on the origin alone.
  const std::vector<ShellCaller> callers = {
      {"settings", true}, {"Main", true}, {"main ", true}, {"till", true}, {"xtill-2", true}, {"", true},
      {"main", false},    {"till-2", false},
  };
  for (const ShellCaller& c : callers) {
    for (std::string_view op : {"plugin:window|title", "plugin:event|listen", "plugin:dialog|open"}) {
      EXPECT_EQ(refusal(table(), c, op), "Command " + std::string(op) + " not allowed by ACL")
          << c.window_label << " local=" << c.local_origin;
    }
  }
}

TEST(Capability, OperationsOutsideTheGrantAreRefusedByTheirFullName) {
  // The last two entries show that operation names are compared with their case, and that the bare
  // prefix grants nothing.
  for (std::string_view op : {"plugin:dialog|message", "plugin:dialog|ask", "plugin:dialog|confirm",
                              "plugin:opener|reveal_item_in_dir", "plugin:opener|open_path",
                              "plugin:updater|check", "plugin:updater|download_and_install",
                              "plugin:window|set_title", "plugin:window|set_size", "plugin:window|close",
                              "plugin:window|set_focus", "plugin:webview|set_webview_size", "plugin:app|exit",
                              "plugin:window|TITLE", "plugin:"}) {
    EXPECT_EQ(refusal(table(), {"main", true}, op), "Command " + std::string(op) + " not allowed by ACL");
  }
  // These pass for the same kinds of caller, so the refusals above come from the operation and not
  // from the window or the origin.
  EXPECT_EQ(refusal(table(), {"main", true}, "plugin:window|title"), "");
  EXPECT_EQ(refusal(table(), {"main", true}, "plugin:window|inner_size"), "");
  EXPECT_EQ(refusal(table(), {"till-3", true}, "plugin:webview|set_webview_zoom"), "");
}

TEST(Capability, OpenUrlOnlyOpensHttpsAddressesOnTheClickToChatHost) {
  const std::string host(kClickToChatHost);
  // The scope is the host followed by a slash and then anything, including nothing.
  for (const std::string& url : {"https://" + host + "/213555000111", "https://" + host + "/",
                                "https://" + host + "/x?text=Bonjour%20"}) {
    EXPECT_EQ(refusal(table(), {"main", true}, "plugin:opener|open_url", url), "") << url;
  }
  // The slash after the host matters: without it, a longer host name that merely begins with the
  // permitted one would match too. The host appearing in another address's path does not count,
  // and neither does plain http.
  for (const std::string& url :
       {std::string("tel:+213555000111"), std::string("mailto:a@b.c"), std::string("https://example.com/"),
        "http://" + host + "/1", "https://" + host, "https://" + host + ".evil.test/1", "https://evil.test/" + host + "/",
        std::string("")}) {
    EXPECT_EQ(refusal(table(), {"main", true}, "plugin:opener|open_url", url),
              "Command plugin:opener|open_url not allowed by ACL")
        << url;
  }
  // No address at all gets the same refusal as one out of scope, so leaving the address out does
  // not skip the check.
  EXPECT_EQ(refusal(table(), {"main", true}, "plugin:opener|open_url"),
            "Command plugin:opener|open_url not allowed by ACL");
}

TEST(Capability, ShellOperationsAreRecognisedByTheirPrefixOnly) {
  EXPECT_TRUE(is_shell_operation("plugin:dialog|open"));
  EXPECT_FALSE(is_shell_operation("app_get_info"));
  EXPECT_FALSE(is_shell_operation("Plugin:dialog|open"));
}

TEST(PatternMatches, StarMatchesAnyRunOfCharacters) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // "a*c" against "abcbc" needs the star to run past the first c, so a matcher that stops at the
  // earliest fit would fail. "a*b*c" rejects "aXcYb" because no c follows the b. "x*" rejects
  // empty text because the star can be empty but the x cannot.
  const Case cases[] = {
      {"main", "main", true},      {"main", "main2", false},     {"till-*", "till-", true},
      {"till-*", "till-12", true}, {"till-*", "till", false},    {"*", "", true},
      {"a*b*c", "aXbYc", true},    {"a*b*c", "aXcYb", false},    {"a*c", "abcbc", true},
      {"**", "x", true},           {"x*", "", false},            {"https://h/*", "https://h/a/b", true},
  };
  for (const Case& c : cases) EXPECT_EQ(pattern_matches(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

}  // namespace
}  // namespace kr::app::context
