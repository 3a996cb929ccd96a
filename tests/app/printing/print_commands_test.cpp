// The printing commands through the dispatcher: the queue's submit, retry
// and list against loopback printers, raw printing, and the report export's
// checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "tests/app/printing/printer_sink.h"
#include "tests/app/support/command_fixture.h"

namespace kr::test {
namespace {

using nlohmann::json;

// Walking the string as unsigned char keeps bytes from 0x80 up positive: the first byte of "é"
// goes out as 195, where a signed char would give -61. Starting from json::array() makes an empty
// string an empty array rather than null.
json byte_list(const std::string& s) {
  json out = json::array();
  for (unsigned char c : s) out.push_back(c);
  return out;
}

// Logs in before each test, so that every request can carry token_. A test that needs a session
// with fewer rights logs in again and passes that token itself.
class PrintCommands : public CommandTest {
 protected:
  // This override hides the base class's SetUp, so it has to call it; googletest would not run it
  // otherwise.
  void SetUp() override {
    CommandTest::SetUp();
    token_ = login("6829");
  }
  // A complete, valid submit request. The kind and documentId are fixed, so two requests differ
  // only in key, destination and bytes, and a test of bad input can spoil one field of a good
  // request.
  json submit_args(const std::string& key, const std::string& destination, const std::string& bytes) {
    return {{"requestKey", key}, {"kind", "receipt"},  {"documentId", "sale-1"}, {"printerDestination", destination},
            {"data", byte_list(bytes)}, {"authToken", token_}};
  }
  std::string token_;
};

// Follows one request key through a repeat and a conflict, then a second key through a refused
// connection, a retry that prints and a retry that is refused.
TEST_F(PrintCommands, SubmitPrintsOnceAndRetryOnlyWhatFailed) {
  PrinterSink sink;
  const std::string receipt(2048, 'r');
  auto r = call("print_job_submit", submit_args("K", sink.address(), receipt));
  ASSERT_TRUE(r.ok) << r.body;
  auto job = r.json();
  EXPECT_EQ(job["status"], "sent");
  EXPECT_EQ(job["attemptCount"], 1);
  EXPECT_EQ(job["sentAt"], job["updatedAt"]);
  EXPECT_EQ(job["lastError"], nullptr);
  // The sink stores what it received only when the sender closes the connection, so received() may
  // be read only after this wait.
  ASSERT_TRUE(sink.wait_closed(1));

  // The same request again: the same job, nothing sent.
  r = call("print_job_submit", submit_args("K", sink.address(), receipt));
  ASSERT_TRUE(r.ok) << r.body;
  // Comparing the whole job also pins attemptCount and updatedAt: a repeated request must not
  // count as another attempt.
  EXPECT_EQ(r.json(), job);
  std::string changed = receipt;
  // One byte differs and the length stays 2048, so a check of the key, the destination or the size
  // alone would miss the change.
  changed[100] = 's';
  r = call("print_job_submit", submit_args("K", sink.address(), changed));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body, "Cette impression possède déjà une autre destination ou un autre contenu");
  // Three submits, one connection: neither the repeat nor the refused change reached the printer.
  EXPECT_EQ(sink.connections(), 1);
  EXPECT_EQ(sink.received(), std::vector<std::string>{receipt});

