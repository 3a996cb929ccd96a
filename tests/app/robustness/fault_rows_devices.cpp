// Fault rows of the printers and the report export. The print queue's
// commands act outside the database: the printer takes the bytes between
// the job's claim and its outcome, each a transaction of its own.
#include "tests/app/robustness/fault_rows.h"

#include "db/print/print_queue.h"
#include "tests/app/printing/fake_printer_platform.h"

namespace kr::test {
namespace {

using nlohmann::json;

constexpr const char* kTicket = "ticket s1\n";

std::shared_ptr<FakePrinterPlatform> fake_platform() {
  return std::dynamic_pointer_cast<FakePrinterPlatform>(printing::printer_platform());
}

// A system printer "ticket" that keeps what it printed, for the till's life.
[[maybe_unused]] const bool printer = register_fault_fixture("printer", "till", [](FaultTill& t) {
  auto previous = printing::printer_platform();
  auto fake = std::make_shared<FakePrinterPlatform>();
  fake->queues["ticket"] = "";
  printing::set_printer_platform(fake);
  t.held.push_back(std::shared_ptr<void>(nullptr, [previous](void*) { printing::set_printer_platform(previous); }));
});

json submit(FaultTill& t) {
  json data = json::array();
  for (unsigned char ch : std::string(kTicket)) data.push_back(ch);
  return {{"requestKey", "receipt:s1"}, {"kind", "receipt"},           {"documentId", "s1"},
          {"printerDestination", "ticket"}, {"data", data}, {"authToken", t.cashier_token}};
}

// The receipt's first submission found no printer: a failed job, nothing on
// paper; the printer is back for the retry.
[[maybe_unused]] const bool failed = register_fault_fixture("print-failed", "printer", [](FaultTill& t) {
  fake_platform()->queues.clear();
  EXPECT_EQ(t.ok("print_job_submit", submit(t))["status"], "failed");
  fake_platform()->queues["ticket"] = "";
  t.made["job"] = t.text("SELECT id FROM print_jobs");
});

json retry(FaultTill& t) { return {{"jobId", t.made["job"]}, {"authToken", t.cashier_token}}; }

std::string printed(FaultTill&) { return fake_platform()->queues["ticket"] + "\n"; }

// The ticket is on paper but its outcome was not recorded: the job reads as
// uncertain and nothing sends it again.
void printed_once(FaultTill& t, const CallResult&) {
  EXPECT_EQ(fake_platform()->queues["ticket"], kTicket);
  const auto again = t.call("print_job_submit", submit(t));
  ASSERT_TRUE(again.ok) << again.body;
  EXPECT_EQ(again.json()["status"], "uncertain");
  const auto retried = t.call("print_job_retry", {{"jobId", again.json()["id"]}, {"authToken", t.cashier_token}});
  EXPECT_FALSE(retried.ok);
  EXPECT_EQ(retried.body, print::kNotClaimable);
  EXPECT_EQ(fake_platform()->queues["ticket"], kTicket);
}

// A display profile on a port the PC does not have: its test fails to open
// and records that outcome.
[[maybe_unused]] const bool serial_profile = register_fault_fixture("serial-profile", "till", [](FaultTill& t) {
  t.made["profile"] = t.ok("serial_device_profile_save",
                           {{"profile", {{"name", "Afficheur"}, {"deviceType", "display"}, {"port", "/dev/ttyNOPE"},
                                         {"protocol", "display-text"}}}})["id"];
});

json profile_id(FaultTill& t) { return {{"id", t.made["profile"]}}; }

[[maybe_unused]] const bool registered = register_fault_area({
    "devices",
    {
        {"print_job_submit", "printer", submit, "", printed, printed_once},
        {"print_job_retry", "print-failed", retry, "", printed, printed_once},
        {"serial_device_diagnose", "serial-profile", profile_id},
        {"serial_device_profile_delete", "serial-profile", profile_id},
        {"serial_device_profile_save", "till",
         [](FaultTill&) {
           return json{{"profile", {{"name", "Balance"}, {"deviceType", "scale"}, {"port", "/dev/ttyUSB0"}}}};
         }},
    },
    {
     "list_serial_ports",
     "list_system_printers",
     "list_usb_printers",
     "print_jobs_list",
     "print_raw",  // sends the bytes, keeps no record
     "report_pdf_export",  // writes the chosen file, not the database
     "scale_discover",
     "scale_probe",
     "scale_sync_plu",  // writes the scale's files, not the database
     "serial_device_profiles_list",
    },
    {},
});

}  // namespace
}  // namespace kr::test
