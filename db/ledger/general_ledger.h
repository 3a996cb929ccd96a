#pragma once
// The general ledger is derived, never posted: every request turns the stored
// business records of a range into journals with fixed accounts and labels,
// merges them with the manual journals, and checks that each balances before
// it sums the trial balance.
//
// Each recipe takes one of its lines as the balance of its other lines, once
// those are rounded to cents, so a derived journal balances to the cent by
// construction; when that balance comes out negative it goes on the other
// side. A journal that does not balance can therefore only be a stored
// manual one, and it fails every report that holds it.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/frame/function_ref.h"

#include "db/frame/db_state.h"
#include "db/ledger/ledger_records.h"

namespace kr::ledger {

// The origin of cumulative positions: a range from it gives balances at a date.
inline constexpr std::string_view kLedgerOrigin = "0001-01-01";

// Every account of the chart, active or not, by code.
std::vector<GlAccount> load_gl_accounts(db::DbState& db);
std::vector<GlAccount> load_gl_accounts(db::Connection& c);

// "101000" for "cash", "120000" for "credit", "102000" for anything else.
std::string settlement_account(std::string_view method);

// Refuses "Date comptable de début invalide", "Date comptable de fin
// invalide" or "La fin de période comptable précède son début", in that order.
void validate_accounting_range(std::string_view start, std::string_view end);

// The journals of every business record dated start..end (bytewise, both
// inclusive): sales and direct refunds, customer returns, purchases, returns
// to suppliers, expenses and reversals, supplier payments, customer payments
// and payouts in cash, and cash carried between the tills or safe and the
// bank. Writes nothing; the dates are taken as given. The handle's form reads
// every table in one read transaction; the connection's form reads inside
// the caller's transaction.
std::vector<LedgerJournal> derive_gl_journals(db::DbState& db, std::string_view start, std::string_view end);
std::vector<LedgerJournal> derive_gl_journals(db::Connection& c, std::string_view start, std::string_view end);

// The ledger report of the range in one piece: derived and manual journals
// by date then id, and the trial balance of the chart's accounts that moved.
// Refuses "Écriture déséquilibrée: <reference>" for the first journal out
// of balance. It holds every journal of the range: the screens read the
// ledger in pages (journal_pages.h), which hold one page at a time.
GeneralLedgerReport build_general_ledger(db::DbState& db, const std::string& start, const std::string& end);

// The chart and every journal of start..end, derived once, sorted by date
// then id and each checked for balance. Reports that need several ranges
// (statements over a current and a comparative range) read one book and cut
// their ranges from it, so all their figures come from the same records.
struct LedgerBook {
  std::vector<GlAccount> chart;
  std::vector<LedgerJournal> journals;
};
LedgerBook read_ledger_book(db::DbState& db, std::string_view start, std::string_view end);
LedgerBook read_ledger_book(db::Connection& c, std::string_view start, std::string_view end);

// Every journal of start..end, derived and manual, handed to `take` one at a
// time in no set order and never kept. The manual journals are checked
// first, in the book's order, so the refusal is the one read_ledger_book
// gives. Reads inside the caller's transaction.
void each_ledger_journal(db::Connection& c, std::string_view start, std::string_view end,
                         FunctionRef<void(LedgerJournal&&)> take);

// A stretch of sale timestamps: from <= timestamp < before, bytewise.
struct TimestampWindow {
  std::string from, before;
};

// As each_ledger_journal, except that of the sales only those whose
// timestamps lie in one of `sale_windows` (which must not overlap) are
// derived: the caller accounts for the others itself. Every other record is
// derived as each_ledger_journal derives it.
void each_ledger_journal_of_windows(db::Connection& c, std::string_view start, std::string_view end,
                                    const std::vector<TimestampWindow>& sale_windows,
                                    FunctionRef<void(LedgerJournal&&)> take);

// As each_ledger_journal_of_windows, except that the records other than the
// sales are derived only for the days of `other_days` (texts [from, before)
// of the day each is dated by, which must not overlap): the caller accounts
// for the others itself.
void each_ledger_journal_of_windows(db::Connection& c, std::string_view start, std::string_view end,
                                    const std::vector<TimestampWindow>& sale_windows,
                                    const std::vector<TimestampWindow>& other_days,
                                    FunctionRef<void(LedgerJournal&&)> take);

// The journals of every record but the sales and the manual journals whose
// day lies in `days` (texts [from, before)), one at a time. Reads inside the
// caller's transaction.
void each_other_journal(db::Connection& c, const TimestampWindow& days, FunctionRef<void(LedgerJournal&&)> take);

// The journals of the sales whose timestamps lie in `window`, those whose
// day is in start..end, one at a time. Reads inside the caller's transaction.
void each_sale_journal(db::Connection& c, const TimestampWindow& window, std::string_view start,
                       std::string_view end, FunctionRef<void(LedgerJournal&&)> take);

// The first timestamp text past the day `end`: the timestamps before it are
// those of the days up to `end`. None when `end` is no date of four-digit
// years.
std::optional<std::string> timestamps_end(std::string_view end);

// Journals in the book's order (by date, then id), each moved once.
std::vector<LedgerJournal> in_book_order(std::deque<LedgerJournal>& journals);

// The trial balance and totals of start..end, as ledger_report_of gives them
// without journals, from journals summed as they are derived and never kept:
// a balance at a date over years of history holds one journal at a time.
// From the origin, the sales of the months kept before end's month
// (sale_month_sums.h) are added from their sums instead.
// Reads inside the caller's transaction; refuses as read_ledger_book does.
GeneralLedgerReport read_trial_balance(db::Connection& c, const std::string& start, const std::string& end);

// Debit and credit sums of one account, as a trial balance is made of.
struct AccountSum {
  std::string_view code;
  double debit = 0, credit = 0;
};
// Sums of journals by account, as they come. A chart holds a few dozen
// accounts at most: a flat list with the last account met tried first beats
// a tree on every line. The codes live in the tally itself.
class AccountTally {
 public:
  AccountTally() = default;
  AccountTally(AccountTally&&) = default;  // a deque's elements stay where they are
  AccountTally& operator=(AccountTally&&) = default;
  AccountTally(const AccountTally&) = delete;
  AccountTally& operator=(const AccountTally&) = delete;
  void add(const LedgerJournal& j);
  void add(const AccountTally& other);
  void add(std::string_view code, double debit, double credit) { add_line(code, debit, credit); }
  const std::vector<AccountSum>& sums() const { return sums_; }

 private:
  void add_line(std::string_view code, double debit, double credit);
  std::deque<std::string> codes_;  // the sums' views point here; a deque never moves them
  std::vector<AccountSum> sums_;
  std::size_t last_ = 0;
};

// The sums by account of every journal from the origin to `day`, as
// read_trial_balance from the origin sums them. Reads inside the caller's
// transaction.
AccountTally position_at(db::Connection& c, const std::string& day);

// The trial balance and totals of start..end from its sums, in the chart's
// order; an account the chart lacks, or whose sums round to nothing, gives
// no row. The report holds no journals.
GeneralLedgerReport trial_balance_of(const std::vector<GlAccount>& chart, const std::vector<AccountSum>& sums,
                                     const std::string& start, const std::string& end);

// The report of start..end from a book that covers that range; without
// `with_journals` only its trial balance and totals.
GeneralLedgerReport ledger_report_of(const LedgerBook& book, const std::string& start, const std::string& end,
                                     bool with_journals = true);

}  // namespace kr::ledger
