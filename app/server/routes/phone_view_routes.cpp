// What a phone polls: the shop's view of a day or a range of days (sales
// and, for one day, the treasury) and its copy of the catalogue, each with
// a content tag so that an unchanged answer costs a few bytes.
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/phone/phone_mode.h"
#include "app/server/body_reader.h"
#include "app/server/lan_json.h"
#include "app/server/query_reader.h"
#include "app/server/routes/route_areas.h"
#include "app/server/routes/route_steps.h"
#include "db/auth/permissions.h"
#include "db/cash/cash_report.h"
#include "db/cash/handover_json.h"
#include "db/cash/treasury.h"
#include "db/catalog/product_listing.h"
#include "db/catalog/product_record.h"
#include "db/contacts/contact.h"
#include "db/contacts/contact_list.h"
#include "db/purchases/purchase_post.h"
#include "db/read/reader.h"
#include "db/sales/sale_json.h"
#include "db/sales/sale_reads.h"
#include "db/staff/ended_staff.h"
#include "db/sync/change_journal.h"
#include "db/sync/journal_reads.h"
#include "db/util/calendar.h"
#include "db/util/date_format.h"
#include "db/util/utf8.h"

namespace kr::app::server {

struct PickRequest {
  std::vector<std::string> products;
  std::vector<std::string> contacts;
};

template <>
const RecordSpec<PickRequest>& record_spec<PickRequest>() {
  static const RecordSpec<PickRequest> spec{
      "PickRequest",
      {field_or_default("products", &PickRequest::products), field_or_default("contacts", &PickRequest::contacts)}};
  return spec;
}

namespace {

constexpr std::size_t kMaxPick = 2000;
constexpr std::int64_t kMaxRangeDays = 400;

std::string trimmed(const std::string& s) { return std::string(trim_ascii_white_space(s)); }

struct DayRange {
  std::string from;
  std::string to;
};

DayRange shop_view_day_range(const std::optional<std::string>& from_raw, const std::optional<std::string>& to_raw,
                             const std::string& today) {
  std::optional<std::string> from = from_raw ? std::optional(trimmed(*from_raw)) : std::nullopt;
  std::optional<std::string> to = to_raw ? std::optional(trimmed(*to_raw)) : std::nullopt;
  if (from && from->empty()) from.reset();
  if (to && to->empty()) to.reset();
  if (!from && !to) return {today, today};
  // The bound given stands for the other; a refusal quotes what was sent.
  const std::string& from_sent = from ? *from_raw : *to_raw;
  const std::string& to_sent = to ? *to_raw : *from_raw;
  const std::string from_text = from ? *from : *to;
  const std::string to_text = to ? *to : *from;
  auto day = [](const std::string& text, const std::string& sent) {
    try {
      return parse_date_with_format(text, "%Y-%m-%d");
    } catch (const Error&) {
      refuse(400, "Not a day: " + sent);
    }
  };
  const CalendarDate first = day(from_text, from_sent);
  const CalendarDate last = day(to_text, to_sent);
  if (first > last) refuse(400, "The period ends before it starts");
  if (days_from_civil(last) - days_from_civil(first) > kMaxRangeDays) refuse(400, "The period is too long");
  return {date_text(first), date_text(last)};
}

// Where the change journal stood: its identity and head revision. Every
// write of a journaled table moves the head, whoever writes (a command, a
// LAN handler, another till on a shared database), and a restored file or a
// moved shop comes with another identity.
struct JournalMark {
  std::string identity;
  std::int64_t head = 0;
  bool operator==(const JournalMark&) const = default;
};

// The tables the view is read from: the sales and the day's treasury.
constexpr std::array<std::string_view, 6> kViewTables = {"sales",         "shifts",           "cash_movements",
                                                          "work_sessions", "pending_handovers", "customer_returns"};

// The journal's mark, when it says whether the view can have changed: with
// `check_tables`, only when every table of the view carries its journal
// triggers. Nothing without a journal, for an empty one (its head moves from
// 0 again after a wipe), on a phone (its copy of the shop takes the PC's
// changes with the triggers set aside) and on any failure.
std::optional<JournalMark> view_journal_mark(db::DbState& db, bool check_tables) {
  if (phone::phone_mode_enabled()) return std::nullopt;
  try {
    return db::read_only(db, [&](db::Connection& c) -> std::optional<JournalMark> {
      if (check_tables) {
        for (std::string_view table : kViewTables)
          if (!db::journal_triggers_present(c, table)) return std::nullopt;
      }
      JournalMark mark{db::sync_journal_identity(c), c.one("SELECT COALESCE(max(rev), 0) FROM sync_changes", {},
                                                           [](const db::Row& r) { return r.i64(0); })};
      if (mark.identity.empty() || mark.head == 0) return std::nullopt;
      return mark;
    });
  } catch (const Error&) {
    return std::nullopt;
  }
}

// The tags of the views last read, by database and view (the range and
// whether the treasury is in it), with the journal's mark taken before each
// view was read. While the mark is where it was, the view is what it was: a
// phone polling with that tag is answered "unchanged" without the day being
// read again.
class KnownViews {
 public:
  // The mark the view had when it was read with this tag, if it was.
  std::optional<JournalMark> mark_of(const std::shared_ptr<db::DbState>& db, const std::string& view,
                                     const std::string& tag) {
    std::lock_guard lock(m_);
    const auto it = views_.find(key(db, view));
    if (it == views_.end() || it->second.db.lock() != db || it->second.tag != tag) return std::nullopt;
    return it->second.mark;
  }
  void remember(const std::shared_ptr<db::DbState>& db, const std::string& view, JournalMark mark, std::string tag) {
    std::lock_guard lock(m_);
    if (views_.size() >= kMaxViews) views_.clear();
    views_[key(db, view)] = {db, std::move(mark), std::move(tag)};
  }

