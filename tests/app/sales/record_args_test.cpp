// The sales and cash records as command arguments: a refused record fails
// the call with the argument error naming its key and command, and the body
// never runs. The rows here stand in for the commands' own.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "app/cash/cash_args.h"
#include "app/command/dispatcher.h"
#include "app/sales/sale_args.h"

namespace kr::app {
namespace {

// Feeds JSON payloads to a dispatcher whose command table is built here, to check how each
// argument reader accepts or refuses a record. table() pairs the readers with small bodies that
// count their runs in bodies_run_ and return either the record or true. call() sends one payload
// and waits for the reply, so synchronous and asynchronous commands are tested alike. The counter
// then tells whether a body ran: it must stay at zero after refusals and rise by one for each
// accepted call.
class RecordArgs : public ::testing::Test {
 protected:
  // table() runs while the members are still being built. Its lambdas keep this, and bodies_run_
  // is declared before dispatcher_, so the counter exists before a body can run.
  RecordArgs() : dispatcher_(table(), app_) {}

  CommandTable table() {
    CommandTable t;
    // Returns the record it was given, so the reply shows what the reader made of the payload.
    // Being generic, it serves sales, cash movements and transfers.
    auto counted = [this](auto value) {
      ++bodies_run_;
      return value;
    };
    t.add("sales_create", "sales", Mode::Sync, reply_sale, counted, arg::sale);
    // The increment gives at least 1, so the body counts its run and answers true in one
    // expression.
    t.add("sales_finalize_register_checkout", "sales", Mode::Sync, reply_bool,
          [this](sales::FinalizeRegisterCheckoutPayload) { return ++bodies_run_ > 0; }, arg::checkout_payload);
    t.add("register_save_session", "registers", Mode::Sync, reply_register_session,
          [this](sales::RegisterSessionState s) {
            ++bodies_run_;
            return std::optional(s);
          },
          arg::register_session);
    t.add("sales_exchange", "sales", Mode::Sync, reply_bool,
          [this](std::vector<sales::ExchangeReplacementDraft>) { return ++bodies_run_ > 0; }, arg::replacements);
    t.add("cash_create", "cash", Mode::Sync, reply_cash_movement, counted, arg::cash_movement);
    t.add("cash_transfer_create", "cash", Mode::Sync, reply_cash_transfer, counted, arg::cash_transfer);
    t.add("closure_finalize", "cash", Mode::Sync, reply_bool,
          [this](std::vector<cash::ClosureRegisterInput>) { return ++bodies_run_ > 0; }, arg::closure_registers);
    // The one asynchronous entry: a refused argument must fail this kind of command in the same
    // way.
    t.add("treasury_summary_get", "cash", Mode::Async, reply_bool,
          [this](cash::TreasuryScope) { return ++bodies_run_ > 0; }, arg::treasury_scope);
    return t;
  }

  // The future blocks until the reply callback sets the promise, which keeps the locals captured
  // by reference alive while waiting. A command that never replied would hang the test here.
  InvokeReply call(const std::string& name, const std::string& payload) {
    std::promise<InvokeReply> p;
    dispatcher_.invoke(InvokeRequest{name, payload, "main"}, [&](InvokeReply r) { p.set_value(std::move(r)); });
    return p.get_future().get();
  }

