/*
 * Carries the front end's phone commands to the native side, most of them as a bare method name
 * with a small JSON payload. Three do work in the core first: storing a fingerprint secret proves
 * that the code belongs to the signed-in caller, sharing a file writes its bytes to the share
 * folder, and sharing a backup takes a database snapshot there. Files travel as a path, not as
 * contents, so they must be fully written before the call is forwarded. Refusals are thrown as
 * short texts and end the command at once.
 */
#include "app/phone_native/native_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <iostream>

#include "app/auth/auth_context.h"
#include "app/phone/linked_staff_commands.h"
#include "app/phone_native/native_bridge.h"
#include "app/phone_native/native_side.h"
#include "app/phone_native/share_folder.h"
#include "app/startup/data_folder.h"
#include "db/auth/crypto_text.h"
#include "db/auth/passkey_hash.h"
#include "db/auth/signing_secret.h"
#include "db/auth/sign_in.h"
#include "db/backup/sqlite_copy.h"
#include "db/mirror/linked_staff.h"
#include "db/mirror/mirror_files.h"
#include "db/move/carry_value.h"
#include "db/util/clock.h"
#include "db/util/utf8.h"

namespace kr::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

inline constexpr Reply<json> reply_native{"reply_native", &write_value};

// A method without arguments still carries an object, not null, so that the native side can look
// up keys in every payload.
json forward(App& app, std::string_view method, json payload = json::object()) {
  return phone::phone_native_call(app, method, payload);
}

// A path as text: bytes that are no UTF-8 become U+FFFD.
std::string path_text(const fs::path& p) { return db::move::lossy_utf8(p.native()); }

void write_share_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  // O_TRUNC replaces an earlier file of that name entirely, leaving no tail of a longer one; mode
  // 0600 keeps a newly created file to this user.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) fail("phone:unavailable");
  bool ok = true;
  // Continues after a partial write and repeats one interrupted by a signal. Empty contents skip
  // the loop and leave an empty file.
  for (std::size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  // close stands first in the condition so that it runs even after a failed write; the other way
  // round the descriptor would stay open.
  if (::close(fd) != 0 || !ok) fail("phone:unavailable");
}

// "KR-backup-2025-03-07-0905.sqlite", from the local date and time.
std::string backup_share_name() {
  // The name is exact to the minute, so two backups in one minute ask for the same name. If the
  // first is still in the Linux share destination, the second lands there as
  // "KR-backup-2025-03-07-0905-2.sqlite".
  const std::time_t t = std::chrono::system_clock::to_time_t(now());
  std::tm tm{};
  // The reentrant form fills our own `tm`; plain localtime uses a buffer shared by all threads,
  // and these commands are registered as asynchronous.
  localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M", &tm);
  return std::string("KR-backup-") + stamp + ".sqlite";
}

// Reports nothing and does not mind a missing file. The error_code form matters because a
// destructor calls this: a filesystem exception leaving it would end the process.
void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// Whose code this is: on a phone that follows a shop, the linked person it
// opens (the shop's passkeys are not consulted); elsewhere the active
// account whose passkey it is.
std::optional<std::string> code_owner(App& app, const std::string& code) {
  const fs::path folder = app_path_resolver();
  // Final even when nobody matches: with a mirror present there is no fall back to the accounts
  // below.
  if (db::mirror_exists(folder)) return db::linked_person_for_code(folder, code);
  AuthCall call(app);
  const auth::Bytes secret = auth::auth_signing_secret(call.state());
  // The keyed digest of the code finds the one candidate account directly, without trying the code
  // against each stored hash. The match is then confirmed against that account's own passkey hash
  // before its id is returned.
  auto found = auth::find_user_by_passkey_lookup(call.db(), auth::hmac_sha256(secret, code));
  if (found && auth::code_matches_hash(code, found->passkey_hash)) return found->user.id;
  return std::nullopt;
}

