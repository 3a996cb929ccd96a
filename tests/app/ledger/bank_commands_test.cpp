// Bank reconciliation through the command layer: who may do what, the
// draft's reader, and bank files read the way the reconciliation panel reads
// them, imported through the local browser bridge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/bridge/bridge_server.h"
#include "app/command/reply.h"
#include "db/util/sha256.h"
#include "tests/app/bridge/http_client.h"
#include "tests/app/support/command_fixture.h"

namespace kr::test {
namespace {

using nlohmann::json;

// The panel's reading of a bank file: the byte-order mark dropped, lines cut
// at LF or CR LF, ";" or "," as the header uses most, quoted cells, headers
// matched without case or accents, a day-first date and an amount in either
// decimal form, the debit and credit columns netted.
class CsvStatement {
 public:
  // Cuts the text into rows, takes the separator and the columns from the first one, and turns
  // each later row into an entry of lines_. The text must hold at least one row that is not blank,
  // since rows[0] is used as the header.
  explicit CsvStatement(std::string text) {
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    // Stored once the mark is gone but with line ends and blank rows intact. This same string is
    // sent as rawFile and hashed by the test, so the two must not drift apart.
    text_ = text;
    std::vector<std::string> rows;
    std::size_t at = 0;
    // The <= lets a last row without a line end through. Text that ends in LF yields one more
    // empty row, which the blank check drops, and at then passes the size and ends the loop.
    while (at <= text.size()) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string row = text.substr(at, end - at);
      if (!row.empty() && row.back() == '\r') row.pop_back();
      if (row.find_first_not_of(" \t") != std::string::npos) rows.push_back(row);
      at = end + 1;
    }
    const auto semi = std::count(rows[0].begin(), rows[0].end(), ';');
    const auto comma = std::count(rows[0].begin(), rows[0].end(), ',');
    // Must be set before cells is first called, because cells cuts on it. A tie, including a
    // header with neither mark, gives the semicolon; the French header below has four semicolons
    // and no comma.
    sep_ = semi >= comma ? ';' : ',';
    const auto header = cells(rows[0]);
    // Gives the leftmost header containing one of the names, or -1. Position in the header
    // decides, not the order of the names, so for date the column Date opération is taken and Date
    // valeur is passed over.
    auto column = [&](std::initializer_list<const char*> names) {
      for (std::size_t i = 0; i < header.size(); ++i)
        for (const char* n : names)
          if (plain(header[i]).find(n) != std::string::npos) return static_cast<int>(i);
      return -1;
    };
    const int date = column({"date"}), ref = column({"reference", "ref"}), desc = column({"description", "libelle"}),
              amount = column({"amount", "montant"}), debit = column({"debit"}), credit = column({"credit"});
    for (std::size_t r = 1; r < rows.size(); ++r) {
      const auto c = cells(rows[r]);
      // A column that was not found, or a row too short to reach it, reads as an empty cell. An
      // amount then counts as 0, and reference and description take their defaults.
      auto cell = [&](int i) { return i >= 0 && i < static_cast<int>(c.size()) ? c[i] : std::string(); };
      // A single amount column wins over the debit and credit pair. fabs makes a debit lower the
      // balance whether or not the bank prints it with a minus: an empty credit and a debit of
      // 86,40 give -86.4. The last rounding removes the binary residue of the subtraction.
      const double value =
          amount >= 0 ? number(cell(amount)) : std::round((number(cell(credit)) - std::fabs(number(cell(debit)))) * 100) / 100;
      // r counts the rows kept after the header, so the blank row in the French file uses up no
      // number and its first operation becomes L1.
      const std::string reference = cell(ref).empty() ? "L" + std::to_string(r) : cell(ref);
      const std::string description = cell(desc).empty() ? "Opération bancaire" : cell(desc);
      lines_.push_back({{"transactionDate", iso(cell(date))}, {"reference", reference}, {"description", description},
                        {"amount", value}});
    }
  }
  // Builds the draft argument that bank_statement_import takes. Period and balances are passed on
  // as given; nothing here derives them from the lines or checks that they agree.
  json draft(const std::string& file, const std::string& start, const std::string& end, double opening,
             double closing) const {
    return {{"bankAccountId", "bank-main"}, {"startDate", start}, {"endDate", end}, {"openingBalance", opening},
            {"closingBalance", closing}, {"fileName", file}, {"rawFile", text_}, {"lines", lines_}};
  }
  const std::string& text() const { return text_; }