  // Declaration order matters: app_ is built from events_, and dispatcher_ from app_. Destruction
  // goes the other way, so the dispatcher goes first.
  EventBus events_;
  App app_{events_};
  // Atomic because the body of an asynchronous command may run on another thread than the test.
  std::atomic<int> bodies_run_{0};
  Dispatcher dispatcher_;
};

// Left without its closing brace so that sale_with can append more keys.
constexpr const char* kSale =
    R"({"id":"s1","timestamp":"t","items":[],"subtotal":0,"discount":0,"total":0,"paymentMethod":"cash",)"
    R"("clientNumber":1,"cashierName":"A","cashierId":"u1")";
constexpr const char* kSession =
    R"({"registerId":"r","activeClient":1,"discount":0,"clientCarts":{},"updatedAt":"t"})";

// An appended key may repeat one already in kSale, and the expected results show that the later
// value is read. With ,"subtotal":12 appended after "subtotal":0 the sale reads 12.
std::string sale_with(const std::string& extra) { return std::string(kSale) + extra + "}"; }

TEST_F(RecordArgs, RefusedRecordsNameTheArgumentAndTheCommand) {
  // The sale cases cover a bad list item, a null and two bad numbers. stampDuty may be left out,
  // as the accepted sale shows, but an explicit null is refused. 3000000000 is above the i32
  // maximum of 2147483647 and is an invalid value, while 2.0 is an invalid type although it is
  // whole.
  struct Case {
    // The command decides which argument the error names: inside a checkout the fault is in the
    // sale or the session, yet the error names payload, the outer argument.
    const char* command;
    // A record may also be sent as an array of its fields in order, and is then checked by length:
    // ["p"] has 1 of 2 elements. In closure_finalize the key register_id does not count as
    // registerId, though a sale accepts that spelling.
    std::string payload, error;
  } cases[] = {
      {"sales_create", R"({"sale":)" + sale_with(R"(,"items":[{"id":"p","name":"P","quantity":1,"price":1},5])") + "}",
       "invalid args `sale` for command `sales_create`: invalid type: integer `5`, expected struct SaleItem"},
      {"sales_create", R"({"sale":)" + sale_with(R"(,"stampDuty":null)") + "}",
       "invalid args `sale` for command `sales_create`: invalid type: null, expected f64"},
      {"sales_create", R"({"sale":)" + sale_with(R"(,"clientNumber":3000000000)") + "}",
       "invalid args `sale` for command `sales_create`: invalid value: integer `3000000000`, expected i32"},
      {"sales_finalize_register_checkout",
       R"({"payload":{"sale":)" + sale_with(R"(,"clientNumber":2.0)") + R"(,"session":)" + kSession +
           R"(,"authToken":"t"}})",
       "invalid args `payload` for command `sales_finalize_register_checkout`: invalid type: floating point `2.0`, "
       "expected i32"},
      {"sales_finalize_register_checkout",
       R"({"payload":{"sale":)" + sale_with("") + R"(,"session":null,"authToken":"t"}})",
       "invalid args `payload` for command `sales_finalize_register_checkout`: invalid type: null, expected struct "
       "RegisterSessionState"},
      {"sales_finalize_register_checkout",
       R"({"payload":{"sale":{"items":[],"subtotal":0,"discount":0,"paymentMethod":"cash","clientNumber":1,)"
       R"("cashierName":"A"},"session":)" +
           std::string(kSession) + R"(,"authToken":"t"}})",
       "invalid args `payload` for command `sales_finalize_register_checkout`: missing field `total`"},
      {"register_save_session", R"({"session":{"registerId":"r"}})",
       "invalid args `session` for command `register_save_session`: missing field `activeClient`"},
      {"sales_exchange", R"({"replacements":[["p"]]})",
       "invalid args `replacements` for command `sales_exchange`: invalid length 1, expected struct "
       "ExchangeReplacementDraft with 2 elements"},
      {"cash_create", R"({"movement":["c","add",5,"t","","u"]})",
       "invalid args `movement` for command `cash_create`: invalid length 6, expected struct CashMovement with 12 "
       "elements"},
      {"cash_transfer_create", R"({"transfer":{"id":"t"}})",
       "invalid args `transfer` for command `cash_transfer_create`: missing field `fromLocation`"},
      {"closure_finalize", R"({"registers":[{"register_id":"r","carried":0}]})",
       "invalid args `registers` for command `closure_finalize`: missing field `registerId`"},
      {"treasury_summary_get", R"({"scope":null})",
       "invalid args `scope` for command `treasury_summary_get`: invalid type: null, expected struct TreasuryScope"},
  };
  for (const auto& c : cases) {
    const InvokeReply r = call(c.command, c.payload);
    EXPECT_FALSE(r.ok) << c.command;
    // The whole text is compared, so the wording and the order in which faults are found both
    // count. The checkout sale without a total also lacks id and timestamp, yet total is the field
    // reported.
    EXPECT_EQ(r.body, c.error) << c.payload;
  }
  // Checked once after all cases: a single body run on a refused record would show here.
  EXPECT_EQ(bodies_run_, 0);
}

TEST_F(RecordArgs, ReadRecordsReachTheBodyAndComeBackInTheirWrittenForm) {
  InvokeReply r = call("sales_create", R"({"sale":)" + sale_with(R"(,"register_id":"reg-1","subtotal":12)") + "}");
  ASSERT_TRUE(r.ok) << r.body;
  // The first 70 characters end just inside the key after businessDate. They show register_id
  // written back as registerId and an unset businessDate written as null.
  EXPECT_EQ(r.body.substr(0, 70), R"({"id":"s1","timestamp":"t","registerId":"reg-1","businessDate":null,"s)");
  EXPECT_NE(r.body.find(R"("subtotal":12.0,)"), std::string::npos);

  // Seven of the twelve elements are enough: the five left out come back as null. The six sent in
  // the refused case stop short of userName.
  r = call("cash_create", R"({"movement":["c","add",5,"t","","u","A"]})");
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.body, R"({"id":"c","type":"add","amount":5.0,"timestamp":"t","note":"","userId":"u","userName":"A",)"
                    R"("registerId":null,"businessDate":null,"sessionId":null,"shiftId":null,"sourceId":null})");

  // Fields missing from kSession are written too: discountType and assignedClients as null, the
  // owner fields as empty strings. The whole number 0 comes back as 0.0.
  r = call("register_save_session", std::string(R"({"session":)") + kSession + "}");
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.body, R"({"registerId":"r","activeClient":1,"discount":0.0,"discountType":null,"clientCarts":{},)"
                    R"("updatedAt":"t","assignedClients":null,"ownerUserId":"","ownerUserName":""})");

  // An empty object is a valid scope, unlike the null refused above; an empty register list is
  // accepted too.
  r = call("treasury_summary_get", R"({"scope":{}})");
  EXPECT_TRUE(r.ok) << r.body;
  r = call("closure_finalize", R"({"registers":[]})");
  EXPECT_TRUE(r.ok) << r.body;
  // One run for each of the five calls in this test.
  EXPECT_EQ(bodies_run_, 5);
}

}  // namespace
}  // namespace kr::app
