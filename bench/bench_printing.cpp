// What a cashier waits for when a receipt prints, and what a manager waits
// for when a report is exported:
//  - print_job_submit of a 2 KiB receipt through the dispatcher to a printer
//    on the loopback, against a bare connect-write-close of the same bytes
//    plus the job's three single-statement SQLite writes (insert, claim,
//    finish) on the same file. Target: the submit's rate at least 0.5 of the
//    baseline's (R >= 0.5).
//  - a 1,000-row, 6-column report PDF written to a fresh file, against
//    writing its bytes bare to a fresh file. Target: at most 60x (P <= 60).
// The last line: "printing: submit/baseline R; submit/socket S; pdf/bare-write P".
//
// KR_BENCH_QUICK=1 runs fewer rounds (well under 20 s).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "app/printing/report_pdf.h"
#include "bench/bench_till.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// A printer on 127.0.0.1 that reads every connection to its end.
class Sink {
 public:
  Sink() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 128);
    thread_ = std::thread([this] {
      char buf[65536];
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        while (::read(c, buf, sizeof buf) > 0) {
        }
        ::close(c);
      }
    });
  }
  ~Sink() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::uint16_t port() const { return port_; }

 private:
  int fd_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void bare_send(std::uint16_t port, const std::string& bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::exit(1);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) std::exit(1);
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

template <class F>
double median_ns(int rounds, int calls, F&& fn) {
  std::vector<double> times;
  int i = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    for (int c = 0; c < calls; ++c) fn(i++);
    times.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

kr::printing::ReportPdfPayload thousand_rows() {
  kr::printing::ReportPdfPayload p;
  p.brand = "Épicerie du Port";
  p.title = "Ventes par article";
  p.subtitle = "mars 2026";
  p.headers = {"Article", "Famille", "Quantité", "Prix", "Remise", "Total"};
  p.numericFrom = 2;
  for (int i = 0; i < 1000; ++i) {
    p.rows.push_back({"Article n° " + std::to_string(i), i % 5 == 0 ? "حليب" : "Crèmerie", std::to_string(i % 17),
                      std::to_string(100 + i % 900) + ",50 €", "0,00 €", std::to_string(1000 + i) + ",00 €"});
  }
  return p;
}

}  // namespace

int main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const int rounds = quick ? 5 : 11;
  const int calls = quick ? 40 : 200;
  kr::bench::SignedInTill till("kr-bench-printing-", "bench-printing-pc");
  Sink sink;
  const std::string receipt(2048, 'r');
  json data = json::array();
  for (unsigned char c : receipt) data.push_back(c);

  kr::bench::Stmt insert(till.raw,
                         "INSERT INTO print_jobs(id,request_key,kind,document_id,printer_destination,payload_sha256,"
                         "payload,created_at,updated_at,created_by) VALUES(?1,?1,'receipt','d','p','x',?2,'t','t','u')");
  kr::bench::Stmt claim(till.raw,
                        "UPDATE print_jobs SET status='sending',attempt_count=attempt_count+1,updated_at='t2',"
                        "last_error=NULL WHERE id=?1 AND status='queued'");
  kr::bench::Stmt finish(till.raw,
                         "UPDATE print_jobs SET status='sent',last_error=NULL,updated_at='t3',sent_at='t3' "
                         "WHERE id=?1 AND status='sending'");
  auto baseline = [&](int i) {
    const std::string id = "bare-" + std::to_string(i);
    insert.text(1, id);
    sqlite3_bind_blob(insert.s, 2, receipt.data(), static_cast<int>(receipt.size()), SQLITE_TRANSIENT);
    insert.step();
    claim.text(1, id).step();
    bare_send(sink.port(), receipt);
    finish.text(1, id).step();
  };
  auto socket_only = [&](int) { bare_send(sink.port(), receipt); };
  auto submit = [&](int i) {
    const auto body = till.run("print_job_submit", {{"requestKey", "bench-" + std::to_string(i)},
                                                    {"kind", "receipt"},
                                                    {"documentId", "sale-1"},
                                                    {"printerDestination", sink.address()},
                                                    {"data", data},
                                                    {"authToken", till.token}});
    if (body.find("\"status\":\"sent\"") == std::string::npos) {
      std::fprintf(stderr, "submit did not print: %s\n", body.c_str());
      std::exit(1);
    }
  };
  // Warm both paths once.
  baseline(1000000);
  submit(1000000);
  const double base_ns = median_ns(rounds, calls, baseline);
  const double socket_ns = median_ns(rounds, calls, socket_only);
  const double submit_ns = median_ns(rounds, calls, submit);
  std::printf("submit: %.1f us; baseline: %.1f us; bare socket: %.1f us\n", submit_ns / 1000, base_ns / 1000,
              socket_ns / 1000);

  const auto report = thousand_rows();
  const std::string pdf_bytes = kr::printing::report_pdf_bytes(report);
  const int pdf_rounds = quick ? 3 : 7;
  int n = 0;
  const double pdf_ns = median_ns(pdf_rounds, 1, [&](int) {
    kr::printing::report_pdf_build(till.dir / ("report-" + std::to_string(n++) + ".pdf"), report);
  });
  const double write_ns = median_ns(pdf_rounds * 5, 1, [&](int) {
    std::ofstream f(till.dir / ("bare-" + std::to_string(n++) + ".pdf"), std::ios::binary | std::ios::trunc);
    f.write(pdf_bytes.data(), static_cast<std::streamsize>(pdf_bytes.size()));
  });
  // The same document with every text through a Pango layout of its own,
  // as the writer drew it before it kept shapes: what the shortcuts save.
  const double laid_out_ns =
      median_ns(pdf_rounds, 1, [&](int) { (void)kr::printing::report_pdf_bytes_laid_out_one_by_one(report); });
  const double bytes_ns = median_ns(pdf_rounds, 1, [&](int) { (void)kr::printing::report_pdf_bytes(report); });
  std::printf("pdf: %zu bytes in %.2f ms; bare write %.3f ms\n", pdf_bytes.size(), pdf_ns / 1e6, write_ns / 1e6);
  std::printf("pdf in memory: %.2f ms; every text laid out on its own: %.2f ms\n", bytes_ns / 1e6,
              laid_out_ns / 1e6);
  std::printf("printing: submit/baseline %.2f; submit/socket %.2f; pdf/bare-write %.1f\n", base_ns / submit_ns,
              submit_ns / socket_ns, pdf_ns / write_ns);
  return 0;
}
