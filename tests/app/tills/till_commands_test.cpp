// The till commands through the dispatcher: the list, adding, removing and
// opening tills, with the window shell's double.
#include <gtest/gtest.h>

#include "app/tills/window_bindings.h"
#include "db/registers/register_binding.h"
#include "tests/app/tills/tills_fixture.h"

namespace kr::test {
namespace {

using nlohmann::json;

class TillCommands : public TillsFixture {
 protected:
  // Condenses a reply to its till numbers in reply order, with a star on the one flagged as here,
  // so a list can be compared as one string. Each entry ends in a space, hence the trailing space
  // in expected values such as "1* 2 ". Use it on replies that carry a tills array: looking up an
  // absent key in a const json is not allowed.
  std::string names(const CallResult& r) {
    std::string out;
    const json reply = r.json();
    for (const auto& t : reply["tills"]) out += std::to_string(t["number"].get<int>()) + (t["here"].get<bool>() ? "*" : "") + " ";
    return out;
  }
  // A unit taken off a line, as a signed-in cashier's till journals it.
  json journal_line() { return {{"line", {{"quantity", 1}, {"unitPrice", 1}, {"reason", "deduct"}}}, {"authToken", cashier()}}; }
};

TEST_F(TillCommands, AddBindsNamesWritesAndOpensTheNextTill) {
  // The second monitor starts at x 1920, and till 2 is expected 40 pixels in from its corner: 1920
  // + 40 = 1960 across, 0 + 40 = 40 down.
  shell_->screens = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}, {3200, 0, 1280, 1024}};
  auto r = call("till_add", {{"authToken", manager()}});
  ASSERT_TRUE(r.ok) << r.body;
  // The whole body is compared, so key order counts too. The call comes from the main window,
  // which is why till 1 is the one marked here.
  EXPECT_EQ(r.body, R"({"tills":[{"number":1,"name":"Caisse principale","open":true,"here":true},)"
                    R"({"number":2,"name":"Caisse principale · 2","open":true,"here":false}],"most":8})");
  // Only added tills are listed in the file; the main till, number 1, is implied. Opening a window
  // at its default spot saves no placement, so places stays empty.
  EXPECT_EQ(file_text(), "{\n  \"tills\": [\n    2\n  ],\n  \"places\": {}\n}");
  const auto& w = shell_->windows.at("till-2");
  EXPECT_EQ(w.title, "Kavrelo · Caisse principale · 2");
  EXPECT_EQ(w.x, 1960);
  EXPECT_EQ(w.y, 40);
  EXPECT_TRUE(w.maximized && w.visible && w.focused);

  // An added till has a machine id of its own, the PC's id followed by ":caisse-" and its number,
  // and its register is looked up by that id.
  const auto bound = registers::register_of_machine(*db_, std::string(kMachine) + ":caisse-2");
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->name, "Caisse principale · 2");
  // Two windows of one PC work on two registers.
  EXPECT_EQ(app::tills::require_bound_register(app_, "till-2"), bound->register_id);
  EXPECT_EQ(app::tills::require_bound_register(app_, "main"), "register-main");
  // The same list asked from the second window moves the star: "here" depends on the calling
  // window, not on the PC.
  EXPECT_EQ(names(call("tills_on_this_pc", json::object(), "till-2")), "1 2* ");
}

TEST_F(TillCommands, AddRefusesCashiersAndAFullPc) {
  EXPECT_EQ(call("till_add", {{"authToken", cashier()}}).body, "kr:till.manager-only");
  const std::string m = manager();
  // Numbers 2 and 4 go straight into the store to leave a gap. The next addition must take 3, the
  // lowest free number, not 5.
  tills_->tills_add_number(2);
  tills_->tills_add_number(4);
  EXPECT_EQ(names(call("till_add", {{"authToken", m}})), "1* 2 3 4 ");
  // Four tills exist by now, counting the main one. Four more take 5 to 8 and reach the limit, so
  // the addition after the loop is refused and the reply carries that limit.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(call("till_add", {{"authToken", m}}).ok);
  EXPECT_EQ(call("till_add", {{"authToken", m}}).body, R"(kr:till.too-many {"most":8})");
}

