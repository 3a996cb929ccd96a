// Till windows on the window shell's double: placement on start, on a new
// till's own monitor, and the saver that remembers where windows stand.
#include <gtest/gtest.h>

#include <fstream>

#include "app/tills/placement_saver.h"
#include "app/tills/till_windows.h"
#include "tests/app/tills/tills_fixture.h"

namespace kr::test {
namespace {

using app::tills::Place;

class TillWindowPlacement : public TillsFixture {};

TEST_F(TillWindowPlacement, RestoreOnlyWhenTheReferencePointIsOnAMonitor) {
  // The reference point is half the width across and 20 pixels down from the window's corner. For
  // {2700, 1000, 800, 600} it is (3100, 1020), inside the second screen, which ends at 3200 and
  // 1024. Left edges belong to a screen, while right and bottom edges do not. In the last case x
  // is 2147483647 + 2147483647, too big for 32 signed bits, so a sum that wrapped could land on a
  // screen by mistake.
  shell_->screens = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  struct Case {
    Place place;
    bool applied;
  } cases[] = {
      {{100, 100, 800, 600, false, false}, true},
      {{-399, 0, 800, 600, false, false}, true},    // point (1, 20)
      {{-400, 0, 800, 600, false, false}, true},    // point x = 0: the left edge counts
      {{-401, 0, 800, 600, false, false}, false},
      {{2700, 1000, 800, 600, false, false}, true},  // sticks out, point on screen 2
      {{0, 1004, 800, 600, false, false}, true},     // point y = 1024 < 1080
      {{0, 1060, 800, 600, false, false}, false},    // point y = 1080: bottom edge excluded
      {{3000, 0, 800, 600, false, false}, false},    // point x = 3400 >= 3200
      {{2147483647, 2147483647, 4294967295u, 10, false, false}, false},
  };
  for (const auto& c : cases) {
    tills_->tills_place_save({{"main", c.place}});
    // The window is reset for each case, so a position applied by the previous one cannot satisfy
    // the check.
    shell_->windows["main"] = {};
    EXPECT_EQ(app::tills::place_restore(app_, "main"), c.applied) << c.place.x << "," << c.place.y;
    if (c.applied) EXPECT_EQ(shell_->windows["main"].x, c.place.x);
  }
}

TEST_F(TillWindowPlacement, AMaximisedPlacementIsSizedAndMovedBeforeItIsMaximised) {
  shell_->screens = {{0, 0, 1920, 1080}};
  tills_->tills_place_save({{"main", {10, 20, 1000, 700, false, false}}});
  // Saving a maximised placement must not overwrite the last normal size. The file is told 1920 by
  // 1080, but the restore below still sizes the window to 1000 wide.
  tills_->tills_place_save({{"main", {10, 20, 1920, 1080, true, false}}});
  // Cleared so that the comparison covers the restore's calls alone, in their exact order.
  shell_->log.clear();
  ASSERT_TRUE(app::tills::place_restore(app_, "main"));
  EXPECT_EQ(shell_->log, (std::vector<std::string>{"monitors", "set_size main", "set_position main", "maximize main"}));
  EXPECT_EQ(shell_->windows["main"].width, 1000u);
}

TEST_F(TillWindowPlacement, NewTillsGoToTheirOwnMonitorWhenThereIsOne) {
  // Till 2 takes the second screen and till 3 the third, each 40 pixels in: 3200 + 40 = 3240 and
  // -100 + 40 = -60, so negative origins must work. There is no fourth screen for till 4, which is
  // neither moved nor maximised.
  shell_->screens = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}, {3200, -100, 1280, 1024}};
  tills_->tills_add_number(2);
  tills_->tills_add_number(3);
  tills_->tills_add_number(4);
  app::tills::till_windows_at_start(app_);
  EXPECT_EQ(shell_->windows.at("till-2").x, 1960);
  EXPECT_EQ(shell_->windows.at("till-3").x, 3240);
  EXPECT_EQ(shell_->windows.at("till-3").y, -60);
  EXPECT_TRUE(shell_->windows.at("till-3").maximized);
  EXPECT_FALSE(shell_->windows.at("till-4").maximized);
  EXPECT_EQ(shell_->windows.at("till-4").x, 0);
  for (auto l : {"till-2", "till-3", "till-4"}) {
    EXPECT_TRUE(shell_->windows.at(l).visible) << l;
    // Tills opened at start are shown without taking the focus; the explicit open below passes
    // true and does take it.
    EXPECT_FALSE(shell_->windows.at(l).focused) << l;
  }
  // Opening again neither creates nor moves.
  app::tills::till_window_open(app_, 2, true);
  // The count covers the whole test, so 1 means the start created the window and the second open
  // reused it.
  EXPECT_EQ(shell_->count("create till-2"), 1);
  EXPECT_TRUE(shell_->windows.at("till-2").focused);
}

