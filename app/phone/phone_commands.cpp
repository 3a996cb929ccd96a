/*
 * Binds the phone-link functions of the pairing, discovery and LAN-check modules to named
 * commands. Each wrapper hands its arguments on and writes a structured result as JSON text, which
 * leaves through a reply that adds no further encoding. The wrappers keep no state and check no
 * session themselves: where a session token is taken, it goes straight to the called function,
 * whose refusals pass through as thrown.
 */
#include "app/phone/phone_commands.h"

#include "app/phone/discovery.h"
#include "app/phone/lan_check.h"
#include "app/phone/pairing.h"

namespace kr::app {
namespace {

// The text is already JSON when it arrives here; encoding it again would give the front end a
// quoted string instead of an object.
std::string raw_json(const std::string& s) { return s; }
inline constexpr Reply<std::string> reply_phone_json{"reply_phone_json", &raw_json};

std::string link_status(App& app, const std::string& token) {
  return write_json(phone::phone_link_status(app, token));
}

std::string pairing_open(App& app, const std::string& token) {
  return write_json(phone::pairing_json(phone::phone_pairing_open(app, token)));
}

void pairing_close(App& app, const std::string& token) { phone::phone_pairing_close(app, token); }

void device_remove(App& app, const std::string& token, const std::string& id) {
  phone::phone_device_remove(app, token, id);
}

// Needs no app: the answer comes from the three texts alone, and `token` is the phone's device
// token, not a session token.
bool check_proof(const std::string& token, const std::string& nonce, const std::string& proof) {
  return phone::phone_link_check_proof(token, nonce, proof);
}

std::string find_pcs(App& app, std::vector<std::uint16_t> ports, std::optional<std::string> near,
                     std::optional<std::uint64_t> wait_ms) {
  return write_json(phone::phone_find_pcs(app, phone::FindPcsArgs{std::move(ports), std::move(near), wait_ms}));
}

std::string lan_check(App& app, const std::string& token) {
  return write_json(phone::firewall_check_json(phone::phone_lan_check(app, token)));
}

// Answers in the same form as lan_check, so a caller reads both replies alike.
std::string firewall_allow(App& app, const std::string& token) {
  return write_json(phone::firewall_check_json(phone::phone_firewall_allow(app, token)));
}

}  // namespace

void add_phone_commands(CommandTable& t) {
  // Argument descriptors stand in the order of the function's parameters, arg::app supplying the
  // App&.
  t.add("phone_link_status", "phone", Mode::Sync, reply_phone_json, &link_status, arg::app, arg::Text{"authToken"});
  t.add("phone_pairing_open", "phone", Mode::Sync, reply_phone_json, &pairing_open, arg::app, arg::Text{"authToken"});
  t.add("phone_pairing_close", "phone", Mode::Sync, reply_unit, &pairing_close, arg::app, arg::Text{"authToken"});
  t.add("phone_device_remove", "phone", Mode::Sync, reply_unit, &device_remove, arg::app, arg::Text{"authToken"},
        arg::Text{"id"});
  t.add("phone_link_check_proof", "phone", Mode::Sync, reply_bool, &check_proof, arg::Text{"token"},
        arg::Text{"nonce"}, arg::Text{"proof"});
  // Takes no session: a phone searches for PCs before it is paired.
  t.add("phone_find_pcs", "phone", Mode::Async, reply_phone_json, &find_pcs, arg::app, arg::PortList{"ports"},
        arg::OptText{"near"}, arg::OptU64{"waitMs"});
  t.add("phone_lan_check", "phone", Mode::Async, reply_phone_json, &lan_check, arg::app, arg::Text{"authToken"});
  t.add("phone_firewall_allow", "phone", Mode::Async, reply_phone_json, &firewall_allow, arg::app,
        arg::Text{"authToken"});
}

}  // namespace kr::app