  // A printer that does not answer: failed, then printed by a retry once
  // it listens.
  const auto port = closed_port();
  // The command itself succeeds although the printer refused the connection; the failure is told
  // by the job's status and lastError.
  r = call("print_job_submit", submit_args("K2", "127.0.0.1:" + std::to_string(port), "ticket"));
  ASSERT_TRUE(r.ok) << r.body;
  job = r.json();
  EXPECT_EQ(job["status"], "failed");
  EXPECT_EQ(job["lastError"], "Connection failed: Connection refused");
  EXPECT_EQ(job["sentAt"], nullptr);
  // Listens on the very port that refused before, because the retry names only the job and has to
  // use the destination kept with it.
  PrinterSink later(false, false, port);
  r = call("print_job_retry", {{"jobId", job["id"]}, {"authToken", token_}});
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.json()["status"], "sent");
  EXPECT_EQ(r.json()["attemptCount"], 2);
  ASSERT_TRUE(later.wait_closed(1));
  EXPECT_EQ(later.received(), std::vector<std::string>{"ticket"});
  // The job is sent by now, so another retry would print a second ticket. It is refused, and the
  // connection count below stays at 1.
  r = call("print_job_retry", {{"jobId", job["id"]}, {"authToken", token_}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body, "Cette impression ne peut pas être relancée automatiquement; vérifiez d'abord le papier");
  EXPECT_EQ(later.connections(), 1);

  r = call("print_jobs_list", {{"authToken", token_}});
  ASSERT_TRUE(r.ok) << r.body;
  // The submits and retries above leave two jobs, one for each request key that was accepted. The
  // later one, K2, is listed first.
  ASSERT_EQ(r.json().size(), 2u);
  EXPECT_EQ(r.json()[0]["requestKey"], "K2");
  // Pins the number of fields in a listed job, so adding or dropping one has to be done here too.
  EXPECT_EQ(r.json()[0].size(), 12u);
}

// Each case spoils one part of a valid request. The sink is really listening, so a job let through
// by mistake would show up as a connection.
TEST_F(PrintCommands, BadRequestsWriteNothingAndConnectNowhere) {
  PrinterSink sink;
  std::string key_128_e;
  // "é" takes two bytes in UTF-8, so this key has 128 characters but 256 bytes; a limit counted in
  // bytes and one counted in characters see different lengths.
  for (int i = 0; i < 128; ++i) key_128_e += "\xC3\xA9";
  struct Case {
    std::string name;
    json args;
    // The beginning of the expected message; whatever detail follows it is not compared.
    std::string reply;
  } cases[] = {
      {"data [1,256]", [&] { auto a = submit_args("K", sink.address(), "x"); a["data"] = {1, 256}; return a; }(),
       "invalid args `data` for command `print_job_submit`"},
      {"data string", [&] { auto a = submit_args("K", sink.address(), "x"); a["data"] = "ab"; return a; }(),
       "invalid args `data` for command `print_job_submit`"},
      {"kind", [&] { auto a = submit_args("K", sink.address(), "x"); a["kind"] = "Receipt"; return a; }(),
       "Type d'impression invalide"},
      {"key", submit_args(key_128_e, sink.address(), "x"), "Identité ou destination d'impression invalide"},
      {"destination", submit_args("K", "  ", "x"), "Identité ou destination d'impression invalide"},
      {"empty", submit_args("K", sink.address(), ""), "Document d'impression vide ou trop grand"},
      {"session", [&] { auto a = submit_args("K", sink.address(), "x"); a["authToken"] = "nope"; return a; }(), ""},
  };
  for (const auto& c : cases) {
    const auto r = call("print_job_submit", c.args);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_TRUE(r.body.starts_with(c.reply)) << c.name << ": " << r.body;
  }
  // Checked once after the loop, which covers all the cases: a single stored row or connection
  // from any of them fails the test.
  EXPECT_EQ(count("SELECT COUNT(*) FROM print_jobs"), 0);
  EXPECT_EQ(sink.connections(), 0);
}

TEST_F(PrintCommands, PrintRawAnswersNullOrTheMessage) {
  PrinterSink sink;
  // The hex escape ends after 1B only because @ is not a hex digit; a letter from a to f in its
  // place would be read as part of the number.
  auto r = call("print_raw", {{"portOrIp", sink.address()}, {"data", byte_list("\x1B@hello")}});
  ASSERT_TRUE(r.ok) << r.body;
  // The body is compared as text: success is the JSON word null, not an empty reply.
  EXPECT_EQ(r.body, "null");
  ASSERT_TRUE(sink.wait_closed(1));
  EXPECT_EQ(sink.received().at(0), "\x1B@hello");
  EXPECT_EQ(sink.connections(), 1);
  r = call("print_raw", {{"portOrIp", ""}, {"data", byte_list("x")}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body, "No printer destination (Port or IP) provided");
}

// A printer that stops reading holds only its own job: the other commands
// keep answering, and when it goes away the job ends uncertain.
TEST_F(PrintCommands, StalledPrinterDoesNotHoldTheTill) {
  // IPv4 and stalled: the connection is accepted but its bytes are never read.
  PrinterSink sink(false, true);
  // Calls the dispatcher directly and takes the reply through a promise, so that the test can go
  // on while the job is still being sent. The 1 MiB job is far larger than the 4096 byte receive
  // buffer the sink asks for.
  std::promise<app::InvokeReply> p;
  auto f = p.get_future();
  dispatcher_.invoke(app::InvokeRequest{"print_job_submit",
                                        submit_args("big", sink.address(), std::string(1 << 20, 'b')).dump(), "main"},
                     [&p](app::InvokeReply r) { p.set_value(std::move(r)); });
  while (sink.connections() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto listed = call("print_jobs_list", {{"authToken", token_}});
  ASSERT_TRUE(listed.ok) << listed.body;
  EXPECT_EQ(listed.json().at(0)["status"], "uncertain");  // still sending
  EXPECT_TRUE(call("auth_get_mode").ok);
  // A wait of zero only asks whether the reply is there. It is not, so the two commands above were
  // answered while the print was still blocked.
  EXPECT_EQ(f.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  // Resets the held connection, which makes the waiting write fail and lets the reply come.
  sink.close();
  const auto reply = f.get();
  ASSERT_TRUE(reply.ok) << reply.body;
  const auto job = json::parse(reply.body);
  // Part of the job may have reached the printer, so it does not end as "failed", unlike the
  // refused connection in the first test, where nothing was sent.
  EXPECT_EQ(job["status"], "uncertain");
  EXPECT_TRUE(job["lastError"].get<std::string>().starts_with("Write failed: ")) << job["lastError"];
}

TEST_F(PrintCommands, ReportExportChecksTheRightThenWrites) {
  // The test does not create out/sub, so the export has to make the folders itself.
  const auto path = (dir_ / "out/sub/report.pdf").string();
  // The row holds accents, which lie outside ASCII, and parentheses, which delimit strings in a
  // PDF and need care when written.
  const json document = {{"title", "Ventes"},   {"subtitle", ""},   {"brand", "Kavrelo"},
                         {"headers", {"Article", "Qté"}}, {"rows", json::array({json::array({"Crème brûlée (x2)", "2"})})},
                         {"numericFrom", 1}};
  // A session without the right to reports. The document is valid, so the refusal can come only
  // from the right.
  const auto cashier = login("9473");
  auto r = call("report_pdf_export", {{"path", path}, {"document", document}, {"authToken", cashier}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body, "Vous n'avez pas acces aux rapports");
  EXPECT_FALSE(std::filesystem::exists(path));

  struct Case {
    std::string name;
    json document;
    std::string reply;
  } refused[] = {
      {"13 headers", [&] { auto d = document; d["headers"] = json(std::vector<std::string>(13, "h")); return d; }(),
       "Le moteur PDF accepte au maximum 12 colonnes"},
      {"numericFrom -1", [&] { auto d = document; d["numericFrom"] = -1; return d; }(),
       "invalid args `document` for command `report_pdf_export`"},
      {"subtitle null", [&] { auto d = document; d["subtitle"] = nullptr; return d; }(),
       "invalid args `document` for command `report_pdf_export`"},
      {"array of 5", json::array({"t", "", "", {"h"}, json::array()}),
       "invalid args `document` for command `report_pdf_export`"},
  };
  // These calls carry the token that may export, so each refusal comes from the document. They
  // share one path, and the check after the loop shows that none of them created the file.
  for (const auto& c : refused) {
    r = call("report_pdf_export", {{"path", path}, {"document", c.document}, {"authToken", token_}});
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_TRUE(r.body.starts_with(c.reply)) << c.name << ": " << r.body;
  }
  EXPECT_FALSE(std::filesystem::exists(path));

  r = call("report_pdf_export", {{"path", path}, {"document", document}, {"authToken", token_}});
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.json(), path);
  // A rough floor that rules out an empty or cut-off file; the contents are not checked.
  EXPECT_TRUE(std::filesystem::file_size(path) > 1000);
}

// An export or a report saved onto the shop's own database file, one of its
// journals or a link to it is refused before anything is written: the file
// replaced, the open connection went on writing where no one would read.
TEST_F(PrintCommands, NoExportIsWrittenOverTheShopsDatabase) {
  const auto live = dir_ / "pos.sqlite";
  // The link's name differs from the database's, so comparing path texts would not be enough to
  // catch it.
  std::filesystem::create_symlink(live, dir_ / "link.sqlite");
  const auto size = std::filesystem::file_size(live);
  const json document = {{"title", "Ventes"}, {"subtitle", ""}, {"brand", "Kavrelo"}, {"headers", {"Article"}},
                         {"rows", json::array()},  {"numericFrom", 1}};
  for (const std::string target : {"pos.sqlite", "pos.sqlite-wal", "pos.sqlite-journal", "link.sqlite"}) {
    const auto path = (dir_ / target).string();
    // Every command that writes to a chosen path is tried on every target, 3 times 4 refusals, and
    // all must give the same message.
    for (const auto& [name, args] : std::vector<std::pair<std::string, json>>{
             {"save_export_file", {{"path", path}, {"contents", "a;b\n"}}},
             {"save_export_bytes", {{"path", path}, {"contents", json::array({1, 2})}}},
             {"report_pdf_export", {{"path", path}, {"document", document}, {"authToken", token_}}}}) {
      const auto r = call(name, args);
      EXPECT_FALSE(r.ok) << name << " " << target;
      EXPECT_EQ(r.body, "Choisissez un fichier différent de la base de données active") << name << " " << target;
    }
  }
  // The size shows the file was not replaced or cut short, and the query below that the database
  // still answers with its data.
  EXPECT_EQ(std::filesystem::file_size(live), size);
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE role = 'manager'"), 1);
  // Beside it, the export is written.
  EXPECT_TRUE(call("save_export_file", {{"path", (dir_ / "pos.csv").string()}, {"contents", "a"}}).ok);
}

}  // namespace
}  // namespace kr::test
