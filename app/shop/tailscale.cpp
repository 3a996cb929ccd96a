/*
 * Works out whether Tailscale runs on this machine and, when it does, under which name and address
 * and with which peers. detect_vpn_networks runs the status program and gives its output to
 * tailscale_info_from_status, which parses it into a private Status and copies the useful parts
 * into a TailscaleInfo. Without an installed program the network adapters are asked instead.
 * wait_tailscale_ready repeats that detection, and open_tailscale_app starts the window program.
 * The system is reached through the TailscaleSystem that is passed in, except for the spawn
 * itself.
 */
#include "app/shop/tailscale.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/server/rfc3339.h"
#include "app/shop/networks.h"
#include "db/error.h"
#include "db/move/carry_value.h"
#include "db/util/utf8.h"

extern char** environ;

namespace kr::shop {

namespace {

using json = nlohmann::json;

struct NodeStatus {
  std::string host_name;
  std::string dns_name;
  // None when the field is absent or null, which differs from an empty list; first_ipv4 answers
  // both with no address.
  std::optional<std::vector<std::string>> ips;
  bool online = false;
  std::optional<std::string> key_expiry;
};

struct Status {
  std::string backend_state;
  NodeStatus self;
  std::vector<NodeStatus> peers;
  std::optional<std::string> tailnet;
};

// Thrown when a field has the wrong JSON type. It stays inside this unit:
// tailscale_info_from_status catches it and answers "stopped".
struct BadStatus {};

// Treats null like a missing key, so the readers below test for one case only. The pointer leads
// into `o` and is good only while that object lives unchanged.
const json* member(const json& o, const char* key) {
  const auto it = o.find(key);
  if (it == o.end() || it->is_null()) return nullptr;
  return &*it;
}

// A missing text becomes an empty one, but a value of another type spoils the whole status.
std::string text_of(const json& o, const char* key) {
  const json* v = member(o, key);
  if (!v) return {};
  if (!v->is_string()) throw BadStatus{};
  return v->get<std::string>();
}

NodeStatus read_node(const json& o) {
  if (!o.is_object()) throw BadStatus{};
  NodeStatus n;
  n.host_name = text_of(o, "HostName");
  n.dns_name = text_of(o, "DNSName");
  if (const json* ips = member(o, "TailscaleIPs")) {
    if (!ips->is_array()) throw BadStatus{};
    n.ips.emplace();
    for (const auto& ip : *ips) {
      if (!ip.is_string()) throw BadStatus{};
      n.ips->push_back(ip.get<std::string>());
    }
  }
  if (const json* on = member(o, "Online")) {
    if (!on->is_boolean()) throw BadStatus{};
    n.online = on->get<bool>();
  }
  if (const json* k = member(o, "KeyExpiry")) {
    if (!k->is_string()) throw BadStatus{};
    n.key_expiry = k->get<std::string>();
  }
  return n;
}

Status parse_tailscale_status(std::string_view text) {
  const json j = json::parse(text);  // the whole text: trailing data is an error
  if (!j.is_object()) throw BadStatus{};
  Status s;
  s.backend_state = text_of(j, "BackendState");
  if (const json* self = member(j, "Self")) s.self = read_node(*self);
  if (const json* peers = member(j, "Peer")) {
    if (!peers->is_object()) throw BadStatus{};
    // The peers come as an object; its keys are dropped, as each value carries the name and
    // addresses that are needed.
    for (const auto& [_, p] : peers->items()) s.peers.push_back(read_node(p));
  }
  if (const json* t = member(j, "CurrentTailnet")) {
    if (!t->is_object()) throw BadStatus{};
    s.tailnet = text_of(*t, "Name");
  }
  return s;
}

std::string trimmed(std::string_view s) { return std::string(trim_unicode_white_space(s)); }

// The first label of the DNS name wins: "till-2.example.ts.net." gives "till-2". A name without a
// dot is taken whole, since substr accepts npos as a length, and an empty result falls back to the
// host name.
std::string short_name(const NodeStatus& n) {
  const std::string first = trimmed(std::string_view(n.dns_name).substr(0, n.dns_name.find('.')));
  return first.empty() ? trimmed(n.host_name) : first;
}

std::optional<std::string> first_ipv4(const NodeStatus& n) {
  if (!n.ips) return std::nullopt;
  for (const auto& ip : *n.ips) {
    if (phone::parse_ipv4(ip)) return ip;
  }
  return std::nullopt;
}

std::string utc_date(SystemTime t) {
  // floor, not a cast, so that a time before 1970 falls on its own day and not on the next.
  const auto days = std::chrono::floor<std::chrono::days>(t);
  const std::chrono::year_month_day ymd{days};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return buf;
}

}  // namespace

nlohmann::ordered_json write_tailscale_info(const TailscaleInfo& info) {
  nlohmann::ordered_json j;
  // Both arms must have the same type for the conditional, hence the explicit null: an absent
  // detail is written as null and its key is never left out.
  auto opt = [](const auto& v) { return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr); };
  j["state"] = info.state;
  j["name"] = opt(info.name);
  j["address"] = opt(info.address);
  j["tailnet"] = opt(info.tailnet);
  j["peersOnline"] = info.peers_online;
  j["keyExpires"] = opt(info.key_expires);
  j["keyExpiresInDays"] = opt(info.key_expires_in_days);
  return j;
}

