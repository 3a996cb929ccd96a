// Price lists on both dialects: normalisation and refusals before any write,
// whole replacement of items and customers, versions, archiving and return.
#include <gtest/gtest.h>

#include <regex>

#include "db/catalog/price_lists.h"
#include "db/catalog/recycle_bin.h"
#include "db/frame/pg_connection.h"
#include "db/stock/stock_locks.h"
#include "tests/db/auth/auth_fixture.h"
#include "tests/support/pg.h"

#include <functional>
#include <thread>

namespace kr::db {
namespace {

using test::error_of;

class PriceLists : public test::AuthTest {
 protected:
  void SetUp() override {
    test::AuthTest::SetUp();
    db().run([](Connection& c) {
      for (const char* p : {"p1", "p2"})
        c.execute(c.render("INSERT INTO products (id, name) VALUES ({p1}, {p1})"), {std::string(p)});
      for (const auto& [id, type] : {std::pair{"c1", "client"}, {"c2", "reseller"}, {"s1", "supplier"}})
        c.execute(c.render("INSERT INTO contacts (id, type, name) VALUES ({p1}, {p2}, {p1})"),
                  {std::string(id), std::string(type)});
    });
  }
  static nlohmann::json item(const std::string& id, double price) { return nlohmann::json::array({id, price}); }
  static nlohmann::json items(std::initializer_list<nlohmann::json> list) { return nlohmann::json(std::vector<nlohmann::json>(list)); }
  // `n` items, each for its own article (none stored).
  static nlohmann::json many_items(int n) {
    nlohmann::json out = nlohmann::json::array();
    for (int i = 0; i < n; ++i) out.push_back(item("x" + std::to_string(i), 1));
    return out;
  }
  static PriceList list(const nlohmann::json& v) { return json::read_value_as<PriceList>(v); }
  struct Beside {
    std::string waiting, other, save;
  };
  // A save of `saved` on its own thread while another till's transaction on
  // `other` holds what it needs; once the save waits for a lock, `then` on
  // `other` and its commit (its rollback when either throws), and the save
  // waited for. What each threw ("<no error>" when nothing), and what
  // wait_for_lock_waiters answered ("" when the save waited).
  Beside save_beside(Connection& other, const nlohmann::json& saved, const std::function<void()>& then) {
    Beside out{"", "", "-"};
    std::thread saving([&] { out.save = error_of([&] { store_price_list(db(), list(saved)); }); });
    out.waiting = test::wait_for_lock_waiters(pg_url(), 1);
    out.other = error_of([&] {
      then();
      other.batch("COMMIT");
    });
    if (out.other != "<no error>") other.batch("ROLLBACK");
    saving.join();
    return out;
  }
  std::string versions(const std::string& id) {
    return db().run([&](Connection& c) {
      std::string out;
      c.each(c.render("SELECT version, payload FROM price_list_versions WHERE price_list_id = {p1} ORDER BY version"),
             {id}, [&](const Row& r) { out += std::to_string(r.i64(0)) + " " + r.text(1) + "\n"; });
      return out;
    });
  }
};

TEST_P(PriceLists, BadInputIsRefusedAndWritesNothing) {
  store_price_list(db(), list({{"id", "pl"}, {"name", "Gros"}, {"items", items({item("p1", 5)})}, {"customerIds", {"c1"}}}));
  const auto before = load_price_lists(db());
  const struct {
    nlohmann::json value;
    std::string error;
  } cases[] = {
      {{{"id", "pl"}, {"name", "  "}}, "Le nom du tarif est obligatoire"},
      {{{"id", "pl"}, {"name", "T"}, {"effectiveFrom", "2024-13-01"}}, "Les dates du tarif doivent être valides"},
      {{{"id", "pl"}, {"name", "T"}, {"effectiveTo", "01/02/2024"}}, "Les dates du tarif doivent être valides"},
      {{{"id", "pl"}, {"name", "T"}, {"effectiveFrom", "2024-02-02"}, {"effectiveTo", "2024-02-01"}},
       "La date de fin doit suivre la date de début"},
      // Compared as written these passed: "2024-9-1" sorts after "2024-10-31".
      {{{"id", "pl"}, {"name", "T"}, {"effectiveFrom", "2024-10-31"}, {"effectiveTo", "2024-9-1"}},
       "La date de fin doit suivre la date de début"},
      {{{"id", "pl"}, {"name", "T"}, {"items", items({item("p1", 5e9)})}}, "Un article du tarif contient un prix invalide"},
      {{{"id", "pl"}, {"name", std::string(501, 'T')}}, "Texte trop long : 500 caractères au plus"},
      {{{"id", "pl\n"}, {"name", "T"}}, "Identifiant invalide : 128 octets au plus, sans caractère de contrôle"},
      {{{"id", "pl"}, {"name", "T"}, {"items", items({item("p1", -1)})}}, "Un article du tarif contient un prix invalide"},
      {{{"id", "pl"}, {"name", "T"}, {"items", items({item(" ", 1)})}}, "Un article du tarif contient un prix invalide"},
      {{{"id", "pl"}, {"name", "T"}, {"items", items({item("p1", 1), {{"productId", "p1"}, {"price", 2}}})}},
       "Un article apparaît deux fois dans le tarif"},
      // Refused whole, before its items are checked or written.
      {{{"id", "pl"}, {"name", "T"}, {"items", many_items(100'001)}},
       "Trop de lignes : 100 000 au plus par document, partagez-le en plusieurs"},
      {{{"id", "pl"}, {"name", "T"}, {"customerIds", {"c1", "s1"}}}, "Un client assigné est introuvable"},
      {{{"id", "pl"}, {"name", "T"}, {"customerIds", {"nobody"}}}, "Un client assigné est introuvable"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { store_price_list(db(), list(c.value)); }), c.error) << c.value;
  // A product that is not stored fails on its foreign key, the trailing space included.
  EXPECT_FALSE(error_of([&] { store_price_list(db(), list({{"id", "pl"}, {"name", "T"}, {"items", items({item("p1", 1), item("p1 ", 1)})}})); })
                   .empty());
  EXPECT_EQ(load_price_lists(db()), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM price_list_versions"), 1);

  for (const nlohmann::json& bad : {nlohmann::json{{"id", "x"}, {"name", "T"}, {"priority", 1.5}},
                                    nlohmann::json{{"id", "x"}, {"name", "T"}, {"items", nullptr}},
                                    nlohmann::json{{"id", "x"}, {"name", "T"}, {"active", "yes"}}})
    EXPECT_FALSE(error_of([&] { list(bad); }).empty()) << bad;
}

// A phone following a PC stores the PC's tariffs as the PC holds them: a
// list stored there before its checks (a price past the bound, a long name, dates in another form or that cross since they are read as
// dates, a customer the shop has moved to the suppliers' side) is the shop's
// tariff. Refused, the phone kept the list's older version and its prices.
// Ids and finite prices of 0 or more are still checked, and each article once.
TEST_P(PriceLists, TheShopsCopyTakesThePcsListsAsTheyStand) {
  store_price_list(db(), list({{"id", "pl"}, {"name", "Gros"}, {"items", items({item("p1", 5)})}}));
  const struct {
    const char* what;
    nlohmann::json value;
  } taken[] = {
      {"a price past the bound", {{"id", "pl"}, {"name", "T"}, {"items", items({item("p1", 5e9)})}}},
      {"a long name", {{"id", "pl"}, {"name", std::string(501, 'T')}}},
      {"an empty name", {{"id", "pl"}, {"name", ""}}},
      {"a date in another form", {{"id", "pl"}, {"name", "T"}, {"effectiveTo", "01/02/2024"}}},
      {"crossed dates", {{"id", "pl"}, {"name", "T"}, {"effectiveFrom", "2024-10-31"}, {"effectiveTo", "2024-9-1"}}},
      {"a customer now a supplier", {{"id", "pl"}, {"name", "T"}, {"customerIds", {"c1", "s1"}}}},
  };
  // A user's save refuses each of them (BadInputIsRefusedAndWritesNothing).
  for (const auto& t : taken)
    EXPECT_EQ(error_of([&] { store_price_list(db(), list(t.value), PriceListSource::ShopCopy); }), "<no error>")
        << t.what;
  const auto held = load_price_lists(db());
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].customer_ids, (std::vector<std::string>{"c1", "s1"}));
  store_price_list(db(), list({{"id", "pl"}, {"name", "T"}, {"effectiveFrom", "2024-9-1"}, {"items", items({item("p1", 5e9)})}}),
                   PriceListSource::ShopCopy);
  EXPECT_EQ(load_price_lists(db())[0].effective_from, "2024-09-01");
  EXPECT_EQ(load_price_lists(db())[0].items.at(0).price, 5e9);

  const struct {
    nlohmann::json value;
    std::string error;
  } refused[] = {
      {{{"id", "pl\n"}, {"name", "T"}}, "Identifiant invalide : 128 octets au plus, sans caractère de contrôle"},
      {{{"id", "pl"}, {"name", "T"}, {"items", items({item(" ", 1)})}}, "Un article du tarif contient un prix invalide"},
      {{{"id", "pl"}, {"name", "T"}, {"items", items({item("p1", -1)})}}, "Un article du tarif contient un prix invalide"},
      {{{"id", "pl"}, {"name", "T"}, {"items", items({item("p1", 1), item("p1", 2)})}},
       "Un article apparaît deux fois dans le tarif"},
      {{{"id", "pl"}, {"name", "T"}, {"customerIds", {"nobody"}}}, "Un client assigné est introuvable"},
  };
  for (const auto& r : refused)
    EXPECT_EQ(error_of([&] { store_price_list(db(), list(r.value), PriceListSource::ShopCopy); }), r.error) << r.value;
  EXPECT_EQ(load_price_lists(db())[0].items.at(0).price, 5e9);
}

TEST_P(PriceLists, SaveNormalisesVersionsAndListsInOrder) {
  EXPECT_TRUE(load_price_lists(db()).empty());
  const PriceList first = store_price_list(db(), list({{"id", " "}, {"name", "  Tarif   gros "}}));
  EXPECT_TRUE(std::regex_match(first.id, std::regex("price-list-[0-9]+-[0-9a-f]+"))) << first.id;
  EXPECT_EQ(json::to_json_text(first), R"({"id":")" + first.id +
                                           R"(","name":"Tarif gros","priority":0,"effectiveFrom":null,)"
                                           R"("effectiveTo":null,"active":true,"items":[],"customerIds":[]})");
  PriceList again = list({{"id", first.id}, {"name", "Tarif gros"}, {"effectiveFrom", "  "},
                          {"effectiveTo", " 2024-5-1 "}, {"items", items({item("p2", 0), item("p1", 3.5)})},
                          {"customerIds", {"c2", "c1", "c2"}}});
  const PriceList second = store_price_list(db(), again);
  EXPECT_EQ(second.customer_ids, (std::vector<std::string>{"c1", "c2"}));
  EXPECT_EQ(second.effective_from, std::nullopt);
  EXPECT_EQ(second.effective_to, std::optional<std::string>("2024-05-01"));
  EXPECT_EQ(versions(first.id), "1 " + json::to_json_text(first) + "\n2 " + json::to_json_text(second) + "\n");

  store_price_list(db(), list({"b", "Beta", 5}));
  store_price_list(db(), list({{"id", "a"}, {"name", "Alpha"}, {"priority", 5}, {"active", false}}));
  store_price_list(db(), list({{"id", "n"}, {"name", "Neg"}, {"priority", -1}}));
  std::string order;
  for (const auto& l : load_price_lists(db())) order += l.id + (l.active ? " " : "(off) ");
  EXPECT_EQ(order, "a(off) b " + first.id + " n ");
  const PriceList stored = load_price_lists(db())[2];
  EXPECT_EQ(stored.items, (std::vector<PriceListItem>{{"p1", 3.5}, {"p2", 0}}));  // by product id

  // A deleted product leaves every list; an unknown archive id is no error.
  delete_product_to_bin(db(), "p2", "");
  EXPECT_EQ(load_price_lists(db())[2].items, (std::vector<PriceListItem>{{"p1", 3.5}}));
  archive_price_list_row(db(), "nowhere");
  archive_price_list_row(db(), first.id);
  EXPECT_EQ(load_price_lists(db()).size(), 3u);
  store_price_list(db(), list({first.id, "Tarif gros"}));
  EXPECT_EQ(load_price_lists(db()).size(), 4u);
  EXPECT_EQ(count("SELECT MAX(version) FROM price_list_versions WHERE price_list_id = '" + first.id + "'"), 3);
}

// Another till's sale of two articles of the list, waiting on the first
// behind a third session while the list is saved: the list's items hold
// their articles (the key they refer to) in the order every stock writer
// locks them, or the sale and the save each hold one the other waits for.
TEST_P(PriceLists, ASaveBesideASaleOfItsArticlesDoesNotDeadlock) {
  if (sqlite()) GTEST_SKIP() << "two tills share a PostgreSQL database";
  db::DatabaseTarget target = db::PostgresTarget{pg_url()};
  DbState till(ResolvedDbConfig{{}, target, {}}, PgConnection::connect(pg_url()));
  const test::BesideASale o = test::write_beside_a_waiting_sale(pg_url(), till, "p1", {"p1", "p2"}, [&] {
    store_price_list(db(), list({{"id", "pl"}, {"name", "Gros"}, {"items", items({item("p2", 8), item("p1", 9)})}}));
  });
  ASSERT_EQ(o.waiting, "");
  EXPECT_EQ(o.sale, "<no error>");
  EXPECT_EQ(o.write, "<no error>");
  EXPECT_EQ(load_price_lists(db()).size(), 1u);
}

// A sale on account takes its customer's row, then its articles; a save of
// a list of those articles assigned to that customer must take them in the
// same order, or the sale holds the customer waiting for an article whose
// key the save holds while the save waits for the customer.
TEST_P(PriceLists, ASaveBesideASaleOnAccountOfItsCustomerDoesNotDeadlock) {
  if (sqlite()) GTEST_SKIP() << "two tills share a PostgreSQL database";
  auto sale = PgConnection::connect(pg_url());
  sale->begin(TxMode::Deferred);
  sale->execute("SELECT 1 FROM contacts WHERE id = 'c1' FOR UPDATE");
  const Beside o = save_beside(
      *sale,
      {{"id", "pl"}, {"name", "Gros"}, {"items", items({item("p1", 8), item("p2", 9)})}, {"customerIds", {"c1"}}},
      [&] { stock::lock_products_for_stock(*sale, {"p1", "p2"}); });
  ASSERT_EQ(o.waiting, "");
  EXPECT_EQ(o.other, "<no error>");
  EXPECT_EQ(o.save, "<no error>");
  EXPECT_EQ(load_price_lists(db()).size(), 1u);
}

// An article deleted on another till takes its row, then its deletion
// removes its lines from every list; a save of a list holding it must not
// take those lines before the article, or each waits on what the other holds.
TEST_P(PriceLists, ASaveBesideTheDeletionOfOneOfItsArticlesDoesNotDeadlock) {
  if (sqlite()) GTEST_SKIP() << "two tills share a PostgreSQL database";
  store_price_list(db(), list({{"id", "pl"}, {"name", "Gros"}, {"items", items({item("p1", 8), item("p2", 9)})}}));
  auto removal = PgConnection::connect(pg_url());
  removal->begin(TxMode::Deferred);
  stock::lock_products_for_stock(*removal, {"p1"});
  const Beside o = save_beside(*removal,
                               {{"id", "pl"}, {"name", "Gros"}, {"items", items({item("p1", 7), item("p2", 7)})}},
                               [&] { removal->execute("DELETE FROM products WHERE id = 'p1'"); });
  ASSERT_EQ(o.waiting, "");
  EXPECT_EQ(o.other, "<no error>");
  // The save then names an article that is gone, and writes nothing.
  EXPECT_NE(o.save.find("price_list_items"), std::string::npos) << o.save;
  EXPECT_EQ(load_price_lists(db()).at(0).items, (std::vector<PriceListItem>{{"p2", 9}}));
}

KR_BOTH_DIALECTS(PriceLists);

}  // namespace
}  // namespace kr::db
