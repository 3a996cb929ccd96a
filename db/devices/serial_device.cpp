/*
 * Keeps the profiles of serial scanners, displays and scales in one table, and tries a device out
 * on request. A save trims and checks the profile before it is written. A test loads the profile,
 * turns it into line settings, opens the port, exchanges one message, decodes the reply by the
 * profile's protocol and records the result on the same row. Device failures during a test end up
 * in the diagnosis as text, while an unknown id or a failing database call is thrown to the
 * caller.
 */
#include "db/devices/serial_device.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "db/error.h"
#include "db/util/c_number.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"

namespace kr::json {

// Splits refusals in two: an integer out of range, such as 300 or -1, gets the value message,
// while 1.5 or a string gets the type message. The second test also holds for unsigned numbers,
// which is how 300 reaches it.
std::uint8_t U8Codec::checked(const nlohmann::json& v) {
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= 255) return static_cast<std::uint8_t>(v.get<std::uint64_t>());
  if (v.is_number_integer()) fail(value_message(v, "u8"));
  fail(type_message(v, "u8"));
}

// Shares the range check with the other path, then reports its refusal through the reader, so that
// the error carries the reader's own context.
std::uint8_t U8Codec::from_text(TextReader& t) {
  const Number n = t.read_number("u8");
  try {
    return checked(n.as_json());
  } catch (const Error& e) {
    t.fail_here(e.what());
  }
}

}  // namespace kr::json

namespace kr::devices {

namespace {

constexpr std::string_view kDisplayTest = "KR TEST\r\n";
constexpr std::string_view kWeightRequest = "W\r\n";
constexpr std::size_t kReadMax = 512;

// The order here is a contract: read_row picks columns by position and the insert binds its values
// in the same order. A new column has to be added in all three places, and in the update list if a
// save may change it.
#define KR_SERIAL_COLUMNS                                                                                   \
  "id,name,device_type,port,baud_rate,data_bits,stop_bits,parity,flow_control,protocol,line_ending,"      \
  "read_timeout_ms,reconnect_ms,enabled,last_success_at,last_error,updated_at"

SerialDeviceProfile read_row(const db::Row& r) {
  SerialDeviceProfile p;
  p.id = r.text(0);
  p.name = r.text(1);
  p.deviceType = r.text(2);
  p.port = r.text(3);
  p.baudRate = static_cast<std::uint32_t>(r.i64(4));
  p.dataBits = static_cast<std::uint8_t>(r.i64(5));
  p.stopBits = static_cast<std::uint8_t>(r.i64(6));
  p.parity = r.text(7);
  p.flowControl = r.text(8);
  p.protocol = r.text(9);
  p.lineEnding = r.text(10);
  p.readTimeoutMs = static_cast<std::uint64_t>(r.i64(11));
  p.reconnectMs = static_cast<std::uint64_t>(r.i64(12));
  p.enabled = r.boolean(13);
  p.lastSuccessAt = r.opt_text(14);
  p.lastError = r.opt_text(15);
  p.updatedAt = r.text(16);
  return p;
}

template <std::size_t N>
bool one_of(std::string_view v, const std::array<std::string_view, N>& allowed) {
  for (auto a : allowed)
    if (a == v) return true;
  return false;
}

// Expects name and port already trimmed, since it tests only for empty text. The first rule broken
// decides the message, so the order of the tests is visible to callers.
void check_profile(const SerialDeviceProfile& p) {
  using A3 = std::array<std::string_view, 3>;
  if (p.name.empty() || p.port.empty()) fail(std::string(kNameAndPortRequired));
  if (!one_of(p.deviceType, A3{"scanner", "display", "scale"})) fail(std::string(kBadDeviceType));
  if (p.dataBits < 5 || p.dataBits > 8 || p.stopBits < 1 || p.stopBits > 2 || p.baudRate == 0) {
    fail(std::string(kBadLineSettings));
  }
  if (!one_of(p.parity, A3{"none", "odd", "even"}) || !one_of(p.flowControl, A3{"none", "software", "hardware"})) {
    fail(std::string(kBadParityOrFlow));
  }
  if (!one_of(p.protocol, std::array<std::string_view, 4>{"cas-scale", "scanner-line", "display-text", "ascii-line"})) {
    fail(std::string(kBadProtocol));
  }
}

// The database stores 64-bit signed integers: a time-out beyond that range
// would come back negative, so it is held at the largest storable value.
std::int64_t storable(std::uint64_t v) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(v > kMax ? kMax : v);
}

// Control characters are included because devices often frame a reply with bytes such as STX and
// ETX, which are not white space.
bool is_trimmed_char(char32_t c) { return is_unicode_white_space(c) || c < 0x20 || c == 0x7F; }

// Trims white space and ASCII control characters at both ends.
std::string_view trim_reply(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto ch = decode_utf8(text, begin);
    if (!ch.valid || !is_trimmed_char(ch.code)) break;
    begin += ch.length;
  }
  // UTF-8 is decoded forwards, so the tail is found by remembering where the last kept character
  // ended. A space inside the text survives because a later character moves the end past it. An
  // undecodable byte counts as content, and text made only of trimmed characters gives an empty
  // view.
  std::size_t end = begin;
  for (std::size_t at = begin; at < text.size();) {
    const auto ch = decode_utf8(text, at);
    at += ch.length;
    if (!ch.valid || !is_trimmed_char(ch.code)) end = at;
  }
  return text.substr(begin, end - begin);
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Splits at white space and commas and drops empty pieces: "ST,GS,  1.234kg" gives "ST", "GS" and
// "1.234kg". The pieces are views into the argument, so they must not outlive it.
std::vector<std::string_view> weight_tokens(std::string_view t) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  std::size_t at = 0;
  while (at < t.size()) {
    const auto ch = decode_utf8(t, at);
    const bool cut = (ch.valid && is_unicode_white_space(ch.code)) || (ch.valid && ch.code == ',');
    if (cut) {
      if (at > start) out.push_back(t.substr(start, at - start));
      start = at + ch.length;
    }
    at += ch.length;
  }
  if (t.size() > start) out.push_back(t.substr(start));
  return out;
}

