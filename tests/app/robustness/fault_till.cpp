#include <map>
#include <regex>
#include <set>

#include "db/frame/connection.h"
#include "db/util/sql_quote.h"
#include "tests/app/robustness/fault_rows.h"

namespace kr::test {

namespace {

std::vector<FaultArea>& areas() {
  static std::vector<FaultArea> a;
  return a;
}

struct AreaFixture {
  std::string base;
  std::function<void(FaultTill&)> build;
};
std::map<std::string, AreaFixture>& area_fixtures() {
  static std::map<std::string, AreaFixture> f;
  return f;
}

nlohmann::json checkout_args(const std::string& token, const std::string& cashier_id, const std::string& session_id,
                             const std::string& id) {
  nlohmann::json items = nlohmann::json::array({{{"id", "p1"}, {"name", "Article 1"}, {"quantity", 2}, {"price", 10}},
                                                {{"id", "p2"}, {"name", "Article 2"}, {"quantity", 1}, {"price", 4}}});
  nlohmann::json sale = {{"id", id},           {"items", items},         {"subtotal", 24},
                         {"discount", 0},      {"total", 24},            {"paymentMethod", "cash"},
                         {"clientNumber", 1},  {"cashierName", "x"},     {"cashierId", cashier_id},
                         {"businessDate", "2025-03-01"}, {"sessionId", session_id}};
  nlohmann::json session = {{"registerId", "r"}, {"activeClient", 1}, {"discount", 0},
                            {"clientCarts", nlohmann::json::object()}, {"updatedAt", "t"}};
  return {{"payload", {{"sale", sale}, {"session", session}, {"authToken", token}}}};
}

}  // namespace

std::string mask_text(std::string out) {
  static const std::regex id_part("-[0-9]{10,}-[0-9a-f]+");
  static const std::regex hex_run("[0-9a-fA-F]{16,}");
  static const std::regex passkey_hash("\\$argon2[a-z]*\\$[^'|\"]*");
  static const std::regex b64_run("[A-Za-z0-9+/_-]{32,}={0,2}");
  // Unix seconds (a batch's arrival, a passkey's change).
  static const std::regex unix_seconds("\\b1[0-9]{9}\\b");
  static const std::regex stamp("[0-9]{4}-[0-9]{2}-[0-9]{2}[T ][0-9]{2}:[0-9]{2}:[0-9]{2}(\\.[0-9]+)?(Z|[+-][0-9]{2}:?[0-9]{2})?");
  // A customer made at a repair intake by an older build is "ct-" and a
  // suffix alone (a timed one is an id part as any other).
  static const std::regex short_contact_id("\\bct-[0-9a-f]+\\b(?!-)");
  // A backup's status carries how long its copy and drill took; a recovery
  // code is drawn anew by every run that makes one.
  static const std::regex recovery_code("\\b[0-9A-Z]{4}(-[0-9A-Z]{4}){5}\\b");
  // PostgreSQL keeps the shop's code itself, without its dashes.
  static const std::regex stored_recovery_code("\\b[0-9A-Z]{24}\\b");
  static const std::regex archive_stamp("KR-auto-[0-9]{8}-[0-9]{6}");
  // An employee's number is drawn at random when none is typed.
  static const std::regex employee_number("\\bEMP-[0-9a-f]+\\b");
  // (PostgreSQL's row text doubles the quotes inside a value.)
  static const std::regex measured_seconds("\"(rpo|rto)Seconds(\"+):[-0-9.e+]+");
  // A device test's answer says how long it took (0 or 1 ms from run to run).
  static const std::regex measured_millis("\"durationMs\":[0-9]+");
  out = std::regex_replace(out, passkey_hash, "A#");
  out = std::regex_replace(out, short_contact_id, "ct-#");
  out = std::regex_replace(out, employee_number, "EMP-#");
  out = std::regex_replace(out, measured_seconds, "\"$1Seconds$2:S#");
  out = std::regex_replace(out, measured_millis, "\"durationMs\":D#");
  out = std::regex_replace(out, recovery_code, "R#");
  out = std::regex_replace(out, stored_recovery_code, "R#");
  out = std::regex_replace(out, archive_stamp, "KR-auto-T#");
  out = std::regex_replace(out, id_part, "-#");
  out = std::regex_replace(out, stamp, "T#");
  out = std::regex_replace(out, unix_seconds, "U#");
  out = std::regex_replace(out, hex_run, "H#");
  out = std::regex_replace(out, b64_run, "B#");
  return out;
}

// The lines only one of two dumps holds, each with its table: what a failed
// comparison shows in place of both dumps whole.
std::string dump_diff(const std::string& want, const std::string& got) {
  const auto lines = [](const std::string& text) {
    std::multiset<std::string> out;
    std::string table, line;
    for (char ch : text) {
      if (ch != '\n') {
        line += ch;
        continue;
      }
      if (line.rfind("== ", 0) == 0) table = line.substr(3);
      else out.insert(table + ": " + line);
      line.clear();
    }
    return out;
  };
  const auto a = lines(want), b = lines(got);
  std::string out;
  int shown = 0;
  for (const auto& l : a)
    if (!b.count(l) && shown++ < 20) out += "  - " + l + "\n";
  for (const auto& l : b)
    if (!a.count(l) && shown++ < 40) out += "  + " + l + "\n";
  return out;
}

bool register_fault_area(FaultArea area) {
  areas().push_back(std::move(area));
  return true;
}

const std::vector<FaultArea>& fault_areas() { return areas(); }

bool register_fault_fixture(std::string name, std::string base, std::function<void(FaultTill&)> build) {
  area_fixtures().emplace(std::move(name), AreaFixture{std::move(base), std::move(build)});
  return true;
}

FaultTill::FaultTill(const std::string& fixture, db::Dialect dialect) {
  // An area's fixture: its base first, then its own steps.
  std::vector<const AreaFixture*> steps;
  std::string name = fixture;
  for (auto it = area_fixtures().find(name); it != area_fixtures().end(); it = area_fixtures().find(name)) {
    steps.insert(steps.begin(), &it->second);
    name = it->second.base;
  }
  set_up(dialect);
  build_base(name);
  for (const auto* step : steps) step->build(*this);
}

void FaultTill::build_base(const std::string& fixture) {
  clock_on("2025-03-01");
  manager_token = manager();
  cashier_token = cashier();
  for (const auto& u : ok("users_list", {{"authToken", manager_token}})) {
    if (u["role"] == "manager") manager_id = u["id"];
    else cashier_id = u["id"];
  }
  exec("INSERT INTO products (id, name, stock, cost, price) VALUES ('p1', 'Article 1', 5, 6, 10), "
       "('p2', 'Article 2', 3, 2, 4)");
  ok("shift_ensure_active", {{"registerId", "x"}, {"userId", manager_id}, {"userName", "x"}, {"openingFloat", 100},
                             {"businessDate", "2025-03-01"}, {"authToken", manager_token}});
  auto s = ok("session_start", {{"registerId", "x"}, {"businessDate", "2025-03-01"}, {"authToken", cashier_token}});
  session_id = s["id"];
  register_id = s["registerId"];
  if (fixture == "till") return;
  if (fixture == "supplier") {
    exec("INSERT INTO contacts (id, type, name) VALUES ('s1', 'supplier', 'Grossiste')");
    return;
  }
  ok("sales_finalize_register_checkout", sale_args("s1"));
  if (fixture == "sale") return;
  ok("session_end", {{"sessionId", session_id}, {"actualCash", 124}, {"authToken", cashier_token}});
  if (fixture == "ended") return;
  ADD_FAILURE() << "no fault fixture named " << fixture;
}

nlohmann::json FaultTill::sale_args(const std::string& id) { return checkout_args(cashier_token, cashier_id, session_id, id); }

nlohmann::json FaultTill::ok(const std::string& name, const nlohmann::json& args) {
  auto r = call(name, args);
  if (!lenient) EXPECT_TRUE(r.ok) << name << ": " << r.body;
  return r.ok ? r.json() : nlohmann::json();
}

std::string FaultTill::text(const std::string& sql) {
  return db_->run([&](db::Connection& c) { return c.one(sql, {}, [](const db::Row& r) { return r.text(0); }); });
}

namespace {
// The sums of past months the books keep for their positions: kept, or
// not when keeping them failed, and then derived again; never a command's
// own write.
bool kept_sums(const std::string& table) { return table == "ledger_sale_months" || table == "ledger_other_months"; }
}  // namespace

std::string dump_tables(db::Connection& c, bool masked, bool without_events) {
  std::string out;
  [&] {
    if (c.is_postgres()) {
      // A row's own text form: stable for the same values.
      const std::vector<std::string> tables =
          c.list("SELECT tablename::text FROM pg_tables WHERE schemaname = current_schema() ORDER BY 1", {},
                 [](const db::Row& r) { return r.text(0); });
      for (const auto& t : tables) {
        if ((without_events && t == "domain_events") || kept_sums(t)) continue;
        // An event's cursor skips the numbers of an insert that failed and
        // was tried again after the commit: PostgreSQL's sequences never go
        // back. The events' order is their time.
        const std::string row = t == "domain_events" ? "(r.domain, r.action, r.entity_id, r.actor_id, r.occurred_at)" : "r";
        std::multiset<std::string> rows;
        c.each("SELECT " + row + "::text FROM " + quote_sql_identifier(t) + " r", {},
               [&](const db::Row& r) { rows.insert(r.text(0)); });
        out += "== " + t + "\n";
        for (const auto& r : rows) out += r + "\n";
      }
      return;
    }
    std::vector<std::string> tables = c.list(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name", {},
        [](const db::Row& r) { return r.text(0); });
    for (const auto& t : tables) {
      if ((without_events && t == "domain_events") || kept_sums(t)) continue;
      std::vector<std::string> cols = c.list("SELECT name FROM pragma_table_info(?1) ORDER BY cid", {t},
                                             [](const db::Row& r) { return r.text(0); });
      std::string expr;
      for (const auto& col : cols) expr += (expr.empty() ? "" : " || '|' || ") + ("quote(\"" + col + "\")");
      std::multiset<std::string> rows;
      c.each("SELECT " + expr + " FROM \"" + t + "\"", {}, [&](const db::Row& r) { rows.insert(r.text(0)); });
      out += "== " + t + "\n";
      for (const auto& r : rows) out += r + "\n";
    }
  }();
  if (!masked) return out;
  out = mask_text(std::move(out));
  // Rows whose sort order depended on a masked part are sorted again.
  std::multiset<std::string> lines;
  std::string sorted, line;
  for (char ch : out) {
    if (ch != '\n') {
      line += ch;
      continue;
    }
    if (line.rfind("== ", 0) == 0) {
      for (const auto& l : lines) sorted += l + "\n";
      lines.clear();
      sorted += line + "\n";
    } else {
      lines.insert(line);
    }
    line.clear();
  }
  for (const auto& l : lines) sorted += l + "\n";
  return sorted;
}

std::string FaultTill::dump(bool masked, bool without_events) {
  return db_->run([&](db::Connection& c) { return dump_tables(c, masked, without_events); });
}

FaultTill::Sequences FaultTill::sequences() {
  Sequences out;
  if (!postgres()) return out;
  db_->run([&](db::Connection& c) {
    const std::vector<std::string> names =
        c.list("SELECT sequencename::text FROM pg_sequences WHERE schemaname = current_schema()", {},
               [](const db::Row& r) { return r.text(0); });
    for (const auto& n : names)
      out.values.emplace_back(n, c.one("SELECT last_value::text || ', ' || is_called::text FROM " +
                                           quote_sql_identifier(n),
                                       {}, [](const db::Row& r) { return r.text(0); }));
  });
  return out;
}

void FaultTill::restore(const Sequences& s) {
  if (s.values.empty()) return;
  db_->run([&](db::Connection& c) {
    for (const auto& [name, args] : s.values)
      c.exists("SELECT setval(" + sql_quote_literal(quote_sql_identifier(name)) + ", " + args + ")");
  });
}

}  // namespace kr::test
