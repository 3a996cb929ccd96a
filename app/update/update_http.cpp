/*
 * Fetches over https with libcurl, either a short text into memory or a large file handed on in
 * chunks to a sink. Both ways build a handle with the same limits, fill a Transfer and run it
 * through one data callback, which enforces the size cap. Exceptions raised in that callback are
 * stored, the transfer is stopped, and they are thrown again once libcurl has returned.
 */
#include "app/update/update_http.h"

#include <curl/curl.h>

#include <exception>
#include <memory>
#include <mutex>

#include "app/update/update_settings.h"
#include "db/error.h"
#include "app/version.h"

namespace kr::app::update {
namespace {

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

Easy make_easy(const std::string& url) {
  static std::once_flag once;
  // Global setup runs once, before the first handle exists, as it is not safe from several threads
  // at once in every libcurl build.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  Easy h(curl_easy_init(), &curl_easy_cleanup);
  if (!h) fail("the HTTP client could not start");
  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects are held to https as well, so a redirect to plain http fails.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
  // No limit is set on the whole transfer's time. One that stays below 1024 bytes a second for 30
  // seconds is aborted, so a slow but steady download can finish.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1024L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 30L);
  // Keeps libcurl from using signals for its timeouts, which is needed when transfers run on
  // several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  static const std::string agent = std::string("kavrelo-updater/") + kVersion;
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
  if (auto ca = update_ca_file()) {
    // Both the extra authority and the system's own store are trusted.
    curl_easy_setopt(c, CURLOPT_CAINFO, ca->c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, "/etc/ssl/certs");
  }
  return h;
}

// State shared with the callback during one transfer. The callers set either `sink` or `text`, and
// `total` stays empty when the server announces no length.
struct Transfer {
  CURL* curl = nullptr;
  std::uint64_t cap = 0;
  std::uint64_t received = 0;
  bool started = false;
  std::optional<std::uint64_t> total;
  const DownloadSink* sink = nullptr;
  std::string* text = nullptr;
  std::exception_ptr failure;
};

long status_of(CURL* c) {
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

// libcurl passes 1 as the second argument, so the third is already the byte count.
std::size_t on_data(char* data, std::size_t, std::size_t size, void* user) {
  auto* t = static_cast<Transfer*>(user);
  try {
    if (!t->started) {
      t->started = true;
      curl_off_t len = -1;
      curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
      if (len >= 0) t->total = static_cast<std::uint64_t>(len);
      // A download refuses a bad status before the sink sees any of the error page. A text fetch
      // goes on and leaves the status to its caller.
      if (t->sink != nullptr) {
        long status = status_of(t->curl);
        if (status < 200 || status > 299) fail("Download request failed with status: " + std::to_string(status));
      }
      if (t->total && *t->total > t->cap) fail("the download is larger than allowed");
    }
    t->received += size;
    // Counted again as data arrives, because a length may not have been announced. The chunk that
    // crosses the cap is not passed on.
    if (t->received > t->cap) fail("the download is larger than allowed");
    if (t->text != nullptr) t->text->append(data, size);
    if (t->sink != nullptr) {
      if (t->sink->chunk) t->sink->chunk(data, size);
      if (t->sink->progress) t->sink->progress(t->received, t->total);
    }
    return size;
  } catch (...) {
    // An exception must not unwind through libcurl's C code, so it is kept here and the error
    // return stops the transfer.
    t->failure = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
}

// Runs the transfer; rethrows a failure raised inside a callback.
void perform(CURL* c, Transfer& t) {
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  // Announced sizes over the cap are refused before any byte is read.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.cap));
  CURLcode rc = curl_easy_perform(c);
  // Comes before the result code, which would only report a write error and hide the real reason.
  if (t.failure) std::rethrow_exception(t.failure);
  if (rc == CURLE_FILESIZE_EXCEEDED) fail("the download is larger than allowed");
  if (rc != CURLE_OK) fail(error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(rc)));
}

}  // namespace

HttpText http_get_text(const std::string& url, std::size_t cap) {
  Easy h = make_easy(url);
  HttpText out;
  Transfer t;
  t.curl = h.get();
  t.cap = cap;
  t.text = &out.body;
  perform(h.get(), t);
  out.status = status_of(h.get());
  return out;
}

void http_download(const std::string& url, std::uint64_t cap, const DownloadSink& sink) {
  Easy h = make_easy(url);
  struct curl_slist* headers = curl_slist_append(nullptr, "Accept: application/octet-stream");
  // libcurl does not copy the header list, so it must live until the transfer is over.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> keep(headers, &curl_slist_free_all);
  curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, headers);
  Transfer t;
  t.curl = h.get();
  t.cap = cap;
  t.sink = &sink;
  perform(h.get(), t);
  long status = status_of(h.get());
  // Checked again because a reply without a body never reaches the data callback.
  if (status < 200 || status > 299) fail("Download request failed with status: " + std::to_string(status));
}

}  // namespace kr::app::update