json scanner_start(App& app, const std::vector<std::string>& formats) {
  return forward(app, phone::method::kScannerStart, {{"formats", formats}});
}
json scanner_stop(App& app) { return forward(app, phone::method::kScannerStop); }
json scanner_torch(App& app, bool on) { return forward(app, phone::method::kScannerTorch, {{"on", on}}); }

json fingerprint_status(App& app) { return forward(app, phone::method::kFingerprintStatus); }

// Order matters: the session names the caller, the code must then prove to be that same person's,
// and only after both does the secret reach the native store.
void fingerprint_enable(App& app, const std::string& code, const std::string& title, const std::string& subtitle,
                        const std::string& cancel, const std::string& token) {
  // The AuthCall ends with the lambda, so it is gone before code_owner makes one of its own.
  auth::SessionUser caller = [&] {
    AuthCall call(app);
    return auth::require_session_user(call.state(), token);
  }();
  // The fingerprint will only ever give back the code of the person who
  // stored it.
  const std::string trimmed(trim_unicode_white_space(code));
  const bool own = counted_code_check(app, [&] {
    // An unknown code and a colleague's valid code both give false here, so the refusal does not
    // tell them apart.
    const auto owner = code_owner(app, trimmed);
    return owner && *owner == caller.id;
  });
  if (!own) fail("phone:wrong-code");
  forward(app, phone::method::kBiometricStore,
          {{"secret", trimmed}, {"title", title}, {"subtitle", subtitle}, {"cancel", cancel}});
}

json fingerprint_unlock(App& app, const std::string& title, const std::string& subtitle, const std::string& cancel) {
  return forward(app, phone::method::kFingerprintUnlock, {{"title", title}, {"subtitle", subtitle}, {"cancel", cancel}});
}
json fingerprint_disable(App& app) { return forward(app, phone::method::kFingerprintDisable); }

json notice_allow(App& app) { return forward(app, phone::method::kNoticeAllow); }
json notice_status(App& app) { return forward(app, phone::method::kNoticeStatus); }
json notice_schedule(App& app, const std::string& title, const std::string& text, const std::string& channel,
                     std::int64_t delay_minutes) {
  // Raised to at least 1 before the cast: 0 and -5 both become 1, and 30 stays 30. Casting first
  // would turn -5 into an enormous unsigned delay.
  return forward(app, phone::method::kNoticeSchedule,
                 {{"title", title}, {"text", text}, {"channel", channel},
                  {"delayMinutes", static_cast<std::uint64_t>(std::max<std::int64_t>(delay_minutes, 1))}});
}
json notice_cancel(App& app) { return forward(app, phone::method::kNoticeCancel); }

void share_file(App& app, const std::string& name, const std::string& mime, const std::string& title,
                const std::vector<std::uint8_t>& contents) {
  // The caller's name passes through safe_share_name before it becomes part of a path. The file
  // has to lie in the share folder, since the Linux side refuses a path outside it.
  const fs::path path = phone::prepare_share_folder() / phone::safe_share_name(name);
  write_share_file(path, contents);
  // The file stays for the receiving application until the next share.
  forward(app, phone::method::kShareFile, {{"path", path_text(path)}, {"mime", mime}, {"title", title}});
}

std::string backup_share(App& app, const std::string& title, const std::string& token) {
  AuthCall call(app);
  // Checked before the share folder is touched, so a refused caller leaves an earlier shared file
  // in place.
  if (!auth::is_manager(auth::require_session_user(call.state(), token))) fail("phone:forbidden");
  const fs::path folder = phone::prepare_share_folder();
  const std::string name = backup_share_name();
  const fs::path path = folder / name;
  // The caller learns only "phone:backup"; the detail goes to standard error. A snapshot that
  // broke off may have left part of a file, which is removed before the refusal is thrown.
  try {
    db::backup::snapshot_sqlite_database(call.db(), path);
  } catch (const Error& e) {
    std::cerr << (std::string("[phone] backup export failed: ") + e.what() + "\n") << std::flush;
    remove_quietly(path);
    fail("phone:backup");
  }
  // The copy is the whole shop in clear: it never stays behind once the
  // share has taken it, or failed.
  struct RemoveCopy {
    fs::path p;
    ~RemoveCopy() { remove_quietly(p); }
  } remove_copy{path};
  forward(app, phone::method::kShareFile,
          {{"path", path_text(path)}, {"mime", "application/octet-stream"}, {"title", title}});
  // The name in the share folder; the Linux side may have stored its copy under a numbered one.
  return name;
}

