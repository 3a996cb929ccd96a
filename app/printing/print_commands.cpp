#include "app/printing/print_commands.h"

#include "app/auth/auth_context.h"
#include "app/info/save_export.h"
#include "app/printing/raw_print.h"
#include "app/printing/report_pdf.h"
#include "db/auth/permissions.h"
#include "db/auth/session_check.h"
#include "db/print/print_queue.h"

namespace kr::app {

namespace {

std::string write_job(const print::PrintJob& job) { return write_json(print::print_job_json(job)); }
std::string write_jobs(const std::vector<print::PrintJob>& jobs) { return write_json(print::print_jobs_json(jobs)); }
std::string write_ordered(const nlohmann::ordered_json& v) { return write_json(v); }
std::string write_texts(const std::vector<std::string>& v) { return write_json(nlohmann::json(v)); }

inline constexpr Reply<print::PrintJob> reply_print_job{"reply_print_job", &write_job};
inline constexpr Reply<std::vector<print::PrintJob>> reply_print_jobs{"reply_print_jobs", &write_jobs};
inline constexpr Reply<nlohmann::ordered_json> reply_usb_printers{"reply_usb_printers", &write_ordered};
inline constexpr Reply<std::vector<std::string>> reply_printer_names{"reply_printer_names", &write_texts};

auth::SessionUser caller_of(App& app, const std::string& token) {
  AuthCall call(app);
  return auth::require_session_user(call.state(), token);
}

// Sends a claimed job's stored bytes and records the outcome. The database
// lock is not held while the bytes travel.
print::PrintJob send_claimed(db::DbState& db, const print::PrintJob& job, const std::vector<std::uint8_t>& payload) {
  const auto platform = printing::printer_platform();
  const auto error = printing::print_raw_to_destination(*platform, job.printerDestination, payload);
  if (!error) return print::print_job_finish(db, job.id, "sent", std::nullopt);
  return print::print_job_finish(db, job.id, error->nothing_printed ? "failed" : "uncertain", error->message);
}

}  // namespace

void add_printing_commands(CommandTable& t) {
  // Submit and retry wait on a printer: they run off the dispatcher's
  // thread so a printer that stops reading never freezes the till.
  t.add("print_job_submit", "devices", Mode::Async, reply_print_job,
        [](App& app, const std::string& key, const std::string& kind, const std::string& document_id,
           const std::string& destination, const std::vector<std::uint8_t>& data, const std::string& token) {
          const auto caller = caller_of(app, token);
          auto db = managed_db(app);
          auto inserted = print::print_job_insert(*db, key, kind, document_id, destination, data, caller.id);
          // The same request again: it was printed (or tried) once already.
          if (!inserted.created) return inserted.job;
          return send_claimed(*db, inserted.job, data);
        },
        arg::app, arg::Text{"requestKey"}, arg::Text{"kind"}, arg::Text{"documentId"},
        arg::Text{"printerDestination"}, arg::ByteList{"data"}, arg::Text{"authToken"});

  t.add("print_job_retry", "devices", Mode::Async, reply_print_job,
        [](App& app, const std::string& job_id, const std::string& token) {
          caller_of(app, token);
          auto db = managed_db(app);
          const auto claimed = print::print_job_claim(*db, job_id, true);
          return send_claimed(*db, claimed.job, claimed.payload);
        },
        arg::app, arg::Text{"jobId"}, arg::Text{"authToken"});

  t.add("print_jobs_list", "devices", Mode::Async, reply_print_jobs,
        [](App& app, const std::string& token) {
          caller_of(app, token);
          return print::print_job_list(*managed_db(app));
        },
        arg::app, arg::Text{"authToken"});

  t.add("print_raw", "devices", Mode::Async, reply_unit,
        [](const std::string& destination, const std::vector<std::uint8_t>& data) {
          const auto platform = printing::printer_platform();
          if (auto error = printing::print_raw_to_destination(*platform, destination, data)) fail(error->message);
        },
        arg::Text{"portOrIp"}, arg::ByteList{"data"});

  t.add("list_system_printers", "devices", Mode::Async, reply_printer_names,
        [] { return printing::printer_platform()->system_printers(); });

  t.add("list_usb_printers", "devices", Mode::Async, reply_usb_printers,
        [] { return printing::usb_printer_list(*printing::printer_platform()); });

  t.add("report_pdf_export", "devices", Mode::Sync, reply_string,
        [](App& app, const std::string& path, const printing::ReportPdfPayload& document, const std::string& token) {
          const auto caller = caller_of(app, token);
          if (!auth::has_permission(caller.role, caller.permissions, auth::perm::kViewReports)) {
            fail("Vous n'avez pas acces aux rapports");
          }
          refuse_the_shops_database(app, path);
          printing::report_pdf_build(path, document);
          return path;
        },
        arg::app, arg::Text{"path"}, arg::Record{"document", printing::read_report_pdf_payload},
        arg::Text{"authToken"});
}

}  // namespace kr::app
