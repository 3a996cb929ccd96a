// The LAN check: verdicts drawn from firewall reports, the probe script and
// the rule line as the system's firewall tools take them, and the two
// commands over a fake backend that reads reports and over one that reads
// the firewall itself, as this system's does (and changes no firewall).
#include "app/phone/lan_check.h"
#include "app/server/lan_config.h"
#include "tests/app/support/command_fixture.h"

namespace kr::test {
namespace {

// One row of the table below. `addresses` holds the PC's own addresses in order of relevance, and
// `expected` is the whole verdict as `shown` prints it.
struct Verdict {
  const char* what;
  const char* report;
  std::vector<std::string> addresses;
  const char* expected;  // verdict|network|category|rule, "-" for null
};

// Flattens a verdict to one line, so a single comparison covers all four fields and a failure
// prints them together. An empty optional becomes "-", as in "no-rule|B|Private|-", where no rule
// is named.
std::string shown(const phone::FirewallCheck& c) {
  auto v = [](const std::optional<std::string>& s) { return s ? *s : std::string("-"); };
  return c.verdict + "|" + v(c.network) + "|" + v(c.category) + "|" + v(c.rule);
}

TEST(LanCheck, VerdictsFromReports) {
  const std::vector<std::string> pc{"192.168.1.20", "10.0.0.5"};
  const std::vector<Verdict> cases{
      {"public network, profile on, no rule",
       R"({"networks":[{"name":"Boutique","category":"Public","addresses":["192.168.1.20"]}],"walls":[{"name":"Public","enabled":"True"}],"rules":[]})",
       pc, "public-network|Boutique|Public|-"},
      {"private network", R"({"networks":[{"name":"B","category":"Private","addresses":["192.168.1.20"]}]})", pc,
       "no-rule|B|Private|-"},
      {"a domain network consults the Domain profile",
       R"({"networks":[{"name":"D","category":"DomainAuthenticated","addresses":["192.168.1.20"]}],"walls":[{"name":"Domain","enabled":"False"},{"name":"Public","enabled":"True"}]})",
       pc, "open|D|DomainAuthenticated|-"},
      {"public profile off, whatever the rules",
       R"({"networks":[{"name":"B","category":"Public","addresses":["192.168.1.20"]}],"walls":[{"name":"Public","enabled":"False"}],"rules":[{"name":"X","action":"Block","profile":"Any"}]})",
       pc, "open|B|Public|-"},
      {"a blocking rule wins over an allowing one",
       R"({"networks":[{"name":"B","category":"Public","addresses":["192.168.1.20"]}],"rules":[{"name":"Ouvert","action":"Allow","profile":"Any"},{"name":"Fermé","action":"Block","profile":"Private, Public"}]})",
       pc, "blocked-by-rule|B|Public|Fermé"},
      {"an allowing rule for any profile",
       R"({"networks":[{"name":"B","category":"Private","addresses":["192.168.1.20"]}],"rules":[{"name":"Kavrelo - phone","action":"Allow","profile":"Any"}]})",
       pc, "open|B|Private|-"},
      {"no network carries an address: the first open one",
       R"({"networks":[{"name":"A","category":"Private","addresses":["1.2.3.4"]},{"name":"B","category":"Public"}],"walls":[{"name":"Public","enabled":"False"}]})",
       pc, "open|B|Public|-"},
      {"only the network of the most relevant address is judged",
       R"({"networks":[{"name":"Second","category":"Public","addresses":["10.0.0.5"]},{"name":"First","category":"Private","addresses":["192.168.1.20"]}],"walls":[{"name":"Public","enabled":"False"}]})",
       pc, "no-rule|First|Private|-"},
      {"no networks", R"({"networks":[]})", pc, "unknown|-|-|-"},
      {"no networks key", R"({"walls":[]})", pc, "unknown|-|-|-"},
  };
  // Each report goes through both steps, reading and then judging, so a row also fails if its
  // report is refused as unreadable. A report with no "walls" or no "rules" is accepted: the
  // "private network" row has neither and ends as "no-rule".
  for (const auto& c : cases)
    EXPECT_EQ(shown(phone::firewall_verdict(phone::read_firewall_seen(c.report), c.addresses)), c.expected) << c.what;

  // Five ways to be unreadable: "enabled" as a boolean where the text "True" or "False" is
  // expected, plain text, a repeated key, text after the closing brace, and a rule without action
  // or profile. An absent "networks" key is not among them; it reads well and gives "unknown"
  // above.
  for (const char* unreadable : {R"({"walls":[{"name":"Public","enabled":false}]})", "Accès refusé",
                                 R"({"rules":[],"rules":[]})", R"({"rules":[]} x)", R"({"rules":[{"name":"r"}]})"})
    EXPECT_THROW(phone::read_firewall_seen(unreadable), Error) << unreadable;
}

TEST(LanCheck, TheProbeScriptAndTheRuleLine) {
  // The apostrophe in the folder name is there for the quoting: inside a single-quoted PowerShell
  // string it must be doubled, or the string would end at "Kavrelo".
  const std::string script = phone::firewall_probe_script("C:\\Program Files\\Kavrelo's\\kavrelo.exe", 8081);
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The condition both finds the next newline and ends the loop when there is none left. Eight
  // newlines give eight lines here.
  for (std::size_t nl; (nl = script.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(script.substr(start, nl - start));
  // The text after the last newline is the ninth line. A script ending in a newline would add an
  // empty tenth and fail the count.
  lines.push_back(script.substr(start));
  // Fatal on purpose: the checks below index up to `lines[8]`.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "$ErrorActionPreference = 'SilentlyContinue'");
  EXPECT_EQ(lines[2], "$exe = 'C:\\Program Files\\Kavrelo''s\\kavrelo.exe'");
  EXPECT_EQ(lines[6],
            "$byPort = @(Get-NetFirewallPortFilter -Protocol TCP | Where-Object { $_.LocalPort -eq '8081' } | "
            "Get-NetFirewallRule)");
  EXPECT_EQ(lines[8],
            "ConvertTo-Json -Compress -Depth 5 -InputObject @{ networks = $networks; walls = $walls; rules = $rules }");
  // The old rule is deleted before the new one is added, so repeated runs leave one rule of that
  // name. In cmd a single `&` runs the second command whatever the first returned, so having no
  // rule to delete does not stop the add.
  EXPECT_EQ(phone::firewall_rule_command("C:\\K\\kavrelo.exe"),
            "/c netsh advfirewall firewall delete rule name=\"Kavrelo - phone\" & netsh advfirewall firewall add rule "
            "name=\"Kavrelo - phone\" dir=in action=allow program=\"C:\\K\\kavrelo.exe\" enable=yes profile=any");
  // The same command line, now inside a single-quoted PowerShell argument: the apostrophe of K's
  // is doubled while the double quotes stay as they are. `-Verb RunAs` asks Windows for elevation,
  // and `-Wait` holds the script until cmd has ended.
  EXPECT_EQ(phone::firewall_allow_script("C:\\K's\\k.exe"),
            "Start-Process -FilePath cmd.exe -ArgumentList '/c netsh advfirewall firewall delete rule name=\"Kavrelo - "
            "phone\" & netsh advfirewall firewall add rule name=\"Kavrelo - phone\" dir=in action=allow "
            "program=\"C:\\K''s\\k.exe\" enable=yes profile=any' -Verb RunAs -Wait -WindowStyle Hidden");
}

struct FakeFirewall : firewall::FirewallBackend {
  std::optional<firewall::ScriptRun> probe;
  // Starts as a failure, so a change counts as declined until the test sets 0.
  int elevated_exit = 1;
  std::vector<std::string> elevated;
  std::optional<firewall::ScriptRun> run_probe(std::string_view) override { return probe; }
  // The script is recorded before the exit code is answered, so a declined attempt is kept in
  // `elevated` too.
  std::optional<firewall::ScriptRun> run_elevated(std::string_view script) override {
    elevated.emplace_back(script);
    return firewall::ScriptRun{"", "", elevated_exit};
  }
};

// A backend like this system's: the firewall's own tools read, every change declined.
struct ReadsItself : FakeFirewall {
  firewall::PortReading reading;
  // `FakeFirewall` leaves this method alone, so with it the check has to go through `run_probe`
  // instead.
  std::optional<firewall::PortReading> read_port(std::uint16_t) override { return reading; }
};

TEST_F(CommandTest, LanCheckAndFirewallAllow) {
  const std::string manager = login("6829"), cashier = login("9473");
  // Taken from the configuration rather than written as a number, so the expected commands follow
  // the port the server really uses.
  const std::string port = std::to_string(app::server::lan_server_config().port);
  // The test keeps its own pointer: changing `reading` between calls changes what the next command
  // sees, without registering the backend again.
  auto own = std::make_shared<ReadsItself>();
  app_.manage<firewall::FirewallBackend>(own);
  // Unreadable: "unknown"; a known tool still gives the command to type.
  EXPECT_EQ(call("phone_lan_check", {{"authToken", cashier}}).body,
            R"({"verdict":"unknown","network":null,"category":null,"rule":null,"command":null})");
  own->reading.tool = "ufw";
  EXPECT_EQ(call("phone_lan_check", {{"authToken", cashier}}).json()["command"], "sudo ufw allow " + port + "/tcp");
  // The third field is empty, and the reply then shows the tool's name, "nftables", as the
  // category. With "home" in that place, further down, the reply shows "home".
  own->reading = {"blocked-by-rule", "nftables", "", "tcp dport " + port + " drop"};
  const auto blocked = call("phone_lan_check", {{"authToken", cashier}}).json();
  EXPECT_EQ(blocked["verdict"], "blocked-by-rule");
  EXPECT_EQ(blocked["category"], "nftables");
  EXPECT_EQ(blocked["rule"], "tcp dport " + port + " drop");
  EXPECT_EQ(blocked["command"], "sudo nft add rule inet filter input tcp dport " + port + " accept");
  own->reading = {"open", "firewalld", "home", std::nullopt};
  const auto open = call("phone_lan_check", {{"authToken", cashier}}).json();
  EXPECT_EQ(open["category"], "home");
  // An open port needs nothing typed, so the command is null even though the tool is known.
  EXPECT_TRUE(open["command"].is_null());
  // The change is never made here: declined, whatever the reading.
  EXPECT_EQ(call("phone_firewall_allow", {{"authToken", cashier}}).body, "phone:not-manager");
  // The manager passes the role check that stopped the cashier, and only then does the backend's
  // exit code of 1 turn into "declined".
  EXPECT_EQ(call("phone_firewall_allow", {{"authToken", manager}}).body, "phone:firewall-declined");
  EXPECT_EQ(call("phone_lan_check", {{"authToken", "x"}}).body, "Session expirée ou invalide");
  EXPECT_EQ(firewall::system_firewall_backend().run_elevated("anything")->exit_code, 1);

  auto fake = std::make_shared<FakeFirewall>();
  // Takes the place of `own` for every call from here on.
  app_.manage<firewall::FirewallBackend>(fake);
  // The blanks around the JSON are deliberate: white space is accepted around a report, unlike
  // other text. The network lists no addresses, and with no open one to choose the verdict is
  // still "no-rule".
  fake->probe = firewall::ScriptRun{R"( {"networks":[{"name":"B","category":"Private"}],"rules":[]} )", "", 0};
  EXPECT_EQ(call("phone_lan_check", {{"authToken", cashier}}).json()["verdict"], "no-rule");
  EXPECT_EQ(call("phone_firewall_allow", {{"authToken", manager}}).body, "phone:firewall-declined");
  fake->elevated_exit = 0;
  // After a successful change the reply is a new check, not an assumed "open". The probe still
  // gives the same report, so the verdict stays "no-rule".
  EXPECT_EQ(call("phone_firewall_allow", {{"authToken", manager}}).json()["verdict"], "no-rule");
  // One declined and one accepted attempt. The earlier calls went to `own` and are not counted
  // here.
  ASSERT_EQ(fake->elevated.size(), 2u);
  EXPECT_TRUE(fake->elevated[1].starts_with("Start-Process -FilePath cmd.exe -ArgumentList '/c netsh"));

  // The same boolean that `read_firewall_seen` throws on above. The command must turn that error
  // into an "unknown" verdict and a line on stderr, not into a failed call.
  fake->probe = firewall::ScriptRun{R"({"walls":[{"name":"Public","enabled":false}]})", "", 0};
  testing::internal::CaptureStderr();
  EXPECT_EQ(call("phone_lan_check", {{"authToken", cashier}}).json()["verdict"], "unknown");
  const std::string err = testing::internal::GetCapturedStderr();
  // Searching backwards from position 0 can only match at the very start, so 0 means the output
  // begins with this text.
  EXPECT_EQ(err.rfind("[phone-link] firewall answer not understood: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

}  // namespace
}  // namespace kr::test
