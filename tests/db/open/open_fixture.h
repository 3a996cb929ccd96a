#pragma once
// A fresh database of either dialect, opened through open_database, and the
// small readers the opening tests share.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/config/types.h"
#include "db/frame/connection.h"
#include "tests/support/dialects.h"

namespace kr::test {

class OpenDbTest : public DialectTest {
 protected:
  void SetUp() override;
  db::DatabaseTarget target() const;
  // Opens the database again, replacing conn_.
  void reopen();
  std::int64_t count(const std::string& sql);
  std::string text(const std::string& sql);
  std::string error_of(const std::string& sql);
  std::string open_error();
};

// Every row of every table of the database, as sorted texts per table, for
// comparing a database before and after a step.
std::vector<std::string> database_snapshot(db::Connection& c);

}  // namespace kr::test
