// What reading a photographed delivery note costs on the way out, against
// the nearest physical limit in the same run, with a stand-in service on
// this machine:
//   send  a 20 MiB request through document_scan_send (the key unsealed and
//         added, the body checked, sent by libcurl) against a bare libcurl
//         POST of the same bytes to the same service: at most 1.5 times;
//   lan   the same request from a phone through POST /document-scan against
//         its limit: the command, plus carrying the same bytes over a socket
//         once more (the bare POST's cost): at most 1.5 times. The phone's
//         request crosses the network twice, to the till and then to the
//         service, where the command alone crosses it once: against the
//         command alone (printed too) the route could never come near a
//         command that costs little more than its own bare POST.
// The calls and requests are made before the clock starts, as the bare POST
// is given its bytes ready. The last line sums it up:
// "document_scan: send/bare S; lan/(send+bare) L".
// Each run times the three one after the other, and each ratio is the median
// of the runs' own ratios, so that a slower moment of the machine weighs one
// run rather than whichever side it fell on.
// KR_BENCH_QUICK=1 takes the median of 3 runs instead of 15.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "app/server/lan_server.h"
#include "bench/bench_till.h"
#include "db/auth/signing_secret.h"
#include "tests/app/document_scan/fake_scan_service.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_document_scan: %s\n", what.c_str());
  std::exit(1);
}

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double median(std::vector<double> xs) {
  std::sort(xs.begin(), xs.end());
  return xs[xs.size() / 2];
}

std::size_t discard(char*, std::size_t size, std::size_t n, void*) { return size * n; }

// The bare limit: one libcurl POST of the bytes, as plain as it gets.
void bare_post(const std::string& url, const std::string& body) {
  CURL* c = curl_easy_init();
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &discard);
  const CURLcode rc = curl_easy_perform(c);
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
  if (rc != CURLE_OK) die(std::string("bare POST: ") + curl_easy_strerror(rc));
}

}  // namespace

int main() {
  const bool quick = std::getenv("KR_BENCH_QUICK") != nullptr;
  const int runs = quick ? 3 : 15;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  kr::test::FakeScanService service;
  ::setenv("KR_DOCUMENT_SCAN_URL", service.base().c_str(), 1);
  kr::bench::SignedInTill till("kr-bench-scan-", "machine-bench-scan1");
  till.run("document_scan_settings_save", {{"apiKey", "sk-bench-key"}, {"authToken", till.token}});

  const std::string photo(20u << 20, 'A');
  const std::string body = R"({"model":"m","messages":[{"role":"user","content":[{"type":"image_url","image_url":{"url":"data:image/jpeg;base64,)" +
                           photo + R"("}}]}]})";

  kr::bench::TillLanServer server(till.app);
  const std::string lan_body = json{{"requestId", "lan"}, {"target", "chat"}, {"body", body}}.dump();

  std::vector<double> bare_ms, send_ms, lan_ms, send_ratios, lan_ratios;
  for (int i = 0; i < runs + 1; ++i) {
    auto t0 = Clock::now();
    bare_post(service.base() + "/chat/completions", body);
    const double bare = ms_since(t0);

    // The call as the window hands it over, made before the clock starts:
    // the bare POST is given its bytes ready too.
    kr::app::CommandCall call{"document_scan_send",
                              kr::app::Payload::of_json({{"requestId", "send-" + std::to_string(i)},
                                                         {"target", "chat"},
                                                         {"body", body},
                                                         {"authToken", till.token}}),
                              "main"};
    t0 = Clock::now();
    const auto answer = till.dispatcher->run_now(*till.dispatcher->table().find(call.name), call);
    const double send = ms_since(t0);
    if (!answer.ok) die("the command failed: " + answer.body);
    const auto reply = json::parse(answer.body);
    if (reply.value("status", 0) != 200) die("the command answered " + reply.dump());

    // The phone's request, likewise ready before the clock starts.
    http::request<http::string_body> req{http::verb::post, "/document-scan", 11};
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::content_type, "application/json");
    req.set(http::field::authorization, "Bearer " + till.token);
    req.body() = lan_body;
    req.prepare_payload();
    t0 = Clock::now();
    {
      asio::io_context ioc;
      tcp::socket s(ioc);
      s.connect({asio::ip::make_address("127.0.0.1"), server.port()});
      http::write(s, req);
      beast::flat_buffer buf;
      http::response<http::string_body> res;
      http::read(s, buf, res);
      if (res.result_int() != 200) die("POST /document-scan answered " + std::to_string(res.result_int()) + ": " + res.body());
    }
    const double lan = ms_since(t0);
    if (i == 0) continue;  // warm-up
    bare_ms.push_back(bare);
    send_ms.push_back(send);
    lan_ms.push_back(lan);
    send_ratios.push_back(send / bare);
    lan_ratios.push_back(lan / (send + bare));
  }
  const double s = median(send_ratios);
  const double l = median(lan_ratios);
  std::printf("20 MiB: bare POST %.1f ms, document_scan_send %.1f ms, POST /document-scan %.1f ms (medians of %d)\n",
              median(bare_ms), median(send_ms), median(lan_ms), runs);
  std::printf("POST /document-scan against the command alone: %.2f\n", median(lan_ms) / median(send_ms));
  std::printf("document_scan: send/bare %.2f; lan/(send+bare) %.2f (targets <= 1.5)\n", s, l);
  ::unsetenv("KR_DOCUMENT_SCAN_URL");
  curl_global_cleanup();
  return s <= 1.5 && l <= 1.5 ? 0 : 1;
}