TEST_F(TillCommands, WithoutADisplayTheTillIsStillAddedAndBound) {
  // Window creation fails here, yet the number and the register binding must survive it. The
  // caller gets the window's error while the till stays listed as closed, ready to be opened
  // later.
  shell_->failing.insert("create");
  EXPECT_EQ(call("till_add", {{"authToken", manager()}}).body, "no display");
  EXPECT_EQ(tills_->tills_numbers(), std::vector<std::uint32_t>{2});
  EXPECT_TRUE(registers::register_of_machine(*db_, std::string(kMachine) + ":caisse-2"));
  auto list = call("tills_on_this_pc");
  EXPECT_EQ(list.json()["tills"][1]["open"], false);
}

// An addition sent again after a lost reply, under the same request id, is
// the till it added, not another window; one whose window could not open is
// opened by the try sent again.
TEST_F(TillCommands, AnAdditionSentAgainUnderItsRequestIdIsTheTillAdded) {
  const std::string m = manager();
  // The request id is the only thing that varies between calls, so a different outcome can come
  // only from the id and from what was added before.
  auto add = [&](const char* request) { return call("till_add", {{"authToken", m}, {"requestId", request}}); };
  ASSERT_TRUE(add("req-till-1").ok);
  auto again = add("req-till-1");
  ASSERT_TRUE(again.ok) << again.body;
  EXPECT_EQ(names(again), "1* 2 ");
  shell_->failing.insert("create");
  // The reply is an error, but till 3 has already been recorded under this id. Sending the id
  // again must open till 3 and not go on to till 4.
  EXPECT_EQ(add("req-till-2").body, "no display");
  shell_->failing.erase("create");
  EXPECT_EQ(names(add("req-till-2")), "1* 2 3 ");
  EXPECT_TRUE(shell_->windows.count("till-3"));
  EXPECT_EQ(names(add("req-till-4")), "1* 2 3 4 ");
  // Without a request id there is nothing to match against, so the call adds a new till.
  EXPECT_EQ(names(call("till_add", {{"authToken", m}})), "1* 2 3 4 5 ");
  EXPECT_EQ(add("").body, "Identifiant de requête invalide");
}

TEST_F(TillCommands, TillRegisterNamesFollowTheMainRegister) {
  struct Case {
    const char* main_name;
    const char* till_name;
  } cases[] = {{"Comptoir", "Comptoir · 2"}, {"  ", "Caisse · 2"}};
  // A main name made only of spaces counts as no name: it falls back to "Caisse", as the absent
  // name below does.
  for (const auto& c : cases) {
    EXPECT_EQ(app::tills::till_register_name(std::string(c.main_name), 2), c.till_name);
  }
  EXPECT_EQ(app::tills::till_register_name(std::nullopt, 3), "Caisse · 3");
}