// A decimal number in its whole text: sign, digits, optional fraction,
// optional exponent; nothing else.
std::optional<double> parse_decimal(std::string_view s) {
  // The grammar is checked by hand before converting, because strtod on its own would accept
  // "inf", "nan", hexadecimal or a number followed by other text.
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  // Digits on either side of the point are enough: "5." and ".5" pass, "-" and "." do not.
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp;
    if (exp == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  // The conversion needs text that ends in a null character, which a view does not promise.
  const std::string text(s);
  const double v = db::strtod_c(text.c_str());
  // The grammar lets a huge exponent such as 1e999 through; a result that is not finite is refused
  // here.
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

std::string decode_weight(std::string_view t) {
  const std::string upper = ascii_upper(t);
  // Tested before any number is looked for, so a reading marked as unsettled is refused even when
  // its weight is legible.
  if (upper.find("US,") != std::string::npos || upper.starts_with("US")) fail("Le poids n'est pas stable");
  std::optional<std::string_view> token;
  for (auto tok : weight_tokens(t)) {
    bool digit = false, mark = false;
    for (char c : tok) {
      digit = digit || (c >= '0' && c <= '9');
      mark = mark || c == '.' || c == '-' || c == 'g' || c == 'G';
    }
    // A weight needs a digit together with a point, a minus sign or a g. Status words without
    // digits and bare counters such as "12" are passed over, and the first token that fits wins.
    if (digit && mark) {
      token = tok;
      break;
    }
  }
  if (!token) fail("Poids illisible");
  std::string l = ascii_lower(*token);
  // The unit is noted before it is stripped. The "kg" endings go first because they also end in
  // "g": taking the "g" alone would leave "1.2k", which does not parse. "250g" becomes 0.250 and
  // "1.2kg" becomes 1.200.
  const bool grams = l.ends_with("g") && !l.ends_with("kg");
  while (l.ends_with("kg")) l.resize(l.size() - 2);
  while (l.ends_with("g")) l.pop_back();
  auto value = parse_decimal(l);
  if (!value) fail("Poids illisible");
  double kg = grams ? *value / 1000.0 : *value;
  if (kg < 0) fail("Poids négatif refusé");
  if (kg == 0) kg = 0;  // "-0" reads as zero, written without its sign
  return fmt::format("{:.3f}", kg);  // a point whatever the locale, as it was read
}

}  // namespace

// Each undecodable piece becomes U+FFFD and reading goes on after it, so one bad byte on the line
// does not lose the rest of the reply. The loop relies on decode_utf8 giving a length above zero
// for bad input too.
std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const auto ch = decode_utf8(bytes, at);
    if (ch.valid) out.append(bytes.substr(at, ch.length));
    else out.append("\xEF\xBF\xBD");
    at += ch.length;
  }
  return out;
}

