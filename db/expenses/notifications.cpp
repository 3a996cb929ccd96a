/*
 * Stores notices, records who has read them and builds one user's list. The list joins the stored
 * rows visible now with notices computed afresh from customer credit, stock, batches and recurring
 * charges, plus those the caller passes in. Computed notices are not saved; a read mark finds them
 * again because their ids are built from the subject's id in the same way on each call. One clock
 * reading serves the whole list, and read flags and sorting come last, once the list is complete.
 */
#include "db/expenses/notifications.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>

#include "db/contacts/customer_statement.h"
#include "db/error.h"
#include "db/expenses/recurring_charges.h"
#include "db/open/time_text.h"
#include "db/sales/money.h"
#include "db/util/bounds.h"
#include "db/util/calendar.h"
#include "db/util/clock.h"
#include "db/util/coded_text.h"
#include "db/util/utf8.h"

namespace kr::expenses {

namespace {

// Bounds the credit and charge loops. The stock and batch queries carry the same number as a
// literal LIMIT 50, so a change here has to be made there too.
constexpr std::size_t kFamilyCap = 50;


// A level other than these two ranks with "info" instead of failing.
int level_rank(const std::string& level) { return level == "error" ? 2 : level == "warning" ? 1 : 0; }

// Whether `now` lies within the notice's bounds, each inclusive. A bound
// that is not a date-time (a row written around the program) is compared
// as text, as it stands.
bool visible_at(const AppNotification& n, const Instant& now, const std::string& now_text) {
  auto within = [&](const std::optional<std::string>& bound, bool lower) {
    if (!bound) return true;
    // Parsing makes offsets comparable: 10:00+02:00 is 08:00Z, yet as text it would sort after
    // 09:00Z on the same date.
    if (auto at = parse_rfc3339_instant(*bound)) return lower ? *at <= now : *at >= now;
    return lower ? *bound <= now_text : *bound >= now_text;
  };
  return within(n.visible_from, true) && within(n.visible_until, false);
}

// Reads by position, so the two SELECTs that feed it must keep this column order. The read flag
// stays false until a caller sets it.
AppNotification stored_row(const db::Row& r) {
  AppNotification n;
  n.id = r.text(0);
  n.title = r.text(1);
  n.message = r.text(2);
  n.level = r.text(3);
  n.created_at = r.text(4);
  n.visible_from = r.opt_text(5);
  n.visible_until = r.opt_text(6);
  n.created_by_name = r.text(7);
  n.source_kind = r.text(8);
  n.source_id = r.opt_text(9);
  return n;
}

// Sets no visibility bounds, and gives the notices of one list the same created_at. The id must
// come out the same on the next call, or the user's read mark would no longer match.
AppNotification computed(std::string id, std::string title, std::string message, std::string level,
                         std::string source_kind, std::string source_id, const std::string& now_text) {
  AppNotification n;
  n.id = std::move(id);
  n.title = std::move(title);
  n.message = std::move(message);
  n.level = std::move(level);
  n.created_at = now_text;
  n.created_by_name = "Système";
  n.source_kind = std::move(source_kind);
  n.source_id = std::move(source_id);
  return n;
}

}  // namespace


void insert_app_notification(db::DbState& db, const AppNotification& n) {
  // Trimming serves this test alone; title and message are stored as they were sent.
  if (trim_unicode_white_space(n.title).empty() || trim_unicode_white_space(n.message).empty())
    fail("Notification title and message are required");
  if (n.level != "info" && n.level != "warning" && n.level != "error") fail("Unsupported notification level");
  std::optional<Instant> from, until;
  // The assignment inside the condition keeps the parsed instant for the order check below, which
  // therefore compares times rather than texts.
  if (n.visible_from && !(from = parse_rfc3339_instant(*n.visible_from)))
    fail("Notification visibility dates must be ISO-8601");
  if (n.visible_until && !(until = parse_rfc3339_instant(*n.visible_until)))
    fail("Notification visibility dates must be ISO-8601");
  // Equal bounds are refused as well; a notice with just one bound skips this test.
  if (from && until && !(*from < *until)) fail("Notification end must be after its start");
  require_id(n.id);
  require_name(n.title);
  require_name(n.message);
  require_name(n.created_by_name);
  if (n.source_id) require_id(*n.source_id);
  db.run([&](db::Connection& c) {
    c.execute(c.render("INSERT INTO app_notifications (id, title, message, level, created_at, visible_from, "
                       "visible_until, created_by_name, source_kind, source_id) VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, "
                       "{p6}, {p7}, {p8}, {p9}, {p10})"),
              {n.id, n.title, n.message, n.level, n.created_at, n.visible_from, n.visible_until, n.created_by_name,
               n.source_kind, n.source_id});
  });
}

// Finds archived notices and those outside their visibility bounds too, and leaves read false
// because no user is involved.
std::optional<AppNotification> app_notification_by_id(db::DbState& db, const std::string& id) {
  require_id(id);
  return db.run([&](db::Connection& c) {
    return c.optional(c.render("SELECT id,title,message,level,created_at,visible_from,visible_until,created_by_name,"
                               "source_kind,source_id FROM app_notifications WHERE id={p1}"),
                      {id}, stored_row);
  });
}

namespace {

// A computed notice is named by its subject's id behind its family's prefix,
// so its name can be longer than an id: it is one when that subject's id is.
bool notice_id_in_bounds(std::string_view id) {
  if (id_in_bounds(id)) return true;
  // The first matching prefix decides. "stock:p1" is judged by "p1", and
  // "batch-expiry:12:2025-03-01" by "12:2025-03-01". A new family of computed notices needs its
  // prefix here, or a long subject id could make its notices impossible to mark as read.
  for (std::string_view prefix : {"stock:", "customer-credit-overdue:", "batch-expiry:", "overhead:"})
    if (id.starts_with(prefix)) return id_in_bounds(id.substr(prefix.size()));
  return false;
}

}  // namespace

// Does not look the notice up, since a computed one has no row to find. Marking twice keeps a
// single row per notice and user and moves read_at forward to the later call.
void notification_read_mark(db::DbState& db, const std::string& notification_id, const std::string& user_id) {
  if (!notice_id_in_bounds(notification_id)) fail(std::string(kIdInvalid));
  const std::string at = db::rfc3339_auto_now();
  db.run([&](db::Connection& c) {
    c.execute(c.render("INSERT INTO notification_reads (notification_id, user_id, read_at) VALUES ({p1}, {p2}, {p3}) "
                       "ON CONFLICT(notification_id, user_id) DO UPDATE SET read_at = excluded.read_at"),
              {notification_id, user_id, at});
  });
}

// The notices in also skip the visibility test and the family caps, but get their read flag and
// their place in the order like the rest.
std::vector<AppNotification> notifications_collect(db::DbState& db, const std::string& user_id,
                                                   std::vector<AppNotification> also) {
  const SystemTime at = now();
  const std::string now_text = db::rfc3339_auto(at);
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
  // Rounds down, also before 1970, where plain division would round towards zero: -1,500,000,000
  // ns gives -2 seconds, and the next line then finds 500,000,000 ns, keeping the fraction
  // non-negative.
  const Instant now_instant{since_epoch >= 0 ? since_epoch / 1'000'000'000 : -((-since_epoch + 999'999'999) / 1'000'000'000),
                            0};
  const Instant now_exact{now_instant.seconds, since_epoch - now_instant.seconds * 1'000'000'000};
  // The same rounding down for days: second -1 belongs to day -1, not to day 0. The result is a
  // UTC day.
  const std::int64_t day_count = now_instant.seconds >= 0 ? now_instant.seconds / 86400
                                                          : -((-now_instant.seconds + 86399) / 86400);
  const std::string today = date_text(*civil_from_days(day_count));
  // Both dates are texts that the queries compare directly. With today at 2025-03-01 the horizon
  // is 2025-03-31, itself included.
  const std::string horizon = date_text(*civil_from_days(day_count + 30));

  // A coarse first choice: a negative balance is money the customer owes, and a term due today is
  // not yet late. DISTINCT keeps a customer with several late terms from appearing twice. There is
  // no LIMIT because the statement may still show nothing overdue.
  const auto candidates = db.run([&](db::Connection& c) {
    return c.list(c.render("SELECT DISTINCT c.id FROM contacts c JOIN customer_credit_terms t ON t.customer_id=c.id "
                           "WHERE c.type IN ('client','reseller') AND c.balance<0 AND t.due_date<{p1}"),
                  {today}, [](const db::Row& r) { return r.text(0); });
  });
  // One statement per candidate, in order, until 50 are overdue; a
  // customer deleted or retyped meanwhile is passed over, not a failure of
  // everyone's list.
  std::vector<AppNotification> credit;
  for (const auto& id : candidates) {
    // Counts notices made, not customers tried, so candidates that are passed over do not use up
    // the cap.
    if (credit.size() >= kFamilyCap) break;
    contacts::CustomerStatement st;
    try {
      st = contacts::customer_statement_build(db, id);
    } catch (const Error& e) {
      // These two refusals are recognised by their exact wording, so rewording them in the
      // statement code would make one deleted customer fail the whole list.
      const std::string_view why = e.what();
      if (why == "Contact not found" || why == "Statements are available for customers and resellers only") continue;
      throw;
    }
    // Drops remainders of up to half a cent, which would otherwise be announced as an overdue
    // amount of 0.00.
    if (!(st.overdueTotal > 0.005)) continue;
    // The balance is negated for display: -12.5 is shown as 12.5 owed.
    credit.push_back(computed("customer-credit-overdue:" + st.customer.id, "Crédit client en retard",
                              coded_note_text("credit-overdue", {{"name", st.customer.name},
                                                                 {"overdue", sales::round_cents(st.overdueTotal)},
                                                                 {"owed", sales::round_cents(-st.customer.balance)}}),
                              "warning", "customer-credit", st.customer.id, now_text));
  }

  auto out = db.run([&](db::Connection& c) {
    const auto obligations = recurring_obligations_select(c, today);
    // Holds the user's marks for stored and computed notices alike, since both are matched by id.
    std::unordered_set<std::string> read;
    c.each(c.render("SELECT notification_id FROM notification_reads WHERE user_id={p1}"), {user_id},
            [&](const db::Row& r) {
              read.insert(r.text(0));
            });
    std::vector<AppNotification> list;
    c.each("SELECT id,title,message,level,created_at,visible_from,visible_until,created_by_name,source_kind,"
            "source_id FROM app_notifications WHERE archived_at IS NULL",
            {}, [&](const db::Row& r) {
              auto n = stored_row(r);
              // Tested here rather than in SQL, because the stored bounds may carry different
              // offsets and must be compared as instants.
              if (visible_at(n, now_exact, now_text)) list.push_back(std::move(n));
            });
    // An article without a threshold (0) asks for no alert, whatever it holds.
    c.each(c.pick("SELECT id,name,stock,min_stock FROM products WHERE is_active=1 AND min_stock>0 AND "
                   "stock<=min_stock ORDER BY stock-min_stock,name LIMIT 50",
                   "SELECT id,name,stock,min_stock FROM products WHERE is_active=TRUE AND min_stock>0 AND "
                   "stock<=min_stock ORDER BY stock-min_stock,name LIMIT 50"),
            {}, [&](const db::Row& r) {
              // The query puts the largest shortfall first, so its limit keeps the worst cases.
              // With a threshold of 5, a stock of 3 is a warning, and 0 or less is an error.
              const double stock = r.real(2), min = r.real(3);
              list.push_back(computed("stock:" + r.text(0), "Stock faible",
                                      coded_note_text("low-stock", {{"name", r.text(1)}, {"stock", stock},
                                                                    {"threshold", min}}),
                                      stock <= 0 ? "error" : "warning", "product", r.text(0), now_text));
            });
    // Sorted by date, so the limit keeps the batches that expire earliest, with those already
    // expired at the front.
    c.each(c.render("SELECT b.id,p.name,b.expiry_date,b.remaining_quantity FROM inventory_batches b JOIN products p "
                     "ON p.id=b.product_id WHERE b.remaining_quantity>0 AND b.expiry_date IS NOT NULL AND "
                     "b.expiry_date<>'' AND b.expiry_date<={p1} ORDER BY b.expiry_date LIMIT 50"),
            {horizon}, [&](const db::Row& r) {
              const std::string id = std::to_string(r.i64(0));
              const std::string expiry = r.text(2);
              // A batch that expires today still counts as close to expiry; it becomes expired the
              // day after.
              const bool expired = expiry < today;
              // The date is part of the id, so a batch whose expiry is changed gives a new, unread
              // notice even to a user who had read the former one.
              list.push_back(computed("batch-expiry:" + id + ":" + expiry, expired ? "Lot expiré" : "Péremption proche",
                                      coded_note_text(expired ? "batch-expired" : "batch-expiring",
                                                      {{"name", r.text(1)}, {"quantity", r.real(3)}, {"date", expiry}}),
                                      expired ? "error" : "warning", "batch", id, now_text));
            });
    // Counted apart from the loop because obligations also holds charges that are not overdue, and
    // those must not use up the cap.
    std::size_t overdue = 0;
    for (const auto& o : obligations) {
      if (overdue >= kFamilyCap) break;
      if (!o.overdue) continue;
      ++overdue;
      list.push_back(computed("overhead:" + o.id, "Charge échue",
                              coded_note_text("charge-overdue", {{"label", o.label},
                                                                 {"left", sales::round_cents(o.outstanding)},
                                                                 {"due", o.due_date}}),
                              "warning", "recurring-charge", o.id, now_text));
    }
    for (auto& n : credit) list.push_back(std::move(n));
    for (auto& n : also) list.push_back(std::move(n));
    // Has to follow the appends above, otherwise credit notices and the caller's own would keep
    // whatever flag they came with.
    for (auto& n : list) n.read = read.contains(n.id);
    // Unread first, then the more severe, then the newer, with created_at compared as text.
    // Computed notices of one list share their created_at, so on a tie the stable sort keeps them
    // in the order added: stock, batches, charges, credit.
    std::stable_sort(list.begin(), list.end(), [](const AppNotification& a, const AppNotification& b) {
      if (a.read != b.read) return !a.read;
      if (level_rank(a.level) != level_rank(b.level)) return level_rank(a.level) > level_rank(b.level);
      return a.created_at > b.created_at;
    });
    return list;
  });
  return out;
}

}  // namespace kr::expenses
