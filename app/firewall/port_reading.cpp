/*
 * Works out whether an inbound TCP port is let through, by running the host's firewall tools and
 * parsing what they print. read_port_with asks ufw, firewalld, nftables and iptables in that order
 * through a ToolRunner and gives each output to its parser. A parser takes only text and a port
 * and touches no system state; it returns a verdict, or none when it does not recognise the text,
 * which becomes "unknown". Parsers work on views into the caller's text, so a rule is copied into
 * the result before it is returned.
 */
#include "app/firewall/port_reading.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <unistd.h>

#include "app/process/run_program.h"

namespace kr::firewall {
namespace {

// Carriage returns go too, so output with CRLF line ends compares like any other. Newlines stay.
// The result is a view into the input.
std::string_view trimmed(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t' || v.front() == '\r')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.remove_suffix(1);
  return v;
}

// A final newline adds no empty entry: "a\nb\n" gives "a" and "b". Blank lines in the middle are
// kept, so the parsers have to skip them. The views live only as long as the text.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    out.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// A run of blanks counts as one separator, which is what makes the padded columns of ufw readable
// by position.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// The whole view has to be a number. "80x", an empty piece or a service name such as "ssh" gives
// none, and so matches no port.
std::optional<long> number(std::string_view v) {
  long n = 0;
  const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || p != v.data() + v.size()) return std::nullopt;
  return n;
}

// Whether a list of ports and ranges ("80,443", "8000:9000", "{ 80, 8000-8100 }") holds `port`.
bool port_in(std::string_view list, std::uint16_t port) {
  // Braces and blanks are dropped first, so "{ 80, 8000-8100 }" becomes "80,8000-8100". For port
  // 8050 the first piece fails and the second holds it, since 8000 <= 8050 <= 8100. The views
  // below point into this string, which must outlive the loop.
  std::string cleaned;
  for (char c : list)
    if (c != '{' && c != '}' && c != ' ' && c != '\t') cleaned += c;
  std::string_view rest = cleaned;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const std::string_view piece = rest.substr(0, comma);
    // ufw and iptables write ranges with a colon, firewalld and nftables with a dash.
    const auto dash = piece.find_first_of(":-");
    if (dash == std::string_view::npos) {
      if (number(piece) == port) return true;
    } else {
      const auto lo = number(piece.substr(0, dash)), hi = number(piece.substr(dash + 1));
      if (lo && hi && *lo <= port && port <= *hi) return true;
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

PortReading reading(std::string tool, std::string verdict, std::optional<std::string> rule = std::nullopt) {
  PortReading r;
  r.tool = std::move(tool);
  r.verdict = std::move(verdict);
  r.rule = std::move(rule);
  return r;
}

// The worse of two chains' verdicts: a packet must pass every input chain.
int weight(const std::string& v) { return v == "blocked-by-rule" ? 3 : v == "no-rule" ? 2 : v == "open" ? 1 : 0; }

}  // namespace

// ufw: the first rule that matches the port decides, else the default
// incoming policy. A rule "To" is the port alone ("8080"), with its protocol
// ("8080/tcp"), a range ("8000:9000/tcp") or "Anywhere"; named application
// profiles cannot be resolved here and are passed over.
std::optional<PortReading> read_ufw_status(std::string_view text, std::uint16_t port) {
  const auto lines = lines_of(text);
  // Three states: no status line seen, inactive, active. The first means that this is not ufw's
  // output.
  std::optional<bool> active;
  std::optional<std::string> incoming;
  bool in_table = false;
  std::optional<PortReading> decided;
  for (auto raw : lines) {
    const auto line = trimmed(raw);
    if (line.starts_with("Status:")) active = trimmed(line.substr(7)) == "active";
    else if (line.starts_with("Default:")) {
      const auto d = line.substr(8);
      // From "Default: deny (incoming), allow (outgoing)" the text before the marker trims to
      // "deny". Taking the last word there also works when another policy is listed first.
      const auto at = d.find("(incoming)");
      if (at != std::string_view::npos) {
        const auto before = trimmed(d.substr(0, at));
        const auto space = before.find_last_of(" ,");
        incoming = std::string(space == std::string_view::npos ? before : before.substr(space + 1));
      }
    } else if (line.starts_with("--")) {
      // The row of dashes lies under the column headings, so the headings are not parsed as a
      // rule.
      in_table = true;
    } else if (in_table && !line.empty() && !decided) {
      const auto w = words_of(line);
      if (w.size() < 2) continue;
      std::string_view to = w[0];
      std::size_t a = 1;
      // The IPv6 mark is a word of its own and would otherwise be taken for the action.
      if (a < w.size() && w[a] == "(v6)") ++a;  // "22/tcp (v6)"
      if (a >= w.size()) continue;
      const std::string_view action = w[a];
      // In "8080/tcp ALLOW IN Anywhere" the word after the action gives the direction. Output
      // without a direction is read as inbound.
      const bool inbound = a + 1 >= w.size() || w[a + 1] != "OUT";
      if (!inbound) continue;
      bool matches = to == "Anywhere";
      if (!matches) {
        const auto slash = to.find('/');
        // A rule without a protocol covers TCP as well, so it is treated as "tcp"; "8080/udp" does
        // not match.
        const auto proto = slash == std::string_view::npos ? std::string_view("tcp") : to.substr(slash + 1);
        matches = proto == "tcp" && port_in(to.substr(0, slash), port);
      }
      if (!matches) continue;
      // LIMIT lets connections in up to a rate, so the port counts as open. An action not named
      // here decides nothing, and later rules are still looked at.
      if (action == "ALLOW" || action == "LIMIT") decided = reading("ufw", "open");
      else if (action == "DENY" || action == "REJECT") decided = reading("ufw", "blocked-by-rule", std::string(line));
    }
  }
  if (!active) return std::nullopt;
  // An inactive ufw filters nothing, so this comes before the rules and the default policy are
  // consulted.
  if (!*active) return reading("ufw", "open");
  if (decided) return decided;
  if (!incoming) return std::nullopt;
  // A "deny" or "reject" default gives "no-rule": nothing names the port, so a rule that allows it
  // is what is missing.
  return reading("ufw", *incoming == "allow" ? "open" : "no-rule");
}

// firewalld: the zone's target, its rich rules naming the port, its ports;
// a zone meant for untrusted networks that lets nothing in reads as a public
// network. Services are passed over (their ports live in their definitions).
std::optional<PortReading> read_firewalld_zone(std::string_view text, std::uint16_t port) {
  const auto lines = lines_of(text);
  if (lines.empty()) return std::nullopt;
  const auto head = words_of(lines[0]);
  if (head.empty() || text.find("target:") == std::string_view::npos) return std::nullopt;
  PortReading r = reading("firewalld", "no-rule");
  // The zone's name is the first word of the first line, so "public (active)" gives "public".
  r.zone = std::string(head[0]);
  std::string target;
  bool rich = false;
  std::optional<std::string> allowed, blocked;
  for (auto raw : lines) {
    const auto line = trimmed(raw);
    if (line.starts_with("target:")) target = std::string(trimmed(line.substr(7)));
    else if (line.starts_with("ports:")) {
      // The test is on the start of the line, so "forward-ports:" and "source-ports:" do not get
      // here. An entry such as "9000-9100/tcp" is split at the slash before its range is tested.
      for (auto w : words_of(line.substr(6))) {
        const auto slash = w.find('/');
        if (slash != std::string_view::npos && w.substr(slash + 1) == "tcp" && port_in(w.substr(0, slash), port))
          allowed = std::string(w);
      }
    } else if (line.starts_with("rich rules:")) {
      rich = true;
    } else if (rich && line.starts_with("rule ")) {
      const auto at = line.find("port port=\"");
      if (at == std::string_view::npos) continue;
      // Eleven is the length of the text searched for, up to and including its opening quote. From
      // port port="8080" this leaves 8080, ending at the next quote.
      const auto from = at + 11, to = line.find('"', from);
      if (to == std::string_view::npos || !port_in(line.substr(from, to - from), port)) continue;
      if (line.find("protocol=\"udp\"") != std::string_view::npos) continue;
      // A reject can carry a type after it and a drop can be followed by more words, so the end of
      // the line alone is not enough.
      const bool refuses = line.ends_with(" reject") || line.ends_with(" drop") ||
                           line.find(" reject ") != std::string_view::npos || line.find(" drop") != std::string_view::npos;
      if (refuses && !blocked) blocked = std::string(line);
      else if (line.ends_with(" accept")) allowed = std::string(line);
    }
  }
  if (target.empty()) return std::nullopt;
  // A refusing rich rule wins over an allowed port and over an ACCEPT target, whatever their order
  // in the text, as firewalld applies deny rules before allow rules.
  if (blocked) {
    r.verdict = "blocked-by-rule";
    r.rule = blocked;
  } else if (target == "ACCEPT" || allowed) {
    r.verdict = "open";
  } else {
    static constexpr std::string_view kUntrusted[] = {"public", "external", "dmz", "block", "drop"};
    // Reached only when nothing lets the port in. A "public" zone then reads as "public-network",
    // a "home" zone as "no-rule".
    const bool untrusted = std::find(std::begin(kUntrusted), std::end(kUntrusted), r.zone) != std::end(kUntrusted);
    r.verdict = untrusted ? "public-network" : "no-rule";
  }
  return r;
}

// nftables: every chain hooked on input must let the packet pass; in each,
// the first rule about TCP to the port decides, an unconditional accept lets
// everything in, and otherwise the chain's policy applies.
std::optional<PortReading> read_nft_ruleset(std::string_view text, std::uint16_t port) {
  const auto lines = lines_of(text);
  bool any_table = false;
  // These describe the chain being read: inside one, hooked on input, already decided. A new chain
  // line resets them, so no verdict leaks from one chain into the next.
  bool in_chain = false, input = false, done = false;
  std::string chain_verdict;
  std::optional<std::string> chain_rule;
  std::string policy;
  PortReading worst = reading("nftables", "open");
  // Folds a finished chain into the overall verdict. It replaces the result only when strictly
  // worse, so of two equal chains the first keeps its rule. An "open" chain followed by one with
  // policy drop and no matching rule ends as "no-rule".
  auto close_chain = [&] {
    if (!input) return;
    std::string v = done ? chain_verdict : (policy == "drop" ? "no-rule" : "open");
    if (weight(v) > weight(worst.verdict)) worst = reading("nftables", v, v == "blocked-by-rule" ? chain_rule : std::nullopt);
  };
  for (auto raw : lines) {
    const auto line = trimmed(raw);
    if (line.starts_with("table ")) any_table = true;
    if (line.starts_with("chain ")) {
      in_chain = true;
      input = false;
      done = false;
      policy.clear();
      continue;
    }
    if (!in_chain) continue;
    // The table's own closing brace arrives when in_chain is already false, so it is skipped above
    // and closes nothing twice.
    if (line == "}") {
      close_chain();
      in_chain = false;
      input = false;
      continue;
    }
    if (line.starts_with("type filter hook input")) {
      input = true;
      // From "type filter hook input priority filter; policy drop;" this takes "drop;" and then
      // removes the semicolon. A chain without a stated policy accepts, as nftables does by
      // default.
      const auto at = line.find("policy ");
      policy = at == std::string_view::npos ? "accept" : std::string(trimmed(line.substr(at + 7)));
      if (!policy.empty() && policy.back() == ';') policy.pop_back();
      continue;
    }
    if (!input || done || line.empty()) continue;
    const auto w = words_of(line);
    if (w.empty()) continue;
    const std::string_view last = w.back();
    // A reject may end in its own details, as in "reject with tcp reset", so the last word does
    // not always show the verdict.
    const bool accept = last == "accept", refuse = last == "drop" || last == "reject" ||
                                                  line.find(" reject with ") != std::string_view::npos;
    if (!accept && !refuse) continue;
    const auto at = line.find("tcp dport ");
    if (at != std::string_view::npos) {
      auto rest = line.substr(at + 10);
      if (rest.empty()) continue;
      const auto close = rest.find('}');
      // A set contains spaces and has to be cut after its brace: "{ 80, 443 } accept" gives "{ 80,
      // 443 }". A single port ends at the first space.
      const auto end = rest.front() == '{' ? (close == std::string_view::npos ? rest.size() : close + 1) : rest.find(' ');
      if (!port_in(rest.substr(0, end), port)) continue;
      done = true;
      chain_verdict = accept ? "open" : "blocked-by-rule";
      chain_rule = std::string(line);
    } else if (w.size() == 1) {
      // Only a verdict standing alone is unconditional. "ct state established accept" has more
      // words and is passed over, since it says nothing about new connections. A bare drop gives
      // "no-rule", like a drop policy, because it does not name the port.
      done = true;
      chain_verdict = accept ? "open" : "no-rule";
    }
  }
  // Text without a table is not a ruleset, so it gives none. Empty text is a valid empty ruleset
  // and reads as open; read_port_with treats that case as idle.
  if (!any_table && trimmed(text).size() > 0) return std::nullopt;
  return worst;
}

// iptables -S INPUT: the first rule about TCP to the port decides (rules
// that jump to other chains are passed over), an unconditional ACCEPT lets
// everything in, else the chain's policy.
std::optional<PortReading> read_iptables_rules(std::string_view text, std::uint16_t port) {
  std::optional<std::string> policy;
  for (auto raw : lines_of(text)) {
    const auto line = trimmed(raw);
    if (line.empty()) continue;
    const auto w = words_of(line);
    if (w.size() >= 3 && w[0] == "-P" && w[1] == "INPUT") {
      policy = std::string(w[2]);
      continue;
    }
    if (w.size() < 2 || w[0] != "-A" || w[1] != "INPUT") {
      // Lines about other chains are skipped. Another kind of line means this is not the expected
      // listing, and guessing from it could give a wrong verdict.
      if (w[0] == "-N" || w[0] == "-A") continue;
      return std::nullopt;
    }
    std::string_view target, proto, dports;
    // Notes a condition this parser does not interpret. For "-A INPUT -i lo -j ACCEPT" it is set
    // by "-i", so a loopback rule is not mistaken for one that accepts everything.
    bool other = false;
    for (std::size_t i = 2; i < w.size(); ++i) {
      if (w[i] == "-j" && i + 1 < w.size()) target = w[++i];
      else if (w[i] == "-p" && i + 1 < w.size()) proto = w[++i];
      else if ((w[i] == "--dport" || w[i] == "--dports") && i + 1 < w.size()) dports = w[++i];
      else if (w[i] == "-m" && i + 1 < w.size()) ++i;  // the match module's name
      else other = true;
    }
    const bool accept = target == "ACCEPT", refuse = target == "DROP" || target == "REJECT";
    if (!accept && !refuse) continue;
    if (!dports.empty()) {
      // The value may be a list or a range, as in "80,8000:9000", so it goes through port_in.
      if (proto != "tcp" || !port_in(dports, port)) continue;
      return reading("iptables", accept ? "open" : "blocked-by-rule", refuse ? std::optional<std::string>(line) : std::nullopt);
    }
    // A rule with a protocol but no port, such as "-p icmp -j ACCEPT", is conditional too and
    // leaves the decision to later rules.
    if (!other && proto.empty()) return reading("iptables", accept ? "open" : "no-rule");
  }
  if (!policy) return std::nullopt;
  // The policy counts only after the loop, because rules take precedence over it although "-P" is
  // printed first.
  return reading("iptables", *policy == "ACCEPT" ? "open" : "no-rule");
}

// Only builds the text of a command and runs nothing. The tool names must match those given to
// reading() above; another name gives an empty string. firewalld needs the reload because
// "--permanent" changes just the stored configuration, and "-I" puts the iptables rule ahead of
// existing drops.
std::string allow_command(std::string_view tool, std::uint16_t port) {
  const std::string p = std::to_string(port);
  if (tool == "ufw") return "sudo ufw allow " + p + "/tcp";
  if (tool == "firewalld") return "sudo firewall-cmd --permanent --add-port=" + p + "/tcp && sudo firewall-cmd --reload";
  if (tool == "nftables") return "sudo nft add rule inet filter input tcp dport " + p + " accept";
  if (tool == "iptables") return "sudo iptables -I INPUT -p tcp --dport " + p + " -j ACCEPT";
  return {};
}

namespace {

class SystemRunner final : public ToolRunner {
 public:
  bool installed(std::string_view program) override { return locate(program).has_value(); }
  std::optional<ToolRun> run(const std::vector<std::string>& argv) override {
    if (argv.empty()) return std::nullopt;
    const auto path = locate(argv[0]);
    if (!path) return std::nullopt;
    std::vector<std::string> full = argv;
    // The full path replaces the bare name, so a tool found in an sbin directory starts even when
    // PATH does not list it.
    full[0] = path->string();
    // A tool that hangs (a firewall daemon that does not answer) is stopped.
    const auto r = process::run_program(full, {}, std::chrono::seconds(5));
    // None means that the tool gave no usable run. A nonzero exit code is returned as it is, and
    // the caller judges it.
    if (r.start_error || r.timed_out) return std::nullopt;
    return ToolRun{r.exit_code, r.out};
  }

 private:
  static std::optional<std::filesystem::path> locate(std::string_view program) {
    if (auto p = process::find_on_path(program)) return p;
    // Firewall tools often lie in sbin directories that an ordinary user's PATH leaves out. PATH
    // still wins when it has the program.
    for (const char* dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
      std::error_code ec;
      const std::filesystem::path p = std::filesystem::path(dir) / std::string(program);
      if (std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0) return p;
    }
    return std::nullopt;
  }
};

}  // namespace

ToolRunner& system_tool_runner() {
  static SystemRunner runner;
  return runner;
}

// ufw and firewalld go first because they manage the lower layers: their generated chains would
// otherwise be judged in place of the rules a person wrote. A tool that fails to run, for lack of
// rights for instance, is mostly passed over for the next one.
PortReading read_port_with(ToolRunner& runner, std::uint16_t port) {
  // A tool that is present but filters nothing (ufw inactive, an empty
  // nftables ruleset) answers only when no other tool does.
  std::optional<PortReading> idle;
  if (runner.installed("ufw")) {
    if (const auto r = runner.run({"ufw", "status", "verbose"}); r && r->exit_code == 0) {
      const auto read = read_ufw_status(r->out, port);
      // The tool ran but its text was not understood. Going on could report a lower layer's
      // verdict as if ufw had no say.
      if (!read) return reading("ufw", "unknown");
      if (r->out.find("Status: inactive") == std::string::npos) return *read;
      idle = read;
    }
  }
  if (runner.installed("firewall-cmd")) {
    const auto state = runner.run({"firewall-cmd", "--state"});
    // Installed but stopped, firewalld filters nothing, so the search goes on.
    if (state && state->exit_code == 0 && trimmed(state->out).starts_with("running")) {
      const auto r = runner.run({"firewall-cmd", "--list-all"});
      const auto read = r && r->exit_code == 0 ? read_firewalld_zone(r->out, port) : std::nullopt;
      // Once the daemon is known to run, its answer is final, even when the zone cannot be read.
      return read ? *read : reading("firewalld", "unknown");
    }
  }
  if (runner.installed("nft")) {
    if (const auto r = runner.run({"nft", "list", "ruleset"}); r && r->exit_code == 0) {
      const auto read = read_nft_ruleset(r->out, port);
      if (!read) return reading("nftables", "unknown");
      if (!trimmed(r->out).empty()) return *read;
      if (!idle) idle = read;
    }
  }
  if (runner.installed("iptables")) {
    if (const auto r = runner.run({"iptables", "-S", "INPUT"}); r && r->exit_code == 0) {
      const auto read = read_iptables_rules(r->out, port);
      // Being last, iptables answers even with no rules and overrides an idle reading. With ufw
      // inactive, nft refused and an INPUT policy of DROP, the result is "no-rule" from iptables.
      return read ? *read : reading("iptables", "unknown");
    }
  }
  // An idle tool's reading is better than none; without one, the caller gets a default
  // PortReading.
  return idle ? *idle : PortReading{};
}

}  // namespace kr::firewall
