#pragma once
// What command tests ask of a reply, for any fixture whose `call` answers
// with `ok`, `body` and `json()`: the answer of a command that must succeed,
// the refusal of one that must fail, and a table's rows as text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "db/frame/db_state.h"

namespace kr::test {

// The reply's JSON; a refusal fails the test and gives null.
template <class Reply>
nlohmann::json answer_of(const std::string& name, const Reply& r) {
  EXPECT_TRUE(r.ok) << name << ": " << r.body;
  return r.ok ? r.json() : nlohmann::json();
}

// The refusal's text; an answer fails the test.
template <class Reply>
std::string refusal_of(const std::string& name, const Reply& r) {
  EXPECT_FALSE(r.ok) << name << ": " << r.body;
  return r.body;
}

// Every row of `query`, each column as text ("null" for NULL) ended by "|".
inline std::string rows_text(db::DbState& db, const std::string& query) {
  return db.run([&](db::Connection& c) {
    std::string out;
    c.each(query, {}, [&](const db::Row& r) {
      for (int i = 0; i < r.size(); ++i) out += r.opt_text(i).value_or("null") + "|";
      out += "\n";
    });
    return out;
  });
}

}  // namespace kr::test
