// What a page asks of the file dialogs, read without a display.
#include <gtest/gtest.h>

#include "app/shell/file_dialog_request.h"

namespace kr::app::shell {
namespace {

TEST(FileDialogRequest, ReadsTheOptionsAPageSends) {
  const auto open = read_file_dialog_request(
      "plugin:dialog|open",
      R"({"options":{"multiple":false,"directory":false,"filters":[{"name":"Copie KR","extensions":["sqlite","db","krbk"]}]}})");
  EXPECT_FALSE(open.save);
  EXPECT_FALSE(open.multiple);
  ASSERT_EQ(open.filters.size(), 1u);
  EXPECT_EQ(open.filters[0].name, "Copie KR");
  // Each extension gives two patterns, as written and in upper case, in the order sent: "db"
  // becomes *.db and *.DB. A mixed form such as *.Db is not added.
  EXPECT_EQ(open.filters[0].patterns,
            (std::vector<std::string>{"*.sqlite", "*.SQLITE", "*.db", "*.DB", "*.krbk", "*.KRBK"}));

  // The payload asks for several files and for a directory on purpose: for a save request both
  // must come out false.
  const auto save = read_file_dialog_request(
      "plugin:dialog|save",
      R"({"options":{"defaultPath":"KR-restore.dump","multiple":true,"directory":true,"filters":[{"name":"PostgreSQL dump","extensions":["dump"]}]}})");
  EXPECT_TRUE(save.save);
  EXPECT_EQ(save.default_path, "KR-restore.dump");
  EXPECT_FALSE(save.multiple);  // a save dialog names one file
  EXPECT_FALSE(save.directory);
}

TEST(FileDialogRequest, LeavesOutWhatIsNotAPlainExtension) {
  struct Case {
    const char* payload;
    std::size_t filters;
  };
  // Malformed options give no filters instead of an error. In the fifth row no extension is
  // usable, so the filter itself goes. In the last, "csv" keeps the first filter and the empty
  // second one is dropped, leaving 1.
  const Case cases[] = {
      {"", 0},
      {"[]", 0},
      {R"({"options":null})", 0},
      {R"({"options":{"filters":"csv"}})", 0},
      {R"({"options":{"filters":[{"name":"x","extensions":["","*","../a","a b",7]}]}})", 0},
      {R"({"options":{"filters":[{"name":"x","extensions":["*","csv"]},{"extensions":[]}]}})", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_file_dialog_request("plugin:dialog|open", c.payload).filters.size(), c.filters) << c.payload;
  }
}

}  // namespace
}  // namespace kr::app::shell