 private:
  std::vector<std::string> cells(const std::string& row) const {
    // Starts with one empty cell, so a row with n separators outside quotes gives n + 1 cells, and
    // a trailing separator gives an empty last one.
    std::vector<std::string> out(1);
    bool quoted = false;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const char ch = row[i];
      // A doubled quote inside quotes stands for one literal quote and consumes both characters,
      // so it must be tested before the plain toggle. The cell "PRLV ""EDF""" becomes PRLV "EDF",
      // and a separator between quotes stays in the text, as in "Client, Martin".
      if (ch == '"' && quoted && i + 1 < row.size() && row[i + 1] == '"') out.back() += '"', ++i;
      else if (ch == '"') quoted = !quoted;
      else if (ch == sep_ && !quoted) out.emplace_back();
      else out.back() += ch;
    }
    for (auto& c : out) {
      c.erase(0, c.find_first_not_of(" \t"));
      // The erase above has already emptied a cell of blanks only; here npos + 1 wraps to 0, so
      // erasing the empty string does nothing.
      c.erase(c.find_last_not_of(" \t") + 1);
    }
    return out;
  }
  // Lower case without the accents these files use.
  static std::string plain(std::string s) {
    // Accented letters take two bytes in UTF-8, so they are replaced as strings before tolower,
    // which sees one byte at a time. Libellé becomes libelle, which column can then find.
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"é", "e"}, {"É", "e"}, {"è", "e"}, {"ê", "e"}})
      for (std::size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, from.size(), to);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  }
  static std::string iso(const std::string& d) {
    // A dash as the fifth character marks a date that already starts with the year; anything after
    // its ten characters, such as a time, is cut off.
    if (d.size() >= 10 && d[4] == '-') return d.substr(0, 10);
    // Day and month need two digits each: 10/03/2025 becomes 2025-03-10. A text under six
    // characters, an empty cell included, makes substr throw std::out_of_range.
    return d.substr(6, 4) + "-" + d.substr(3, 2) + "-" + d.substr(0, 2);  // dd/mm/yyyy
  }
  static double number(std::string s) {
    // Keeps digits, signs and decimal marks only, so the grouping space in 1 250,50 disappears and
    // leaves 1250,50.
    std::string kept;
    for (char c : s)
      if (std::isdigit(static_cast<unsigned char>(c)) || c == ',' || c == '.' || c == '-' || c == '+') kept += c;
    // With both marks present, the one further right is the decimal mark and the other only groups
    // thousands: 1,020.00 loses its comma and reads 1020. A comma without a dot is taken as the
    // decimal mark, so 1250,50 reads 1250.5.
    const auto comma = kept.rfind(','), dot = kept.rfind('.');
    if (comma != std::string::npos && dot != std::string::npos) {
      const char drop = comma > dot ? '.' : ',';
      std::erase(kept, drop);
      std::replace(kept.begin(), kept.end(), ',', '.');
    } else if (comma != std::string::npos) {
      kept[comma] = '.';
    }
    return kept.empty() ? 0 : std::round(std::stod(kept) * 100) / 100;
  }
  std::string text_;
  char sep_ = ';';
  // Starts as an array so that a file with a header alone sends an empty list, not null.
  json lines_ = json::array();
};

class BankCommands : public CommandTest {
 protected:
  // Opens two sessions for each test. The first token passes the manager-only checks below; the
  // second is the one those checks refuse.
  void SetUp() override {
    CommandTest::SetUp();
    manager_ = login("6829");
    cashier_ = login("9473");
  }
  std::string manager_, cashier_;
};

