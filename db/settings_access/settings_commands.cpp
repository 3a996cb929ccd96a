#include "db/settings_access/settings_commands.h"

#include <algorithm>

#include "db/auth/permissions.h"
#include "db/auth/session_check.h"
#include "db/error.h"
#include "db/json/write.h"
#include "db/settings/app_settings.h"
#include "db/util/ids.h"
#include "db/util/json_text.h"

namespace kr::settings {

void check_key_not_reserved(std::string_view key) {
  // Every check below compares the whole key: one that differs from a
  // reserved key by a control character only must not reach the store,
  // where it could name that key.
  if (std::any_of(key.begin(), key.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f; }))
    fail("Clé de réglage invalide : sans caractère de contrôle");
  // Reading these would show secrets; writing them would replace the signing
  // key or the sign-in mode, or skip the manager check of the POS options.
  // The document reading record holds the shop's sealed service key and has
  // its own commands. The shop's id is the one paired phones hold the PC to:
  // changed, every phone stops following the shop. A file's source id is
  // what a shop remembers of having taken its data in: changed, the same
  // file would be taken in twice.
  if (key.starts_with("auth.") || key == "kr-backup-recovery-code" || key == "kr-user-profiles" ||
      key == "pos-options" || key == "document-scan-v1" || key == "phone.shop-id" ||
      key == "migration.sqlite-source-id")
    fail("Réglage réservé : " + std::string(key));
}

nlohmann::json handle_settings_get(db::DbState& db, std::string_view key) {
  check_key_not_reserved(key);
  auto raw = db::app_setting_read(db, key);
  if (!raw) return nullptr;
  return parse_json_text(*raw);
}

bool json_values_equal(const nlohmann::json& a, const nlohmann::json& b) {
  using t = nlohmann::json::value_t;
  auto kind = [](const nlohmann::json& v) {
    switch (v.type()) {
      case t::number_integer:
      case t::number_unsigned: return 1;
      case t::number_float: return 2;
      default: return 0;
    }
  };
  if (a.is_number() || b.is_number()) return kind(a) == kind(b) && a.is_number() && b.is_number() && a == b;
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!json_values_equal(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !json_values_equal(*it, *other)) return false;
    }
    return true;
  }
  return a == b;
}

namespace {

const nlohmann::json* member_of(const nlohmann::json& doc, const char* name) {
  if (!doc.is_object()) return nullptr;
  auto it = doc.find(name);
  return it == doc.end() ? nullptr : &*it;
}

bool member_changed(const nlohmann::json& old_doc, const nlohmann::json& new_doc, const char* name) {
  const nlohmann::json* a = member_of(old_doc, name);
  const nlohmann::json* b = member_of(new_doc, name);
  if (!a && !b) return false;
  if (!a || !b) return true;
  return !json_values_equal(*a, *b);
}

}  // namespace

std::string settings_save_reply_json(const SettingsSaveReply& r) {
  nlohmann::ordered_json j;
  j["ok"] = r.ok;
  j["updatedAt"] = r.updated_at;
  return j.dump();
}

bool is_shop_policy_key(std::string_view key) {
  return key == "cash_control_mode" || key == "prefs.policy";
}

void check_key_writable(std::string_view key, const auth::SessionUser& caller) {
  // The backup policy names the folder whose older archives each run prunes,
  // and the status is what the settings screen shows of the last run: the
  // policy has its own manager-only command, the status only the run writes.
  if (key == "kr-automated-backup-policy" || key == "kr-automated-backup-status")
    fail("Réglage réservé : " + std::string(key));
  // The shop's details (the name phones and receipts show) are a manager's.
  if (key == "kr-store-info" && !auth::is_manager(caller)) fail("Réglage réservé : " + std::string(key));
  // The checkout takes the shop's offers and its loose-sale values as the
  // lowest prices it accepts: written by anyone, a cashier without any price
  // right could sell any article at 0.01. The offers are the catalogue's,
  // as the price lists are; a loose value is remembered by a till whose
  // cashier may set a free price.
  // A service's plan says whether the till prices it per sale: written by
  // anyone, a cashier could sell any service at any price.
  // The new articles' defaults say whether they take a free price and their
  // VAT rate, and an article's tracking whether its units keep their serial
  // numbers and the warranty its receipts promise: the catalogue's to set,
  // as the articles are.
  if ((key == "sales-rules-v1" || key == "service-plans-v1" || key == "products.newDefaults" ||
       key == "unit-tracking-v1") &&
      !auth::has_permission(caller.role, caller.permissions, auth::perm::kViewProducts))
    fail("Modification du catalogue refusée");
  // The layouts chosen for the whole shop, and another account's own
  // preferences and appearance (their reset), are a manager's.
  const bool shop_layout = key == "products.columns" || key == "products.entryRoute" || key == "dashboard.shop" ||
                           key.starts_with("lists.columns.");
  const auto someone_elses = [&](std::string_view prefix) {
    return key.starts_with(prefix) && key.substr(prefix.size()) != caller.id;
  };
  if ((shop_layout || someone_elses("kr-screen-prefs:") || someone_elses("kr-appearance:") ||
       someone_elses("kr-views:articles:")) &&
      !auth::is_manager(caller))
    fail("Réglage réservé : " + std::string(key));
  if (key == "loose-sale-values-v1" &&
      !auth::has_permission(caller.role, caller.permissions, auth::perm::kUsePrixLibre))
    fail("Réglage réservé : " + std::string(key));
}

SettingsSaveReply handle_settings_save(auth::AuthState& app, std::string_view key, const nlohmann::json& value,
                                       const std::optional<std::string>& token) {
  check_key_not_reserved(key);
  // Every write acts for somebody: an anonymous caller could otherwise turn
  // the shop's controls off.
  if (!token) fail("Authentification requise");
  auth::SessionUser caller = auth::require_session_user(app, *token);
  check_key_writable(key, caller);
  if (is_shop_policy_key(key) && !auth::is_manager(caller)) fail("Seul un responsable peut modifier ce réglage");
  const std::string now = now_timestamp_text();
  const std::string text = kr::json::json_value_text(value);
  if (key != "kr-settings") {
    db::settings_put(app.db, key, text, now);
    return SettingsSaveReply{true, now};
  }
  // The templates are compared with the document this write replaces, read
  // under its lock: compared with one read before, another till's change of
  // them committed in between would be put back by a caller who may not
  // change them.
  app.db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    nlohmann::json old_doc = nullptr;
    if (auto raw = db::app_setting_read_to_write(c, key, now)) {
      old_doc = parse_json_or_discarded(*raw);
      if (old_doc.is_discarded()) old_doc = nullptr;
    }
    if (member_changed(old_doc, value, "documentTemplates") || member_changed(old_doc, value, "documentQr")) {
      if (!auth::has_permission(caller.role, caller.permissions, auth::perm::kManageDocumentSettings))
        fail("La modification des modèles de documents n'est pas autorisée");
    }
    db::settings_put(c, key, text, now);
  });
  return SettingsSaveReply{true, now};
}

}  // namespace kr::settings