TEST_F(TillCommands, RemoveRefusalsAndWhatARemovalFrees) {
  const std::string m = manager();
  ASSERT_TRUE(call("till_add", {{"authToken", m}}).ok);
  ASSERT_TRUE(call("till_add", {{"authToken", m}}).ok);
  // A saved placement gives the removal something to clear from the file, which is checked further
  // down.
  tills_->tills_place_save({{"till-3", {10, 10, 800, 600, false, false}}});
  // The register id is read before the removal, because the binding that leads to it is gone
  // afterwards.
  const auto till3 = registers::register_of_machine(*db_, std::string(kMachine) + ":caisse-3");
  ASSERT_TRUE(till3);

  EXPECT_EQ(call("till_remove", {{"number", 1}, {"authToken", m}}).body, "kr:till.main");
  // Number 9 is above the limit of 8 and gets the same refusal as the main till. Number 5, further
  // down, is in range but was never added, and removing it succeeds with the list unchanged.
  EXPECT_EQ(call("till_remove", {{"number", 9}, {"authToken", m}}).body, "kr:till.main");
  // A till cannot be removed from its own window; the same request from the main window goes
  // through later.
  EXPECT_EQ(call("till_remove", {{"number", 3}, {"authToken", m}}, "till-3").body, "kr:till.here");
  // A negative number fails while the arguments are being decoded to an unsigned type, so the
  // reply is a decoding message and not a till error.
  EXPECT_EQ(call("till_remove", {{"number", -1}, {"authToken", m}}).body,
            "invalid args `number` for command `till_remove`: invalid value: integer `-1`, expected u32");
  EXPECT_EQ(call("till_remove", {{"number", 3}, {"authToken", cashier()}}).body, "kr:till.manager-only");
  EXPECT_EQ(names(call("till_remove", {{"number", 5}, {"authToken", m}})), "1* 2 3 ");

  // A busy register is not released.
  exec("INSERT INTO work_sessions (id, user_id, user_name, register_id, start_time, status) VALUES ('w', 'u', 'U', '" +
       till3->register_id + "', 't', 'active')");
  // An active work session on the till's register blocks the removal, and the list is left intact.
  // Closing the session is enough to let the same request pass.
  EXPECT_EQ(call("till_remove", {{"number", 3}, {"authToken", m}}).body, "kr:till.busy");
  exec("UPDATE work_sessions SET status = 'closed'");

  // One removal frees four things, checked in turn: the number, the register binding, the window
  // and the saved placement.
  EXPECT_EQ(names(call("till_remove", {{"number", 3}, {"authToken", m}})), "1* 2 ");
  EXPECT_FALSE(registers::register_of_machine(*db_, std::string(kMachine) + ":caisse-3"));
  EXPECT_FALSE(shell_->windows.contains("till-3"));
  EXPECT_EQ(file_text().find("till-3"), std::string::npos);
  EXPECT_EQ(call("till_open", {{"number", 3}, {"authToken", m}}).body, "kr:till.removed");
  // A removed number is free again.
  EXPECT_EQ(names(call("till_add", {{"authToken", m}})), "1* 2 3 ");
}

TEST_F(TillCommands, OpenBringsAnExistingWindowForward) {
  shell_->windows["main"].minimized = true;
  // Opening needs a signed-in user but not a manager, unlike adding and removing. The window
  // already exists, so it is restored and focused without a create call.
  auto r = call("till_open", {{"number", 1}, {"authToken", cashier()}});
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_FALSE(shell_->windows["main"].minimized);
  EXPECT_TRUE(shell_->windows["main"].focused);
  EXPECT_EQ(shell_->count("create main"), 0);
  EXPECT_EQ(call("till_open", {{"number", 1}, {"authToken", "nonsense"}}).body, "Session expirée ou invalide");
}

TEST_F(TillCommands, ATillsWritesFollowItsOwnBinding) {
  ASSERT_TRUE(call("till_add", {{"authToken", manager()}}).ok);
  EXPECT_TRUE(call("removed_lines_create", journal_line(), "till-2").ok);
  // The revocation names the till's machine id and is sent from the main window. It must stop
  // writes from till 2 only; main, on the same PC, keeps writing.
  ASSERT_TRUE(call("register_binding_revoke", {{"machineId", std::string(kMachine) + ":caisse-2"}, {"authToken", manager()}}).ok);
  EXPECT_EQ(call("removed_lines_create", journal_line(), "till-2").body,
            "L'association de cette machine a été révoquée. Aucune opération ne peut être enregistrée.");
  EXPECT_TRUE(call("removed_lines_create", journal_line(), "main").ok);
  auto status = call("register_binding_status", json::object(), "till-2");
  // The status describes the calling window's own machine id, even while that binding is revoked.
  EXPECT_EQ(status.json()["machineId"], std::string(kMachine) + ":caisse-2");
  EXPECT_EQ(status.json()["legacyDataDetected"], false);
  // A retry from the till binds it again.
  auto retried = call("register_binding_retry", {{"authToken", manager()}}, "till-2");
  ASSERT_TRUE(retried.ok) << retried.body;
  EXPECT_TRUE(call("removed_lines_create", journal_line(), "till-2").ok);
  // Till 7 was never added, and its label gets the same answer as a removed till instead of
  // falling back to the main register.
  EXPECT_EQ(call("register_binding_get", json::object(), "till-7").body, "kr:till.removed");
}

}  // namespace
}  // namespace kr::test