TEST_F(BankCommands, BankFilesImportThroughTheBridge) {
  constexpr const char* kSecret = "test-secret-0123456789abcdef";
  app::bridge::BridgeOptions options;
  options.secret = kSecret;
  app::bridge::BridgeServer server{dispatcher_, events_, options};
  // Two credentials travel with a request: this header must match the bridge's secret, while
  // authToken in the body tells which user is acting.
  const std::map<std::string, std::string> headers{{"Authorization", std::string("Bearer ") + kSecret}};
  auto invoke = [&](const std::string& name, const json& args) {
    return http_request(server.port(), "POST", "/__kr/invoke/" + name, headers, args.dump());
  };

  // A French bank's export: BOM, CRLF, ";" and a decimal comma.
  const CsvStatement french(
      "\xEF\xBB\xBF"
      "Date opération;Date valeur;Libellé;Débit;Crédit\r\n"
      "03/03/2025;04/03/2025;VIR CLIENT DUPONT;;1 250,50\r\n"
      "\r\n"
      "10/03/2025;10/03/2025;\"PRLV \"\"EDF\"\"\";86,40;\r\n"
      "31/03/2025;31/03/2025;FRAIS TENUE;4,10;\r\n");
  // The balances agree with the lines: 1000 + 1250.50 - 86.40 - 4.10 = 2160. The same movement of
  // 1160 is expected below as the unmatched amount, since no line is matched yet.
  const json draft = french.draft("releve-mars.csv", "2025-03-01", "2025-03-31", 1000, 2160);
  ASSERT_EQ(draft["lines"].size(), 3u);
  EXPECT_EQ(draft["lines"][1]["description"], "PRLV \"EDF\"");
  const auto imported = invoke("bank_statement_import", {{"draft", draft}, {"authToken", manager_}});
  ASSERT_EQ(imported.status, 200) << imported.body;
  const json view = json::parse(imported.body);
  // text() has no byte-order mark, so the digest is that of the rawFile sent, not of the file's
  // original bytes.
  EXPECT_EQ(view["fileSha256"], sha256_digest(french.text()));
  EXPECT_EQ(view["fileName"], "releve-mars.csv");
  EXPECT_EQ(view["lines"].size(), 3u);
  EXPECT_EQ(view["lines"][0]["amount"], 1250.5);
  EXPECT_EQ(view["lines"][0]["reference"], "L1");
  EXPECT_EQ(view["lines"][2]["amount"], -4.1);
  EXPECT_EQ(view["unmatchedStatementAmount"], 1160);

  // The same text again is refused by the database's uniqueness rule and
  // stores nothing; the caller hears the rule's kind, not its words.
  json renamed = draft;
  // Only the name differs from the first draft, so a new file name is not enough to import the
  // same text twice.
  renamed["fileName"] = "copie.csv";
  const auto again = invoke("bank_statement_import", {{"draft", renamed}, {"authToken", manager_}});
  EXPECT_NE(again.status, 200);
  EXPECT_EQ(again.body, app::error_json("Cet élément existe déjà"));
  // Still one statement with its three lines, so the refused import leaves no partial rows behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_statements"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_statement_lines"), 3);

  // An English export: "," and quoted thousands.
  const CsvStatement english(
      "Date,Reference,Description,Amount\n"
      "2025-04-02,TRF-9,\"Client, Martin\",\"1,020.00\"\n"
      "2025-04-05,,Card fee,-2.50\n");
  // April opens at March's closing balance, and 2160 + 1020 - 2.50 gives 3177.50.
  const auto second = invoke("bank_statement_import",
                             {{"draft", english.draft("april.csv", "2025-04-01", "2025-04-30", 2160, 3177.5)},
                              {"authToken", manager_}});
  ASSERT_EQ(second.status, 200) << second.body;
  const json april = json::parse(second.body);
  EXPECT_EQ(april["fileSha256"], sha256_digest(english.text()));
  EXPECT_EQ(april["lines"][0]["description"], "Client, Martin");
  EXPECT_EQ(april["lines"][0]["amount"], 1020);
  EXPECT_EQ(april["lines"][1]["reference"], "L2");

  const auto list = invoke("bank_statements_list", {{"authToken", manager_}});
  ASSERT_EQ(list.status, 200);
  // April, imported last and covering the later period, comes ahead of March in the list.
  EXPECT_EQ(json::parse(list.body)[0]["id"], april["id"]);
}