SerialDeviceProfile read_serial_profile(const nlohmann::json& value) {
  return json::Codec<SerialDeviceProfile>::from_value(value);
}

std::vector<SerialDeviceProfile> serial_profile_list(db::DbState& db) {
  return db.run([](db::Connection& c) {
    return c.list("SELECT " KR_SERIAL_COLUMNS " FROM serial_device_profiles ORDER BY name", {}, read_row);
  });
}

SerialDeviceProfile serial_profile_save(db::DbState& db, SerialDeviceProfile p) {
  // Trimming comes before the check, so a name or port made only of spaces is refused as empty.
  p.name = std::string(trim_unicode_white_space(p.name));
  p.port = std::string(trim_unicode_white_space(p.port));
  check_profile(p);
  // An empty id means a new profile; a given id updates the row that has it, or inserts one if
  // there is none.
  if (p.id.empty()) p.id = "serial-" + now_unix_text() + "-" + unique_id_suffix();
  p.updatedAt = now_timestamp_text();
  db.run([&](db::Connection& c) {
    const bool sqlite = c.is_sqlite();
    // SQLite has no boolean type of its own, so the flag is bound there as 0 or 1.
    db::Value enabled = sqlite ? db::Value(std::int64_t{p.enabled ? 1 : 0}) : db::Value(p.enabled);
    // The conflict branch leaves out last_success_at and last_error: editing a profile keeps the
    // test results stored on its row.
    c.execute(c.pick("INSERT INTO serial_device_profiles(" KR_SERIAL_COLUMNS ") "
                     "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17) "
                     "ON CONFLICT(id) DO UPDATE SET name=excluded.name,device_type=excluded.device_type,"
                     "port=excluded.port,baud_rate=excluded.baud_rate,data_bits=excluded.data_bits,"
                     "stop_bits=excluded.stop_bits,parity=excluded.parity,flow_control=excluded.flow_control,"
                     "protocol=excluded.protocol,line_ending=excluded.line_ending,"
                     "read_timeout_ms=excluded.read_timeout_ms,reconnect_ms=excluded.reconnect_ms,"
                     "enabled=excluded.enabled,updated_at=excluded.updated_at",
                     "INSERT INTO serial_device_profiles(" KR_SERIAL_COLUMNS ") "
                     "VALUES($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,$12,$13,$14,$15,$16,$17) "
                     "ON CONFLICT(id) DO UPDATE SET name=EXCLUDED.name,device_type=EXCLUDED.device_type,"
                     "port=EXCLUDED.port,baud_rate=EXCLUDED.baud_rate,data_bits=EXCLUDED.data_bits,"
                     "stop_bits=EXCLUDED.stop_bits,parity=EXCLUDED.parity,flow_control=EXCLUDED.flow_control,"
                     "protocol=EXCLUDED.protocol,line_ending=EXCLUDED.line_ending,"
                     "read_timeout_ms=EXCLUDED.read_timeout_ms,reconnect_ms=EXCLUDED.reconnect_ms,"
                     "enabled=EXCLUDED.enabled,updated_at=EXCLUDED.updated_at"),
              {p.id, p.name, p.deviceType, p.port, std::int64_t{p.baudRate}, std::int64_t{p.dataBits},
               std::int64_t{p.stopBits}, p.parity, p.flowControl, p.protocol, p.lineEnding, storable(p.readTimeoutMs),
               storable(p.reconnectMs), std::move(enabled), p.lastSuccessAt, p.lastError, p.updatedAt});
  });
  return p;
}

void serial_profile_delete(db::DbState& db, const std::string& id) {
  // The number of deleted rows is the existence test, which saves a separate lookup.
  const auto changed = db.run([&](db::Connection& c) {
    return c.execute(c.pick("DELETE FROM serial_device_profiles WHERE id=?1",
                            "DELETE FROM serial_device_profiles WHERE id=$1"),
                     {id});
  });
  if (changed == 0) fail(std::string(kProfileNotFound));
}

// Line protocols give back the trimmed text, and a scale gives kilograms with three decimals. An
// empty reply is refused in both cases, for a scale because no weight is found in it.
// "display-text" is refused as unknown since a display is only written to.
std::string decode_serial_reply(std::string_view protocol, std::string_view text) {
  const std::string_view t = trim_reply(text);
  if (protocol == "ascii-line" || protocol == "scanner-line") {
    if (t.empty()) fail("Aucune donnée reçue");
    return std::string(t);
  }
  if (protocol == "cas-scale") return decode_weight(t);
  fail("Protocole inconnu");
}