json print_html(App& app, const std::string& name, const std::string& html) {
  return forward(app, phone::method::kPrintHtml, {{"name", name}, {"html", html}});
}
json bluetooth_devices(App& app) { return forward(app, phone::method::kBluetoothDevices); }
json bluetooth_settings(App& app) { return forward(app, phone::method::kBluetoothSettings); }
json cache_size(App& app) { return forward(app, phone::method::kCacheSize); }
json cache_clear(App& app) { return forward(app, phone::method::kCacheClear); }

}  // namespace

// Each text given to a descriptor is the key the front end sends, as in "delayMinutes" for
// delay_minutes, so renaming one breaks its callers. Descriptors follow the order of the
// function's parameters.
void add_phone_native_commands(CommandTable& t) {
  constexpr auto A = Mode::Async;
  t.add("phone_scanner_start", "phone", A, reply_native, &scanner_start, arg::app, arg::TextList{"formats"});
  t.add("phone_scanner_stop", "phone", A, reply_native, &scanner_stop, arg::app);
  t.add("phone_scanner_torch", "phone", A, reply_native, &scanner_torch, arg::app, arg::Bool{"on"});
  t.add("phone_fingerprint_status", "phone", A, reply_native, &fingerprint_status, arg::app);
  // Replies with nothing on success: the native store's answer is dropped, and failure shows only
  // as a thrown refusal.
  t.add("phone_fingerprint_enable", "phone", A, reply_unit, &fingerprint_enable, arg::app, arg::Text{"code"},
        arg::Text{"title"}, arg::Text{"subtitle"}, arg::Text{"cancel"}, arg::Text{"authToken"});
  t.add("phone_fingerprint_unlock", "phone", A, reply_native, &fingerprint_unlock, arg::app, arg::Text{"title"},
        arg::Text{"subtitle"}, arg::Text{"cancel"});
  t.add("phone_fingerprint_disable", "phone", A, reply_native, &fingerprint_disable, arg::app);
  t.add("phone_notice_allow", "phone", A, reply_native, &notice_allow, arg::app);
  t.add("phone_notice_status", "phone", A, reply_native, &notice_status, arg::app);
  t.add("phone_notice_schedule", "phone", A, reply_native, &notice_schedule, arg::app, arg::Text{"title"},
        arg::Text{"text"}, arg::Text{"channel"}, arg::I64{"delayMinutes"});
  t.add("phone_notice_cancel", "phone", A, reply_native, &notice_cancel, arg::app);
  t.add("phone_share_file", "phone", A, reply_unit, &share_file, arg::app, arg::Text{"name"}, arg::Text{"mime"},
        arg::Text{"title"}, arg::ByteList{"contents"});
  // Replies with the backup's file name, a plain string made in the core, where the forwarding
  // commands return the native side's own JSON.
  t.add("phone_backup_share", "phone", A, reply_string, &backup_share, arg::app, arg::Text{"title"},
        arg::Text{"authToken"});
  t.add("phone_print_html", "phone", A, reply_native, &print_html, arg::app, arg::Text{"name"}, arg::Text{"html"});
  t.add("phone_bluetooth_devices", "phone", A, reply_native, &bluetooth_devices, arg::app);
  t.add("phone_bluetooth_settings", "phone", A, reply_native, &bluetooth_settings, arg::app);
  t.add("phone_cache_size", "phone", A, reply_native, &cache_size, arg::app);
  t.add("phone_cache_clear", "phone", A, reply_native, &cache_clear, arg::app);
}

}  // namespace kr::app