 private:
  static constexpr std::size_t kMaxViews = 256;
  struct Seen {
    std::weak_ptr<db::DbState> db;
    JournalMark mark;
    std::string tag;
  };
  static std::string key(const std::shared_ptr<db::DbState>& db, const std::string& view) {
    return std::to_string(reinterpret_cast<std::uintptr_t>(db.get())) + ' ' + view;
  }
  std::mutex m_;
  std::map<std::string, Seen> views_;
};

KnownViews& known_views() {
  static KnownViews views;
  return views;
}

std::string shop_view_reply(const std::string& today, const DayRange& range, const std::string& tag,
                            const std::string* sales_text, const std::string* treasury) {
  std::string out = "{\"today\":" + nlohmann::json(today).dump() + ",\"from\":" + nlohmann::json(range.from).dump() +
                    ",\"to\":" + nlohmann::json(range.to).dump() + ",\"readAt\":" +
                    nlohmann::json(purchases::purchase_timestamp_text()).dump() + ",\"tag\":\"" + tag +
                    "\",\"unchanged\":" + (sales_text ? "false" : "true");
  if (sales_text) out += ",\"sales\":" + *sales_text;
  out += ",\"treasury\":" + (sales_text ? *treasury : std::string("null")) + "}";
  return out;
}

LanResponse shop_view(const LanServerState& state, LanRequest& req) {
  const QueryReader q(req.query);
  const auto from = q.text("from");
  const auto to = q.text("to");
  const auto known = q.text("known");
  const AuthContext& who = require_flag(req, auth::perm::kViewSalesHistory);
  const std::string today = staff::local_date_today();
  const DayRange range = shop_view_day_range(from, to, today);
  const auto db_held = lan_db(state);
  db::DbState& db = *db_held;
  const bool with_treasury =
      range.from == range.to && auth::has_permission(who.role, who.permissions, auth::perm::kViewDayTreasury);
  const std::string view = range.from + ' ' + range.to + (with_treasury ? " treasury" : "");
  const bool asks_known = known && !known->empty();
  if (asks_known) {
    if (const auto seen = known_views().mark_of(db_held, view, *known); seen && view_journal_mark(db, false) == seen)
      return json_reply(shop_view_reply(today, range, *known, nullptr, nullptr));
  }
  // Taken before the view is read: a write landing in between is then seen
  // as a change by the next poll, never hidden by it.
  const auto mark = view_journal_mark(db, true);
  // Only the range's days are read, by business date, else by the day of
  // the timestamp: the poll's cost follows the days asked, not the history.
  const auto sales = answering(500, [&] { return sales::sales_between_dates(db, range.from, range.to); });
  std::string treasury = "null";
  if (with_treasury) {
    treasury = answering(500, [&] {
      const auto report = cash::cash_report_dispatch(db, {std::nullopt, range.from, std::nullopt, std::nullopt});
      return json::to_json_text(cash::treasury_summary_of(report, true, true, true));
    });
  }
  std::string sales_text;
  sales::write_sales(sales_text, sales);
  const std::string document = "{\"from\":" + nlohmann::json(range.from).dump() + ",\"to\":" +
                               nlohmann::json(range.to).dump() + ",\"sales\":" + sales_text +
                               ",\"treasury\":" + treasury + "}";
  const std::string tag = content_tag(document, 16);
  if (mark) known_views().remember(db_held, view, *mark, tag);
  const bool unchanged = asks_known && *known == tag;
  return json_reply(shop_view_reply(today, range, tag, unchanged ? nullptr : &sales_text, &treasury));
}

struct Catalogue {
  std::vector<db::Product> products;
  std::vector<contacts::Contact> contacts;
};

Catalogue catalogue_access(const LanServerState& state, const LanRequest& req) {
  require_flag(req, auth::perm::kViewContacts);
  const auto db_held = lan_db(state);
  db::DbState& db = *db_held;
  Catalogue out;
  out.products = answering(500, [&] { return db::products_with_batch_prices(db); });
  out.contacts = answering(500, [&] { return contacts::contacts_read(db); });
  return out;
}

// id -> tag, keys in byte order; a later record of the same id wins.
std::string index_map(const std::map<std::string, std::string>& tags) {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [id, tag] : tags) out[id] = tag;
  return out.dump();
}

LanResponse catalogue_index(const LanServerState& state, LanRequest& req) {
  const auto known = QueryReader(req.query).text("known");
  const Catalogue cat = catalogue_access(state, req);
  std::map<std::string, std::string> products;
  std::map<std::string, std::string> contacts;
  for (const auto& p : cat.products) products[p.id] = content_tag(db::product_to_json(p), 12);
  for (const auto& c : cat.contacts) contacts[c.id] = content_tag(json::to_json_text(c), 12);
  const std::string products_map = index_map(products);
  const std::string contacts_map = index_map(contacts);
  const std::string tag = content_tag("[" + products_map + "," + contacts_map + "]", 16);
  const bool unchanged = known && *known == tag;
  std::string out = "{\"tag\":\"" + tag + "\",\"unchanged\":" + (unchanged ? "true" : "false");
  if (!unchanged) out += ",\"products\":" + products_map + ",\"contacts\":" + contacts_map;
  out += "}";
  return json_reply(std::move(out));
}

LanResponse catalogue_pick(const LanServerState& state, LanRequest& req) {
  const auto body = read_json_body<PickRequest>(req);
  if (body.products.size() > kMaxPick || body.contacts.size() > kMaxPick) refuse(400, "Too many records at once");
  const Catalogue cat = catalogue_access(state, req);
  const std::set<std::string> product_ids(body.products.begin(), body.products.end());
  const std::set<std::string> contact_ids(body.contacts.begin(), body.contacts.end());
  std::string out = "{\"products\":[";
  bool first = true;
  for (const auto& p : cat.products) {
    if (!product_ids.contains(p.id)) continue;
    if (!first) out += ',';
    first = false;
    db::write_product_json(p, out);
  }
  out += "],\"contacts\":[";
  first = true;
  for (const auto& c : cat.contacts) {
    if (!contact_ids.contains(c.id)) continue;
    if (!first) out += ',';
    first = false;
    json::append_json(out, c);
  }
  out += "]}";
  return json_reply(std::move(out));
}

}  // namespace

void register_phone_view_routes(Router& r) {
  r.get("/shop-view", Group::Protected, shop_view);
  r.get("/sync/catalogue", Group::Protected, catalogue_index);
  r.post("/sync/catalogue/pick", Group::Protected, catalogue_pick);
}

}  // namespace kr::app::server