// Falls back to 8 data bits, 1 stop bit, no parity and no flow control for values it does not
// know, so a stored row that did not pass check_profile still gives complete settings.
SerialLineSettings serial_line_settings(const SerialDeviceProfile& p) {
  SerialLineSettings s;
  s.port = p.port;
  s.baudRate = p.baudRate;
  s.dataBits = p.dataBits >= 5 && p.dataBits <= 7 ? p.dataBits : 8;
  s.stopBits = p.stopBits == 2 ? 2 : 1;
  s.parity = p.parity == "odd" ? Parity::Odd : p.parity == "even" ? Parity::Even : Parity::None;
  s.flow = p.flowControl == "software"   ? FlowControl::Software
           : p.flowControl == "hardware" ? FlowControl::Hardware
                                         : FlowControl::None;
  // A time-out too long for a poll() is as good as "wait for ever" here:
  // about 24 days.
  s.timeout = std::chrono::milliseconds(std::min<std::uint64_t>(p.readTimeoutMs, 2147483647));
  return s;
}

SerialDeviceDiagnosis serial_device_test(db::DbState& db, SerialPortFacility& ports, const std::string& id) {
  std::optional<SerialDeviceProfile> profile;
  for (auto& p : serial_profile_list(db)) {
    if (p.id == id) {
      profile = std::move(p);
      break;
    }
  }
  if (!profile) fail(std::string(kProfileNotFound));

  SerialDeviceDiagnosis d;
  d.profileId = id;
  // The steady clock is used because a change of the system time during the test would distort the
  // duration.
  const auto started = std::chrono::steady_clock::now();
  {
    // When opening fails the link stays null and both branches below are skipped, but the failure
    // is still timed and recorded.
    std::unique_ptr<SerialLink> link;
    try {
      link = ports.open(serial_line_settings(*profile));
    } catch (const Error& e) {
      d.message = "Impossible d'ouvrir " + profile->port + ": " + e.what();
    }
    // A display sends nothing back, so here success means only that the write did not fail.
    if (link && profile->protocol == "display-text") {
      try {
        link->write_all(kDisplayTest);
        d.ok = true;
        d.message = "Affichage test envoyé";
        d.parsedValue = "KR TEST";
      } catch (const Error& e) {
        d.message = e.what();
      }
    } else if (link) {
      // Only a scale is asked for data; a scanner is simply listened to until the read returns.
      if (profile->protocol == "cas-scale") {
        try {
          link->write_all(kWeightRequest);
        } catch (const Error&) {
          // A scale that missed the request may still be sending on its own.
        }
      }
      // Stays empty when the read fails, so that decoding is skipped and the message about the
      // missing reply is kept.
      std::optional<std::string> received;
      try {
        received = utf8_lossy(link->read_once(kReadMax));
      } catch (const Error& e) {
        d.message = std::string("Aucune réponse: ") + e.what();
      }
      if (received) {
        try {
          d.parsedValue = decode_serial_reply(profile->protocol, *received);
          d.ok = true;
          d.message = "Signal reçu et décodé";
          // Moved last, after decoding has returned its own copy of the text.
          d.raw = std::move(*received);
        } catch (const Error& e) {
          d.message = e.what();
        }
      }
    }
  }  // the port closes here, before the clock stops
  d.durationMs = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  // A failed test reports only its message and duration, with no raw or parsed value.
  if (!d.ok) {
    d.raw.clear();
    d.parsedValue.reset();
  }
  const std::string now = now_timestamp_text();
  // Success sets the time and clears the error, while failure stores the message and keeps the
  // time of the last success. A row deleted during the test matches nothing, and the diagnosis is
  // returned all the same.
  db.run([&](db::Connection& c) {
    c.execute(c.pick("UPDATE serial_device_profiles SET last_success_at=CASE WHEN ?1 THEN ?2 ELSE last_success_at "
                     "END,last_error=CASE WHEN ?1 THEN NULL ELSE ?3 END WHERE id=?4",
                     "UPDATE serial_device_profiles SET last_success_at=CASE WHEN $1 THEN $2 ELSE last_success_at "
                     "END,last_error=CASE WHEN $1 THEN NULL ELSE $3 END WHERE id=$4"),
              {c.is_sqlite() ? db::Value(std::int64_t{d.ok ? 1 : 0}) : db::Value(d.ok), now, d.message, id});
  });
  return d;
}

}  // namespace kr::devices