TEST_F(TillWindowPlacement, AFileListingNineThreeThreeOneReopensTillThree) {
  {
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before it is loaded. Of its numbers, 9 is above the limit, 1 is the main till and the second
    // 3 is a duplicate, which leaves one till to open.
    std::ofstream(dir_ / "tills.json") << R"({"tills":[9,3,3,1],"places":{}})";
  }
  load_tills();
  // Failing to list the monitors must not keep a till from opening; it only loses its placement.
  // Whatever is printed meanwhile is captured and not checked.
  shell_->failing.insert("monitors");
  testing::internal::CaptureStderr();
  app::tills::till_windows_at_start(app_);
  testing::internal::GetCapturedStderr();
  std::vector<std::string> labels;
  for (auto& [l, w] : shell_->windows) labels.push_back(l);
  EXPECT_EQ(labels, (std::vector<std::string>{"main", "till-3"}));
}

TEST_F(TillWindowPlacement, AFailedTillIsReportedAndTheOthersOpen) {
  tills_->tills_add_number(2);
  tills_->tills_add_number(3);
  // Naming the label limits the failure to this window. Till 3 comes after it in the list, so its
  // opening shows that the loop carries on.
  shell_->failing.insert("create till-2");
  testing::internal::CaptureStderr();
  app::tills::till_windows_at_start(app_);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Till 2 could not be opened: create failed\n");
  EXPECT_TRUE(shell_->windows.contains("till-3"));
}

TEST_F(TillWindowPlacement, ASecondLaunchReopensAClosedMainWindowWhereItStood) {
  shell_->screens = {{0, 0, 1920, 1080}};
  tills_->tills_place_save({{"main", {50, 60, 1000, 700, false, false}}});
  // Stands for the user closing the main window while the tills' process keeps running. Bringing
  // it forward must then create it, apply its saved place and focus it.
  shell_->windows.erase("main");
  app::tills::main_window_bring_forward(app_);
  ASSERT_TRUE(shell_->windows.contains("main"));
  EXPECT_EQ(shell_->windows["main"].title, "Kavrelo");
  EXPECT_EQ(shell_->windows["main"].x, 50);
  EXPECT_TRUE(shell_->windows["main"].focused);
}

TEST_F(TillWindowPlacement, TheSaverSamplesTillWindowsOnlyAndOncePerMove) {
  shell_->screens = {{0, 0, 1920, 1080}};
  // Only till-8 is a valid label here: 1 is the main till's number, 9 is over the limit, "till-3x"
  // has a trailing letter and "settings" is no till.
  for (auto l : {"till-1", "till-9", "till-3x", "settings", "till-8"}) shell_->windows[l].visible = true;
  tills_->tills_add_number(2);
  app::tills::till_windows_at_start(app_);  // follows main's moves
  app::tills::till_window_open(app_, 2, false);
  shell_->windows["till-2"].minimized = true;
  shell_->windows["till-8"].maximized = true;
  // A window that cannot tell whether it is fullscreen is still saved, with fullscreen taken as
  // false.
  shell_->failing.insert("is_fullscreen till-8");

  // A pass reads no window until a move has raised the changed flag.
  app::tills::placement_saver_pass(tills_.get(), shell_.get());  // nothing moved
  EXPECT_EQ(shell_->count("outer_position main"), 0);

  shell_->move("main", 300, 200);
  app::tills::placement_saver_pass(tills_.get(), shell_.get());
  // The first pass consumed the flag, so this one must not read positions again; the count of 1
  // below covers both.
  app::tills::placement_saver_pass(tills_.get(), shell_.get());
  EXPECT_EQ(shell_->count("outer_position main"), 1);
  for (auto l : {"till-1", "till-9", "till-3x", "settings", "till-2"}) {
    EXPECT_EQ(shell_->count(std::string("outer_position ") + l), 0) << l;
  }
  const auto saved = tills_->saved();
  EXPECT_EQ(saved.places.at("main"), (Place{300, 200, 1440, 900, false, false}));
  EXPECT_EQ(saved.places.at("till-8"), (Place{0, 0, 1440, 900, true, false}));
  // Till 2 is minimised, and a minimised window is skipped so that its position at that moment is
  // not remembered.
  EXPECT_FALSE(saved.places.contains("till-2"));

  // A window that cannot tell its position is left out.
  shell_->failing.insert("outer_position main");
  shell_->move("main", 1, 1);
  app::tills::placement_saver_pass(tills_.get(), shell_.get());
  // The earlier placement stays as it was: a failed reading neither overwrites nor erases it.
  EXPECT_EQ(tills_->place_of("main")->x, 300);
}

TEST_F(TillWindowPlacement, ASaveFailureIsReportedAndTheSaverGoesOn) {
  // A directory with something in it takes the file's name, so the file cannot be written there.
  std::filesystem::create_directories(dir_ / "tills.json" / "x");
  // Raised by hand because no window moves in this test, and a pass without the flag would not try
  // to save.
  tills_->placements_changed().store(true);
  testing::internal::CaptureStderr();
  app::tills::placement_saver_pass(tills_.get(), shell_.get());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("Where the tills' windows are could not be saved: ")) << err;
  // The flag is lowered even though the save failed, so the next attempt waits for another change.
  EXPECT_FALSE(tills_->placements_changed().load());
}

}  // namespace
}  // namespace kr::test