TailscaleInfo tailscale_info_from_status(std::string_view output, SystemTime now) {
  TailscaleInfo info;
  info.state = "stopped";
  // The JSON parser throws on invalid UTF-8, so one bad byte in a device name would otherwise make
  // a running tailnet read as "stopped".
  const std::string text = db::move::lossy_utf8(output);
  if (trim_unicode_white_space(text).empty()) return info;
  Status s;
  try {
    s = parse_tailscale_status(text);
  } catch (const json::exception&) {
    return info;
  } catch (const BadStatus&) {
    return info;
  }
  if (s.backend_state == "Running") info.state = "running";
  else if (s.backend_state == "NeedsLogin" || s.backend_state == "NeedsMachineAuth") info.state = "needs-login";
  // The details are filled in for "running" alone; in other states they keep their empty defaults.
  if (info.state != "running") return info;

  if (auto name = short_name(s.self); !name.empty()) info.name = name;
  info.address = first_ipv4(s.self);
  if (s.tailnet && !s.tailnet->empty()) info.tailnet = s.tailnet;
  if (s.self.key_expiry) {
    if (const auto expiry = app::server::parse_rfc3339(*s.self.key_expiry)) {
      const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(*expiry)};
      // An expiry in the year 2000 or earlier counts as no expiry, so neither the date nor the day
      // count is set.
      if (static_cast<int>(ymd.year()) > 2000) {
        info.key_expires = utc_date(*expiry);
        // Whole hours divided by 24, both cut towards zero: 47 h 59 min left gives 1 day. A key
        // that ran out 5 hours ago gives 0, one that ran out 30 hours ago gives -1.
        info.key_expires_in_days = std::chrono::duration_cast<std::chrono::hours>(*expiry - now).count() / 24;
      }
    }
  }
  for (const auto& p : s.peers) {
    // A peer without an IPv4 address is left out, and so is not counted in peers_online either.
    if (auto ip = first_ipv4(p)) info.peers.push_back({short_name(p), *ip, p.online});
  }
  // Online peers first, then by name; a stable sort keeps peers of equal name and state in the
  // order they were read.
  std::stable_sort(info.peers.begin(), info.peers.end(), [](const TailscalePeer& a, const TailscalePeer& b) {
    if (a.online != b.online) return a.online;
    return a.name < b.name;
  });
  info.peers_online = static_cast<std::uint64_t>(
      std::count_if(info.peers.begin(), info.peers.end(), [](const TailscalePeer& p) { return p.online; }));
  return info;
}

TailscaleSystem system_tailscale() {
  TailscaleSystem sys;
  sys.find_program = [](std::string_view name) { return process::find_on_path(name); };
  sys.run = [](const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    return process::run_program(argv, {}, limit);
  };
  sys.adapters = &phone::system_network_adapters();
  sys.now = [] { return kr::now(); };
  return sys;
}

TailscaleInfo detect_vpn_networks(const TailscaleSystem& sys) {
  const auto program = sys.find_program("tailscale");
  std::optional<std::string> output;
  if (program) {
    const auto r = sys.run({program->string(), "status", "--json"}, kTailscaleStatusLimit);
    // The exit code is not looked at: whatever was printed goes to the parser. Only a failed start
    // or a timeout leaves `output` empty, which gives "stopped" below.
    if (!r.start_error && !r.timed_out) output = r.out;
  }
  if (output) return tailscale_info_from_status(*output, sys.now());
  TailscaleInfo info;
  if (program) {
    info.state = "stopped";
    return info;
  }
  // Not installed where it is looked for: an adapter on the tailnet still
  // tells that Tailscale runs.
  info.state = "missing";
  if (sys.adapters) {
    // A failed adapter query counts as an empty list, so the state stays "missing". The first
    // matching IPv4 address is taken, and no name, tailnet or peers are known this way.
    for (const auto& a : sys.adapters->addresses().value_or(std::vector<phone::AdapterAddress>{})) {
      if (phone::parse_ipv4(a.address) && network_kind_of(a.adapter, a.address) == NetworkKind::Tailscale) {
        info.state = "running";
        info.address = a.address;
        break;
      }
    }
  }
  return info;
}

TailscaleInfo wait_tailscale_ready(const TailscaleSystem& sys, int seconds,
                                   const std::function<void(std::chrono::seconds)>& sleep) {
  const auto start = sys.now();
  for (;;) {
    TailscaleInfo info = detect_vpn_networks(sys);
    if (info.state == "running" || info.state == "missing") return info;
    // Tested after a reading and before the sleep, so even 0 seconds gives one reading. With 5
    // seconds and quick answers the readings fall at 0, 2, 4 and 6 s: the wait can run over by a
    // pause and a slow status call.
    if (std::chrono::duration_cast<std::chrono::seconds>(sys.now() - start).count() >= seconds) return info;
    sleep(std::chrono::seconds(2));
  }
}

void open_tailscale_app(const TailscaleSystem& sys) {
  const auto program = sys.find_program("tailscale-ipn");
  if (!program) fail("shop:tailscale-missing");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The window program gets none of this process's standard streams, so it cannot hold a pipe or
  // terminal open.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own session: the window program outlives nothing of ours. Nor does
  // it keep the stop signals this process holds back in every thread.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  // The mask set above takes effect only with POSIX_SPAWN_SETSIGMASK among the flags.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
  // argv points into this string, so it has to live until posix_spawn returns.
  const std::string path = program->string();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself and errno is not to be relied on. The attributes
  // are destroyed first, so that the failure path releases them too.
  if (rc != 0) fail(std::strerror(rc));
  // Not waited for; reaped whenever it ends.
  std::thread([pid] {
    int status = 0;
    // Waits for this one child, so that it leaves no zombie, and starts again when a signal
    // interrupts the wait. The detached thread holds a copy of the pid and nothing else of the
    // caller's.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace kr::shop
