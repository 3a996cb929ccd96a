// This PC's firewall read with its own tools: each tool's printed rules
// turned into a verdict for one port, the order in which the tools are
// asked, and a read on this machine that changes nothing.
#include <gtest/gtest.h>

#include <map>

#include "app/firewall/port_reading.h"

namespace kr::test {
namespace {

using firewall::PortReading;

// Checks how the printed output of ufw, firewalld, nftables and iptables becomes a verdict for one
// TCP port. The first test feeds sample text straight to each tool's reader. The next one runs the
// whole choice of tool against a scripted runner that answers by command line and records what was
// asked. The remaining tests cover the command a manager is given to open a port and a read with
// the tools of the machine itself.
struct Case {
  const char* what;
  std::optional<PortReading> (*reader)(std::string_view, std::uint16_t);
  std::string output;
  const char* verdict;  // nullptr: the output is not read at all
  // Left null, the case expects a reading that names no rule. When it is set, the rule must be
  // quoted as the tool printed it, without the tab in front.
  const char* rule = nullptr;
};

// The default here denies incoming traffic, so a case that adds no line for the port must end in
// no-rule. The table header stays in the text to show that the reader passes over it.
const std::string kUfwHead =
    "Status: active\nLogging: on (low)\nDefault: deny (incoming), allow (outgoing), disabled (routed)\n"
    "New profiles: skip\n\nTo                         Action      From\n--                         ------      ----\n";

// In the ufw cases 8080 lies inside 8000:9000, a line without a protocol covers tcp, and one for
// 8080/udp does not. The first matching line decides, so a deny above an allow blocks. For
// firewalld, 8000-8100/tcp covers 8080, and a rich rule that rejects the port beats the zone's own
// port list. When nothing names the port, the public zone gives public-network where the internal
// zone gives no-rule.
TEST(PortReading, VerdictsFromEachToolsOutput) {
  // In an nftables chain the first match decides: the drop for 8000-8100 stands above the accept
  // for 8080, so the port is blocked and the drop is the rule quoted. Input chains are combined,
  // so an accepting chain does not make up for another one whose policy is drop, and the policy of
  // an output chain does not count. An empty ruleset filters nothing and reads as open, which must
  // stay distinct from an error message, which gives no reading.
  const Case cases[] = {
      {"ufw: the port allowed", &firewall::read_ufw_status, kUfwHead + "22/tcp                     ALLOW IN    Anywhere\n"
                                                                       "8080/tcp                   ALLOW IN    Anywhere\n",
       "open"},
      {"ufw: a range and no protocol", &firewall::read_ufw_status, kUfwHead + "8000:9000                  ALLOW IN    192.168.1.0/24\n", "open"},
      {"ufw: a deny first wins", &firewall::read_ufw_status,
       kUfwHead + "8080/tcp                   DENY IN     Anywhere\n8080/tcp (v6)              ALLOW IN    Anywhere (v6)\n",
       "blocked-by-rule", "8080/tcp                   DENY IN     Anywhere"},
      {"ufw: only udp and other ports", &firewall::read_ufw_status,
       kUfwHead + "8080/udp                   ALLOW IN    Anywhere\n22/tcp                     ALLOW IN    Anywhere\n", "no-rule"},
      {"ufw: incoming allowed by default", &firewall::read_ufw_status,
       "Status: active\nDefault: allow (incoming), allow (outgoing), disabled (routed)\n", "open"},
      {"ufw: inactive", &firewall::read_ufw_status, "Status: inactive\n", "open"},
      {"ufw: garbage", &firewall::read_ufw_status, "ERROR: You need to be root to run this script", nullptr},
      {"firewalld: the port in the zone", &firewall::read_firewalld_zone,
       "home (active)\n  target: default\n  interfaces: eth0\n  services: ssh\n  ports: 8000-8100/tcp\n  rich rules: \n", "open"},
      {"firewalld: public zone, nothing for the port", &firewall::read_firewalld_zone,
       "public (active)\n  target: default\n  interfaces: eth0\n  services: dhcpv6-client ssh\n  ports: 8080/udp\n  rich rules: \n",
       "public-network"},
      {"firewalld: internal zone, nothing for the port", &firewall::read_firewalld_zone,
       "internal (active)\n  target: default\n  ports: \n  rich rules: \n", "no-rule"},
      {"firewalld: a rich rule rejects it", &firewall::read_firewalld_zone,
       "home (active)\n  target: default\n  ports: 8080/tcp\n  rich rules: \n\trule family=\"ipv4\" port port=\"8080\" protocol=\"tcp\" reject\n",
       "blocked-by-rule", "rule family=\"ipv4\" port port=\"8080\" protocol=\"tcp\" reject"},
      {"firewalld: trusted", &firewall::read_firewalld_zone, "trusted (active)\n  target: ACCEPT\n  ports: \n", "open"},
      {"firewalld: garbage", &firewall::read_firewalld_zone, "Authorization failed.", nullptr},
      {"nftables: a set holds the port", &firewall::read_nft_ruleset,
       "table inet filter {\n\tchain input {\n\t\ttype filter hook input priority filter; policy drop;\n"
       "\t\tct state established,related accept\n\t\ttcp dport { 22, 443, 8080 } accept\n\t}\n}\n",
       "open"},
      {"nftables: dropped before any accept", &firewall::read_nft_ruleset,
       "table inet filter {\n\tchain input {\n\t\ttype filter hook input priority filter; policy accept;\n"
       "\t\ttcp dport 8000-8100 counter packets 0 bytes 0 drop\n\t\ttcp dport 8080 accept\n\t}\n}\n",
       "blocked-by-rule", "tcp dport 8000-8100 counter packets 0 bytes 0 drop"},
      {"nftables: policy drop, nothing for the port", &firewall::read_nft_ruleset,
       "table inet filter {\n\tchain input {\n\t\ttype filter hook input priority 0; policy drop;\n\t\ttcp dport 22 accept\n\t}\n"
       "\tchain output {\n\t\ttype filter hook output priority 0; policy accept;\n\t}\n}\n",
       "no-rule"},
      {"nftables: every input chain must pass", &firewall::read_nft_ruleset,
       "table ip a {\n\tchain input {\n\t\ttype filter hook input priority 0; policy accept;\n\t}\n}\n"
       "table ip b {\n\tchain input {\n\t\ttype filter hook input priority 10; policy drop;\n\t}\n}\n",
       "no-rule"},
      {"nftables: empty ruleset", &firewall::read_nft_ruleset, "", "open"},
      {"nftables: garbage", &firewall::read_nft_ruleset, "Error: Operation not permitted", nullptr},
      {"iptables: multiport accept", &firewall::read_iptables_rules,
       "-P INPUT DROP\n-A INPUT -i lo -j ACCEPT\n-A INPUT -m conntrack --ctstate RELATED,ESTABLISHED -j ACCEPT\n"
       "-A INPUT -p tcp -m multiport --dports 80,443,8080 -j ACCEPT\n",
       "open"},
      {"iptables: rejected", &firewall::read_iptables_rules,
       "-P INPUT ACCEPT\n-A INPUT -p tcp -m tcp --dport 8080 -j REJECT --reject-with icmp-port-unreachable\n", "blocked-by-rule",
       "-A INPUT -p tcp -m tcp --dport 8080 -j REJECT --reject-with icmp-port-unreachable"},
      {"iptables: policy drop", &firewall::read_iptables_rules, "-P INPUT DROP\n-A INPUT -p tcp --dport 22 -j ACCEPT\n", "no-rule"},
      {"iptables: policy accept", &firewall::read_iptables_rules, "-P INPUT ACCEPT\n", "open"},
      {"iptables: garbage", &firewall::read_iptables_rules, "iptables v1.8.9 (nf_tables): Could not fetch rule set", nullptr},
  };
  for (const auto& c : cases) {
    // The cases are all written for port 8080, so one added for another port would need a field of
    // its own.
    const auto r = c.reader(c.output, 8080);
    // Text that is not the tool's listing must give no reading at all, neither open nor blocked,
    // so that the caller can turn to another tool.
    if (!c.verdict) {
      EXPECT_FALSE(r.has_value()) << c.what;
      continue;
    }
    // Stops the test here, because the lines below dereference the reading.
    ASSERT_TRUE(r.has_value()) << c.what;
    EXPECT_EQ(r->verdict, c.verdict) << c.what;
    // A missing rule on either side counts as an empty string, so a reader that quotes a rule
    // where none is expected fails too.
    EXPECT_EQ(r->rule.value_or(""), c.rule ? c.rule : "") << c.what;
  }
  // The zone name comes without the "(active)" mark, and is given even when the listing has no
  // ports line.
  EXPECT_EQ(firewall::read_firewalld_zone("public (active)\n  target: default\n", 8080)->zone, "public");
}

// A machine with some tools: their answers by command line, or none (a tool
// that could not be started or did not end in time).
struct Tools : firewall::ToolRunner {
  // Keyed by the full command line, its words joined with single spaces. An entry without a value
  // is a tool that is installed but gives no answer.
  std::map<std::string, std::optional<firewall::ToolRun>> answers;
  std::vector<std::string> asked;
  // A program counts as installed when some answer's command line starts with its name. The added
  // space keeps a name from matching a longer one that begins the same way.
  bool installed(std::string_view program) override {
    for (const auto& [line, _] : answers)
      if (line.starts_with(std::string(program) + " ")) return true;
    return false;
  }
  std::optional<firewall::ToolRun> run(const std::vector<std::string>& argv) override {
    std::string line;
    for (const auto& a : argv) line += (line.empty() ? "" : " ") + a;
    // Recorded before the lookup, so a command that no case foresees is also seen by the check on
    // listings.
    asked.push_back(line);
    const auto it = answers.find(line);
    return it == answers.end() ? std::nullopt : it->second;
  }
};

// An active ufw settles the matter even when nftables has rules as well. An inactive or unreadable
// ufw, or a firewalld that is not running, passes the question on. If no later tool answers, an
// inactive ufw still gives open under its own name. A tool that is present but hangs or prints
// garbage leaves unknown with its name, while a machine without tools leaves unknown with an empty
// one.
TEST(PortReading, TheFirstToolThatFiltersDecides) {
  // On its own this ruleset gives no-rule, so where ufw also gives no-rule, only the tool's name
  // tells which of the two decided.
  const firewall::ToolRun nft_drop{0, "table inet filter {\n\tchain input {\n\t\ttype filter hook input priority 0; policy drop;\n\t}\n}\n"};
  struct Run {
    const char* what;
    std::map<std::string, std::optional<firewall::ToolRun>> answers;
    const char* verdict;
    const char* tool;
  } runs[] = {
      {"no tool at all", {}, "unknown", ""},
      {"ufw active decides before nftables", {{"ufw status verbose", firewall::ToolRun{0, kUfwHead}}, {"nft list ruleset", nft_drop}}, "no-rule", "ufw"},
      {"ufw inactive gives way to nftables", {{"ufw status verbose", firewall::ToolRun{0, "Status: inactive\n"}}, {"nft list ruleset", nft_drop}}, "no-rule", "nftables"},
      {"ufw inactive alone: nothing filters", {{"ufw status verbose", firewall::ToolRun{0, "Status: inactive\n"}}}, "open", "ufw"},
      {"ufw not readable (not root): the next tool", {{"ufw status verbose", firewall::ToolRun{1, "ERROR: You need to be root"}}, {"nft list ruleset", nft_drop}}, "no-rule", "nftables"},
      {"firewalld not running gives way", {{"firewall-cmd --state", firewall::ToolRun{252, "not running\n"}}, {"iptables -S INPUT", firewall::ToolRun{0, "-P INPUT ACCEPT\n"}}}, "open", "iptables"},
      {"firewalld running, its zone", {{"firewall-cmd --state", firewall::ToolRun{0, "running\n"}}, {"firewall-cmd --list-all", firewall::ToolRun{0, "public (active)\n  target: default\n  ports: \n"}}}, "public-network", "firewalld"},
      {"a tool that hangs (no answer in time)", {{"firewall-cmd --state", firewall::ToolRun{0, "running\n"}}, {"firewall-cmd --list-all", std::nullopt}}, "unknown", "firewalld"},
      {"a tool that prints garbage", {{"iptables -S INPUT", firewall::ToolRun{0, "Segmentation fault"}}}, "unknown", "iptables"},
  };
  for (const auto& r : runs) {
    // A new runner for each case keeps the recorded commands of one from being checked under
    // another.
    Tools tools;
    tools.answers = r.answers;
    const auto reading = firewall::read_port_with(tools, 8080);
    EXPECT_EQ(reading.verdict, r.verdict) << r.what;
    EXPECT_EQ(reading.tool, r.tool) << r.what;
    // Only listings: no command that could change a rule is ever run.
    for (const auto& line : tools.asked)
      EXPECT_TRUE(line == "ufw status verbose" || line == "firewall-cmd --state" || line == "firewall-cmd --list-all" ||
                  line == "nft list ruleset" || line == "iptables -S INPUT")
          << line;
  }
}

TEST(PortReading, CommandsAManagerTypes) {
  EXPECT_EQ(firewall::allow_command("ufw", 8080), "sudo ufw allow 8080/tcp");
  // A permanent firewalld change does not touch the running rules, so the command needs the reload
  // after it.
  EXPECT_EQ(firewall::allow_command("firewalld", 54329),
            "sudo firewall-cmd --permanent --add-port=54329/tcp && sudo firewall-cmd --reload");
  EXPECT_EQ(firewall::allow_command("nftables", 8080), "sudo nft add rule inet filter input tcp dport 8080 accept");
  EXPECT_EQ(firewall::allow_command("iptables", 8080), "sudo iptables -I INPUT -p tcp --dport 8080 -j ACCEPT");
  // The empty name is what a read gives when no tool is found, and there is then no command to
  // offer.
  EXPECT_EQ(firewall::allow_command("", 8080), "");
}

// Whatever this machine has installed, the read ends with a verdict and
// changes nothing (it only lists rules).
TEST(PortReading, ThisMachinesFirewallIsOnlyRead) {
  // Starts the real tools, so the result depends on the machine. Only what holds everywhere can be
  // checked: the verdict is one of the five known words.
  const auto r = firewall::read_port_with(firewall::system_tool_runner(), 8080);
  const std::string verdicts[] = {"open", "no-rule", "blocked-by-rule", "public-network", "unknown"};
  EXPECT_NE(std::find(std::begin(verdicts), std::end(verdicts), r.verdict), std::end(verdicts)) << r.verdict;
  // Without a tool there is nothing to judge by. The reverse does not hold, since a tool that
  // hangs gives unknown under its own name.
  if (r.tool.empty()) EXPECT_EQ(r.verdict, "unknown");
}

}  // namespace
}  // namespace kr::test
