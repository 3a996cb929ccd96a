// The tills file: what it reads, how it is written, and how the state's
// changes reach it.
#include <gtest/gtest.h>

#include <fstream>

#include "app/tills/tills_file.h"
#include "app/tills/tills_state.h"
#include "tests/support/temp_dir.h"

namespace kr::test {
namespace {

using app::tills::Place;
using app::tills::Saved;

std::string error_of_read(const std::string& text) {
  try {
    app::tills::read_tills_file(text);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

TEST(TillsFile, ReadsItsFormAndRefusesEverythingElse) {
  const Saved s = app::tills::read_tills_file(
      R"( {"tills":[9,3,3,1,2],"other":{"x":[1]},"places":{"main":{"x":-5,"y":7,"width":800,"height":600,"extra":1}}} )");
  EXPECT_EQ(s.tills, (std::vector<std::uint32_t>{9, 3, 3, 1, 2}));
  EXPECT_EQ(s.places.at("main"), (Place{-5, 7, 800, 600, false, false}));
  EXPECT_EQ(app::tills::read_tills_file("{}"), Saved{});

  const char* bad[] = {
      R"({"places":{"main":{"x":0,"y":0,"height":1}}})",          // no width
      R"({"tills":[-1]})",
      R"({"tills":[2.5]})",
      R"({"tills":[4294967296]})",
      R"({"tills":2})",
      R"({"tills":[2],"tills":[3]})",
      R"({"places":{"main":{"x":0,"x":1,"y":0,"width":1,"height":1}}})",
      R"({"places":{"main":{"x":2147483648,"y":0,"width":1,"height":1}}})",
      R"({"places":{"main":{"x":0,"y":0,"width":1,"height":1,"maximized":1}}})",
      R"([])",
      R"({} x)",
  };
  for (const char* text : bad) EXPECT_NE(error_of_read(text), "") << text;
}

TEST(TillsFile, WritesPrettyJsonAndFlushesThroughATemporaryFile) {
  TempDir dir;
  Saved s;
  s.tills = {2};
  s.places["main"] = Place{0, 0, 1440, 900, true, false};
  app::tills::tills_file_write(dir / "tills.json", s);
  std::ifstream in(dir / "tills.json");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text,
            "{\n  \"tills\": [\n    2\n  ],\n  \"places\": {\n    \"main\": {\n      \"x\": 0,\n      \"y\": 0,\n"
            "      \"width\": 1440,\n      \"height\": 900,\n      \"maximized\": true,\n      \"fullscreen\": false\n"
            "    }\n  }\n}");
  EXPECT_FALSE(std::filesystem::exists(dir / "tills.json.tmp"));
  EXPECT_EQ(app::tills::read_tills_file(text), s);
}

TEST(TillsFile, AFailedRenameLeavesTheTemporaryFileAndTheChangeInMemory) {
  TempDir dir;
  std::filesystem::create_directories(dir / "tills.json" / "in-the-way");
  app::tills::TillsState state(dir / "tills.json", Saved{});
  EXPECT_THROW(state.tills_add_number(2), Error);
  EXPECT_EQ(state.tills_numbers(), std::vector<std::uint32_t>{2});
  std::ifstream tmp(dir / "tills.json.tmp");
  std::string text((std::istreambuf_iterator<char>(tmp)), {});
  EXPECT_NE(text.find("\"tills\": [\n    2\n  ]"), std::string::npos) << text;
}

TEST(TillsState, ChangesWriteOnlyWhatDiffers) {
  TempDir dir;
  const auto path = dir / "tills.json";
  app::tills::TillsState state(path, Saved{{2, 3, 7}, {}});
  state.tills_add_number(5);
  EXPECT_EQ(state.tills_numbers(), (std::vector<std::uint32_t>{2, 3, 5, 7}));
  std::filesystem::remove(path);
  state.tills_drop_number(4);  // not there: nothing written
  state.tills_forget(4, "till-4");
  EXPECT_FALSE(std::filesystem::exists(path));

  state.tills_place_save({{"main", {10, 20, 1000, 700, false, false}}});
  EXPECT_TRUE(std::filesystem::exists(path));
  // A maximised placement keeps the stored size; a new label stores its own.
  state.tills_place_save({{"main", {0, 0, 1920, 1080, true, false}}, {"till-2", {5, 5, 1920, 1080, true, false}}});
  EXPECT_EQ(*state.place_of("main"), (Place{0, 0, 1000, 700, true, false}));
  EXPECT_EQ(*state.place_of("till-2"), (Place{5, 5, 1920, 1080, true, false}));
  std::filesystem::remove(path);
  state.tills_place_save({{"main", {0, 0, 1920, 1080, true, false}}});  // same again
  state.tills_place_save({});
  EXPECT_FALSE(std::filesystem::exists(path));
  state.tills_forget(4, "till-2");  // the label's placement goes
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_FALSE(state.place_of("till-2"));
}

TEST(TillsState, StartKeepsTwoToEightOnceAndAnUnusableFileIsEmpty) {
  TempDir dir;
  const auto path = dir / "tills.json";
  EXPECT_EQ(app::tills::load_tills_at_start(path), Saved{});
  std::ofstream(path) << R"({"tills":[9,3,3,1,2],"places":{"main":{"x":1,"y":2,"width":3,"height":4}}})";
  const Saved s = app::tills::load_tills_at_start(path);
  EXPECT_EQ(s.tills, (std::vector<std::uint32_t>{2, 3}));
  EXPECT_EQ(s.places.size(), 1u);
  std::ofstream(path) << R"({"tills":[2],"places":{"main":{"x":1,"y":2,"height":4}}})";
  EXPECT_EQ(app::tills::load_tills_at_start(path), Saved{});
}

}  // namespace
}  // namespace kr::test
