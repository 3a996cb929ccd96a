#pragma once
// A shop's record as its tills write it, for the books benchmarks: sales of
// three lines (half in cash, each with its drawer movement; a third by card;
// the rest on account to 2,000 customers, who bring cash to settle a third
// of them), and beside them deliveries from suppliers with their invoice
// terms, the payments of half of them, expenses, and the cash carried from
// the safe to the bank. Written straight into the tables, in one
// transaction per call, on SQLite or PostgreSQL.
#include <cstdint>
#include <string>

#include "db/frame/db_state.h"

namespace kr::bench {

inline constexpr const char* kShopItems =
    R"([{"id":"p1","name":"Pain","quantity":2,"price":1.5,"cost":0.8,"vatRate":19},)"
    R"({"id":"p2","name":"Lait","quantity":1,"price":2.25,"cost":1.4,"vatRate":7},)"
    R"({"id":"p3","name":"Sel","quantity":3,"price":0.6,"cost":0.2,"vatRate":0}])";

// The customers, a supplier and the places cash is kept: once per shop.
inline void insert_shop_people(db::DbState& db) {
  db.run([](db::Connection& c) {
    c.batch("BEGIN");
    c.batch(c.is_postgres()
                ? "INSERT INTO contacts (id, type, name, balance) SELECT 'cust-' || i, 'client', 'Client ' || i, -50 "
                  "FROM generate_series(0, 1999) i"
                : "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < 1999) "
                  "INSERT INTO contacts (id, type, name, balance) SELECT 'cust-' || i, 'client', 'Client ' || i, -50 "
                  "FROM k");
    c.batch("INSERT INTO contacts (id, type, name) VALUES ('sup-1', 'supplier', 'Grossiste')");
    c.batch("INSERT INTO cash_locations (id, kind, name) VALUES ('bench-safe', 'safe', 'Coffre'), "
            "('bench-bank', 'bank', 'Banque') ON CONFLICT (id) DO NOTHING");
    c.batch("COMMIT");
  });
}

// A catalogue of `articles` articles in stock, each held in the layers of
// three deliveries: one drawn out, 5 left at 1.00 and 10 at 1.20 (the last
// of a delivery on record), its stock 15 and its average cost between.
inline void insert_shop_stock(db::DbState& db, std::int64_t articles) {
  db.run([&](db::Connection& c) {
    const bool pg = c.is_postgres();
    const std::string series =
        pg ? "generate_series(1, {p1}::bigint) i"
           : "(WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < {p1}) SELECT i FROM k)";
    const std::vector<db::Value> params{articles};
    c.batch("BEGIN");
    c.execute(c.render("INSERT INTO products (id, name, price, cost, stock) SELECT 'art-' || i, 'Article ' || i, 3, "
                       "17.0 / 15, 15 FROM " + series),
              params);
    c.execute(c.render("INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, "
                       "created_at, buying_mode) SELECT 'art-' || i, q.initial, q.remaining, q.cost, q.at, 'unit' FROM " +
                       series + ", (SELECT 10.0 AS initial, 0.0 AS remaining, 1.0 AS cost, '2023-01-05T08:00:00.000Z' "
                       "AS at UNION ALL SELECT 5.0, 5.0, 1.0, '2023-06-05T08:00:00.000Z' UNION ALL SELECT 10.0, 10.0, "
                       "1.2, '2024-06-05T08:00:00.000Z') q"),
              params);
    c.execute("INSERT INTO purchase_batch_links (batch_id, purchase_id) SELECT id, 'bench-delivery' FROM "
              "inventory_batches WHERE unit_cost = 1.2 AND product_id LIKE 'art-%'");
    c.batch("COMMIT");
  });
}

// `count` sales with ids `prefix` followed by 1..count, spread evenly over
// the `days` days from `first_day` (sale i on day i mod days, the day's
// sales a few seconds apart from 08:00), and the records that go with them.
inline void insert_shop_days(db::DbState& db, const std::string& prefix, std::int64_t count,
                             const std::string& first_day, std::int64_t days) {
  db.run([&](db::Connection& c) {
    const bool pg = c.is_postgres();
    // The rows i of the record, its day and its moment.
    const std::string series =
        pg ? "generate_series(1, {p1}::bigint) i"
           : "(WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < {p1}) SELECT i FROM k)";
    const std::string day =
        pg ? "to_char({p2}::text::date + (i % {p3}::bigint)::int, 'YYYY-MM-DD')"
           : "date({p2}, '+' || (i % {p3}) || ' days')";
    const std::string moment =
        pg ? day + " || 'T' || to_char(interval '8 hours' + ((i / {p3}::bigint) % 43200) * interval '1 second', "
                   "'HH24:MI:SS') || '.000Z'"
           : day + " || printf('T%02d:%02d:%02d.000Z', 8 + (i / {p3}) % 43200 / 3600, (i / {p3}) % 3600 / 60, "
                   "(i / {p3}) % 60)";
    const std::string method = "CASE WHEN i % 6 < 3 THEN 'cash' WHEN i % 6 < 5 THEN 'card' ELSE 'credit' END";
    // Every statement names the first four; only the sales' the fifth.
    const std::vector<db::Value> params{count, first_day, days, prefix};
    const auto run = [&](const std::string& sql) { c.execute(c.render(sql), params); };
    const std::string id = pg ? "{p4}::text || i" : "{p4} || i";
    c.batch("BEGIN");
    {
      std::vector<db::Value> with_items = params;
      with_items.emplace_back(std::string(kShopItems));
      c.execute(c.render("INSERT INTO sales (id, timestamp, business_date, items_json, subtotal, total, "
                         "payment_method, cashier_name, cashier_id, register_id, client_id) SELECT " + id + ", " +
                         moment + ", " + day + ", {p5}, 7.05, 7.05, " + method +
                         ", 'Admin', 'u-admin', 'bench-register', CASE WHEN i % 6 = 5 THEN 'cust-' || (i % 2000) END "
                         "FROM " + series),
                with_items);
    }
    run("INSERT INTO customer_credit_terms (sale_id, customer_id, due_date) SELECT " + id + ", 'cust-' || (i % 2000), " +
        day + " FROM " + series + " WHERE i % 6 = 5");
    run("INSERT INTO cash_movements (id, type, amount, timestamp, user_id, user_name, register_id, business_date, "
        "source_id) SELECT 'cm-' || " + id + ", 'sale', 7.05, " + moment + ", 'u-admin', 'Admin', 'bench-register', " +
        day + ", " + id + " FROM " + series + " WHERE i % 6 < 3");
    // A customer settles three sales on account at once, with the note the
    // till's settlement writes, so that their statements see the payment.
    run("INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, register_id, "
        "business_date, source_id) SELECT 'pay-' || " + id + ", 'add', 21.15, " + moment +
        R"(, 'kr:note.credit-payment {"name":"Client ' || (i % 2000) || '"}', )"
        "'u-admin', 'Admin', 'bench-register', " + day + ", 'cust-' || (i % 2000) FROM " + series +
        " WHERE i % 18 = 5");
    // A delivery for every hundred sales, paid on the spot or later.
    run("INSERT INTO purchase_receipts (id, created_at, supplier_id, supplier_name, total, document_date, "
        "amount_paid, user_id, user_name) SELECT 'pur-' || " + id + ", " + moment + ", 'sup-1', 'Grossiste', 476, " +
        day + ", CASE WHEN i % 200 = 0 THEN 476 ELSE 0 END, 'u-admin', 'Admin' FROM " + series +
        " WHERE i % 100 = 0");
    run("INSERT INTO purchase_items (purchase_id, product_id, name, quantity, unit_cost, total) "
        "SELECT 'pur-' || " + id + ", 'p' || n, 'Article', 100, 1, 100 FROM " + series + ", (SELECT 1 AS n UNION ALL "
        "SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4) l WHERE i % 100 = 0 AND " + day + " IS NOT NULL");
    run("INSERT INTO purchase_invoice_terms (purchase_id, payload) SELECT 'pur-' || " + id + ", "
        "'{\"tax_rate\":19,\"payment_method\":\"cash\",\"invoice_number\":\"F-' || i || '\"}' FROM " + series +
        " WHERE i % 100 = 0 AND " + day + " IS NOT NULL");
    run("INSERT INTO supplier_payments (id, supplier_id, supplier_name, amount, method, user_id, user_name, "
        "business_date, timestamp) SELECT 'spay-' || " + id + ", 'sup-1', 'Grossiste', 476, 'bank', 'u-admin', "
        "'Admin', " + day + ", " + moment + " FROM " + series + " WHERE i % 200 = 100");
    run("INSERT INTO expenses (id, timestamp, business_date, category, amount, payment_method, user_id, user_name) "
        "SELECT 'exp-' || " + id + ", " + moment + ", " + day + ", 'Fournitures', 12.5, "
        "CASE WHEN i % 100 = 0 THEN 'cash' ELSE 'card' END, 'u-admin', 'Admin' FROM " + series + " WHERE i % 50 = 0");
    run("INSERT INTO cash_transfers (id, from_location, to_location, amount, actor_id, actor_name, occurred_at, "
        "business_date) SELECT 'tr-' || " + id + ", 'bench-safe', 'bench-bank', 1000, 'u-admin', 'Admin', " + moment +
        ", " + day + " FROM " + series + " WHERE i % 300 = 0");
    c.batch("COMMIT");
  });
}

}  // namespace kr::bench
