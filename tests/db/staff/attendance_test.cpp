// Attendance: clocking, past stretches, corrections, their times and
// overlaps, and the lateness of each day's first arrival (in UTC+1).
#include <gtest/gtest.h>

#include "db/staff/staff_time.h"
#include "tests/db/staff/staff_fixture.h"

namespace kr::test {
namespace {

using staff::Employee;

class Attendance : public StaffTest {
 protected:
  // Adds a finished stretch as the boss. The default reason is long enough to pass, so tests that
  // do not care about it can leave it out.
  staff::AttendanceEntry past(const std::string& id, const std::string& in, const std::string& out,
                              const std::string& reason = "oubli") {
    return staff::attendance_past_write(db(), id, in, out, reason, "", boss);
  }
};

TEST(StaffTime, ReadsRfc3339AsInstants) {
  const auto z = staff::read_rfc3339("2025-03-01T07:00:00Z");
  ASSERT_TRUE(z);
  // Equal instants must compare equal whatever their offset: 08:00 at +01:00 is 07:00Z, and so is
  // 06:30 at -00:30 below.
  EXPECT_EQ(staff::read_rfc3339("2025-03-01T08:00:00+01:00"), z);
  EXPECT_EQ(staff::read_rfc3339("2025-03-01 07:00:00z"), z);
  EXPECT_EQ(staff::read_rfc3339("2025-03-01t06:30:00-00:30"), z);
  EXPECT_TRUE(staff::read_rfc3339("2025-03-01T07:00:00.123456789Z"));
  // Refused in turn: no seconds or offset, no offset, a space after, a space before, a day that
  // does not exist, hour 24, a dot without digits, a one-digit offset hour, and empty text.
  for (const char* bad : {"2025-03-01 08:00", "2025-03-01T08:00:00", "2025-03-01T08:00:00Z ", " 2025-03-01T08:00:00Z",
                          "2025-02-30T08:00:00Z", "2025-03-01T24:00:00Z", "2025-03-01T08:00:00.Z",
                          "2025-03-01T08:00:00+1:00", ""})
    EXPECT_FALSE(staff::read_rfc3339(bad)) << bad;
}

TEST_P(Attendance, ClockInAndOutWithTheirRefusals) {
  const auto ana = employee("Ana");
  const auto gone = employee("Old", [](Employee& e) { e.active = false; });
  // The fixture's clock stands at 12:00Z. A note of blanks only is stored as empty.
  auto in = staff::attendance_clock_in_write(db(), ana.id, "  ", boss);
  EXPECT_EQ(in.clockIn, "2024-02-20T12:00:00.000Z");
  EXPECT_EQ(in.note, "");
  EXPECT_EQ(in.employeeName, "Ana");
  EXPECT_EQ(in.createdByName, "Nadia");
  EXPECT_EQ(late(in.id), 270);  // 13:00 local against 08:30
  // Compared after the refusals to show that none of them left a row or event behind.
  const std::string before = snapshot();
  EXPECT_EQ(error_of([&] { staff::attendance_clock_in_write(db(), ana.id, "", boss); }),
            "Cet employé a déjà un pointage ouvert");
  EXPECT_EQ(error_of([&] { staff::attendance_clock_in_write(db(), gone.id, "", boss); }), "Employé actif introuvable");
  EXPECT_EQ(error_of([&] { staff::attendance_clock_in_write(db(), "nobody", "", boss); }), "Employé actif introuvable");
  // The inactive employee is refused for having nothing open, not for being inactive: clocking out
  // gives a different answer from clocking in.
  EXPECT_EQ(error_of([&] { staff::attendance_clock_out_write(db(), gone.id, boss); }), "Aucun pointage ouvert");
  EXPECT_EQ(snapshot(), before);
  // Moves the clock on four hours, so the clock-out gets a later time than the entry it closes.
  ScopedClock later(at("2024-02-20T16:00:00Z"));
  auto out = staff::attendance_clock_out_write(db(), ana.id, boss);
  // Clocking out completes the open entry and does not add a second one.
  EXPECT_EQ(out.id, in.id);
  EXPECT_EQ(out.clockOut, "2024-02-20T16:00:00.000Z");
  EXPECT_EQ(count("SELECT COUNT(*) FROM domain_events WHERE action IN ('clock-in','clock-out')"), 2);
  // A second argument of 0 does not mean an empty list: the entry still comes back.
  auto list = staff::attendance_recent_select(db(), 0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(json::to_json_text(list[0]), json::to_json_text(out));
  // A past stretch is fine for an inactive employee.
  EXPECT_NO_THROW(past(gone.id, "2024-02-19T08:00:00Z", "2024-02-19T09:00:00Z"));
}

TEST_P(Attendance, PastEntriesAndCorrectionsAreCheckedBeforeAnythingIsWritten) {
  const auto ana = employee("Ana");
  // The stored stretch, 11:00Z to 15:00Z, that the overlap cases below run into.
  past(ana.id, "2024-02-19T11:00:00Z", "2024-02-19T15:00:00Z");
  const std::string before = snapshot();
  struct Case {
    // Each row breaks one rule. An end equal to the start is refused, as is one a single
    // millisecond after the clock's 12:00Z. The reason " ab " has four characters but only two
    // once trimmed. The 14:00Z to 16:00Z row overlaps the stored stretch at its end, the row
    // before it at its start.
    std::string in, out, reason, refusal;
  } cases[] = {
      {"2025-03-01 08:00", "2024-02-19T09:00:00Z", "oubli", "L'entrée doit être une date/heure valide"},
      {"2024-02-19T08:00:00Z ", "2024-02-19T09:00:00Z", "oubli", "L'entrée doit être une date/heure valide"},
      {"2024-02-19T08:00:00Z", "demain", "oubli", "La sortie doit être une date/heure valide"},
      {"2024-02-19T08:00:00Z", "2024-02-19T08:00:00Z", "oubli", "La sortie doit être après l'entrée"},
      {"2024-02-20T08:00:00Z", "2024-02-20T12:00:00.001Z", "oubli", "Un pointage passé ne peut pas être dans le futur"},
      {"2024-02-19T08:00:00Z", "2024-02-19T09:00:00Z", " ab ", "Le motif est obligatoire (au moins 3 caractères)"},
      // 12:00 local in "+01:00" is 11:00Z, so this ends one second into the stored stretch.
      {"2024-02-19T08:00:00Z", "2024-02-19T12:00:01+01:00", "oubli", "Ce pointage chevauche un pointage existant (ou encore ouvert)"},
      {"2024-02-19T14:00:00Z", "2024-02-19T16:00:00Z", "oubli", "Ce pointage chevauche un pointage existant (ou encore ouvert)"},
      {"2024-02-19T08:00:00Z", "2024-02-19T09:00:00Z", std::string(501, 'x'), "Texte trop long : 500 caractères au plus"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { past(ana.id, c.in, c.out, c.reason); }), c.refusal) << c.in << " " << c.out;
    // Checked after every row, so a refusal that had written something is pinned to its own case.
    EXPECT_EQ(snapshot(), before);
  }
  EXPECT_EQ(error_of([&] { past("nobody", "2024-02-19T08:00:00Z", "2024-02-19T09:00:00Z"); }), "Employé introuvable");
  // Touching stretches, an end exactly now and three accented characters pass.
  auto touching = past(ana.id, "2024-02-19T10:00:00Z", "2024-02-19T12:00:00+01:00", "éàü");
  // Three characters but six bytes in UTF-8; they come back unaltered.
  EXPECT_EQ(touching.pastReason, "éàü");
  EXPECT_EQ(touching.clockOut, "2024-02-19T12:00:00+01:00");  // stored as sent
  // Ends exactly at the clock's time, which still counts as past; the limit itself is allowed.
  past(ana.id, "2024-02-20T11:00:00Z", "2024-02-20T12:00:00Z");
  // Three stretches were accepted: the first one, the touching one and the one ending now. The
  // refused ones left no event.
  EXPECT_EQ(count("SELECT COUNT(*) FROM domain_events WHERE action='past-attendance-added'"), 3);

  // Corrections: byte-counted reason, future, overlap, and the trail.
  const std::string e1 = touching.id;
  const std::string mid = snapshot();
  // An empty "out" leaves the entry open, so it runs on into the stretch at 11:00Z and overlaps
  // it. The row ending at 12:00:01Z the next day overlaps that stretch too, yet gets the future
  // message, which shows that this check comes first.
  struct Fix {
    std::string in;
    std::optional<std::string> out;
    std::string reason, refusal;
  } fixes[] = {
      {"2024-02-19T09:00:00Z", "2024-02-19T10:00:00Z", "ab", "Le motif de correction est obligatoire"},
      {"2024-02-19T09:00:00Z", "2024-02-20T12:00:01Z", "erreur", "Un pointage ne peut pas être dans le futur"},
      {"2024-02-19T09:00:00Z", "2024-02-19T09:00:00Z", "erreur", "La sortie doit être après l'entrée"},
      {"2024-02-19T09:00:00Z", std::nullopt, "erreur", "Ce pointage chevauche un pointage existant (ou encore ouvert)"},
      {"2024-02-19T09:00:00Z", "2024-02-19T11:30:00Z", "erreur", "Ce pointage chevauche un pointage existant (ou encore ouvert)"},
  };
  for (const auto& f : fixes) {
    EXPECT_EQ(error_of([&] { staff::attendance_correct_write(db(), e1, f.in, f.out, f.reason, boss); }), f.refusal);
    EXPECT_EQ(snapshot(), mid);
  }
  EXPECT_EQ(error_of([&] { staff::attendance_correct_write(db(), "nope", "2024-02-19T09:00:00Z", std::nullopt, "erreur", boss); }),
            "Pointage introuvable");
  // "éa" passes with two characters because it is three bytes long. The new times also cover part
  // of the entry's own old stretch, 10:00Z to 11:00Z, so an entry is not held to overlap itself.
  staff::attendance_correct_write(db(), e1, "2024-02-19T09:00:00Z", "2024-02-19T10:30:00Z", "éa", boss);
  // A single trail row, with old and new times in the form they were sent: the refused corrections
  // left none.
  EXPECT_EQ(text("SELECT old_clock_in,old_clock_out,new_clock_in,new_clock_out,reason FROM attendance_corrections"),
            "2024-02-19T10:00:00Z|2024-02-19T12:00:00+01:00|2024-02-19T09:00:00Z|2024-02-19T10:30:00Z|éa|\n");
  // The correction records who made it but keeps the reason given when the past entry was added.
  EXPECT_EQ(text("SELECT employee_name,corrected_by_name,past_reason FROM attendance_entries WHERE id='" + e1 + "'"),
            "Ana|Nadia|éàü|\n");
}

TEST_P(Attendance, TheFirstArrivalOfALocalDayCarriesTheLateness) {
  const auto ana = employee("Ana");  // expected 08:30 local = 07:30Z
  // Lateness is counted in whole minutes from 07:30Z, rounded down, and anything below six counts
  // as none: 07:35:59 is 5 full minutes and gives 0, 07:36:00 gives all 6, and 07:47:30 gives 17.
  // The fourth row is that same time of day written with an offset. Arriving early gives 0, not a
  // negative number.
  struct Case {
    std::string in;
    std::int64_t minutes;
  } cases[] = {
      {"2024-02-12T07:35:59Z", 0},
      {"2024-02-13T07:36:00Z", 6},
      {"2024-02-14T07:47:30Z", 17},
      {"2024-02-15T08:47:30+01:00", 17},
      {"2024-02-16T07:10:00Z", 0},
  };
  for (const auto& c : cases) {
    // Each case has a date of its own, so every entry is the first of its day; the first ten
    // characters of the start supply the date for the end.
    const auto e = past(ana.id, c.in, c.in.substr(0, 10) + "T12:00:00Z");
    EXPECT_EQ(late(e.id), c.minutes) << c.in;
  }
  // 23:30 UTC is already the next local day: its first arrival (00:30) is
  // early, and the 09:00 arrival after it is not the first.
  const auto night = past(ana.id, "2024-02-16T23:30:00Z", "2024-02-17T01:00:00Z");
  const auto morning = past(ana.id, "2024-02-17T08:00:00Z", "2024-02-17T09:00:00Z");
  EXPECT_EQ(late(night.id), 0);
  // 08:00Z is 09:00 local, which would be 30 minutes late had the night stretch not come first
  // that day.
  EXPECT_EQ(late(morning.id), 0);
  // An earlier stretch added afterwards becomes the day's first.
  const auto second = past(ana.id, "2024-02-13T13:00:00Z", "2024-02-13T15:00:00Z");
  // The 07:36Z arrival already holds this day, so an afternoon return is not late.
  EXPECT_EQ(late(second.id), 0);
  const auto first = past(ana.id, "2024-02-13T07:00:00Z", "2024-02-13T07:20:00Z");
  EXPECT_EQ(late(first.id), 0);
  // This entry carried 6 minutes until the 07:00Z stretch was added. Adding an entry must
  // therefore recompute the others of its local day, not just set its own value.
  EXPECT_EQ(text("SELECT CAST(late_minutes AS TEXT) FROM attendance_entries WHERE clock_in='2024-02-13T07:36:00Z'"), "0|\n");
  // Untracked arrivals: every refreshed day goes back to 0.
  Employee untracked = staff::employees_select(db()).at(0);
  untracked.trackArrivals = false;
  staff::employee_save_tx(db(), untracked, boss.id);
  // Adding to the 14th makes that day refresh under the new setting.
  const auto third = past(ana.id, "2024-02-14T13:00:00Z", "2024-02-14T14:00:00Z");
  // The 07:47:30Z arrival carried 17 minutes before; now both entries of the day must read 0.
  EXPECT_EQ(text("SELECT CAST(late_minutes AS TEXT) FROM attendance_entries WHERE clock_in LIKE '2024-02-14%' ORDER BY clock_in"),
            "0|\n0|\n");
  (void)third;
}

KR_BOTH_DIALECTS(Attendance);

}  // namespace
}  // namespace kr::test