TEST_F(BankCommands, ReadersMayListOnlyManagersWrite) {
  // The draft is an object, but its line is an array read by position. The import further down
  // succeeds with this mix, so both forms are accepted.
  const json draft = {{"bankAccountId", "bank-main"}, {"startDate", "2025-03-01"}, {"endDate", "2025-03-31"},
                      {"openingBalance", 0},          {"closingBalance", -12.5},   {"fileName", "r.csv"},
                      {"rawFile", "x"},               {"lines", json::array({json::array({"2025-03-31", "FR", "Frais", -12.5})})}};
  EXPECT_EQ(call("bank_statements_list", {{"authToken", cashier_}}).body, "Accès au registre TVA refusé");
  EXPECT_EQ(call("bank_statement_import", {{"draft", draft}, {"authToken", cashier_}}).body,
            "Accès au registre TVA refusé");
  // The cashier's open session gains the right without a new login. From here on refusals name the
  // specific action instead of access to the register.
  sql("UPDATE users SET permissions = '{\"canViewReports\":true}' WHERE role = 'cashier'");
  const auto empty = call("bank_statements_list", {{"authToken", cashier_}});
  EXPECT_EQ(empty.body, "[]");

  // A draft sent as an array is read by position; this one stops before lines, so seven values
  // arrive where eight are needed.
  const json short_draft = json::array({"bank-main", "2025-03-01", "2025-03-31", 0, 0, "r.csv", "x"});
  EXPECT_EQ(call("bank_statement_import", {{"draft", short_draft}, {"authToken", manager_}}).body,
            "invalid args `draft` for command `bank_statement_import`: invalid length 7, expected struct "
            "BankStatementDraft with 8 elements");
  EXPECT_EQ(call("bank_statement_import", {{"draft", draft}, {"authToken", cashier_}}).body,
            "Seul un responsable peut importer un relevé bancaire");
  const auto imported = call("bank_statement_import", {{"draft", draft}, {"authToken", manager_}});
  ASSERT_TRUE(imported.ok) << imported.body;
  const json view = imported.json();
  const std::string id = view["id"], line = view["lines"][0]["id"];
  EXPECT_TRUE(view["finalizedAt"].is_null());
  // Compares the raw text, because parsed JSON would not show the order of the keys. rfind from
  // position 0 returns 0 only when the body starts with this prefix.
  EXPECT_EQ(imported.body.rfind(R"({"id":")" + id + R"(","bankAccountId":"bank-main","startDate":"2025-03-01",)", 0),
            0u);

  const json on_line = {{"statementId", id}, {"lineId", line}};
  // Takes args by value, so on_line stays without a token and can be reused for either user.
  auto with = [](json args, const std::string& token) {
    args["authToken"] = token;
    return args;
  };
  json match = with(on_line, cashier_);
  match["journalId"] = "x";
  match["amount"] = -12.5;
  EXPECT_EQ(call("bank_statement_match", match).body, "Seul un responsable peut rapprocher une opération");
  EXPECT_EQ(call("bank_statement_fee_post", with(on_line, cashier_)).body,
            "Seul un responsable peut comptabiliser des frais");
  EXPECT_EQ(call("bank_statement_finalize", with({{"statementId", id}}, cashier_)).body,
            "Seul un responsable peut signer un rapprochement");
  EXPECT_EQ(call("bank_statement_delete", with({{"statementId", id}}, cashier_)).body,
            "Seul un responsable peut supprimer un relevé bancaire");
  match["authToken"] = manager_;
  // The role no longer stands in the way, yet an amount sent as text, with a made-up journalId,
  // must still fail and store no match.
  match["amount"] = "-12.5";
  EXPECT_FALSE(call("bank_statement_match", match).ok);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_statement_matches"), 0);

  // The manager books the fee and signs; the actor is the session's user.
  const auto fee = call("bank_statement_fee_post", with(on_line, manager_));
  ASSERT_TRUE(fee.ok) << fee.body;
  // The fee is the statement's only line, so booking it leaves nothing unmatched and the statement
  // can be signed.
  EXPECT_EQ(fee.json()["readyToFinalize"], true);
  const auto signed_view = call("bank_statement_finalize", with({{"statementId", id}}, manager_));
  ASSERT_TRUE(signed_view.ok) << signed_view.body;
  EXPECT_EQ(signed_view.json()["status"], "final");
  // The fee and the signature came through the same session, so both must carry the same name,
  // although neither request sent one.
  EXPECT_EQ(signed_view.json()["finalizedByName"], fee.json()["lines"][0]["matches"][0]["createdByName"]);
  // The manager could delete a draft, but once the statement is signed its status refuses even
  // that role.
  EXPECT_EQ(call("bank_statement_delete", with({{"statementId", id}}, manager_)).body,
            "Un rapprochement signé ne peut pas être supprimé");
  EXPECT_EQ(call("bank_statements_list", {{"authToken", cashier_}}).json()[0]["status"], "final");
}

}  // namespace
}  // namespace kr::test
