/*
 * Runs one HTTP request to the document-reading service with libcurl and turns the result into a
 * ScanReply or a thrown kr::Error. send_scan_request does its checks before any network use,
 * reserves the request id, then blocks in curl while two callbacks collect the reply and poll a
 * cancel flag. The map of running ids, guarded by its mutex, links threads: cancel_scan_request
 * finds the flag there and sets it, and the sending thread stops itself. scan_reply_json gives the
 * reply its JSON form.
 */
#include "app/document_scan/scan_transport.h"

#include <curl/curl.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "db/document_scan/scan_settings.h"
#include "db/error.h"
#include "db/json/text_reader.h"

namespace kr::app::scan {
namespace {

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using Url = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

constexpr std::string_view kAddressRefused = "Adresse du service de lecture refusée";

std::mutex g_running_lock;
// The transparent comparison lets cancel_scan_request look up a string_view without building a
// string.
std::map<std::string, std::shared_ptr<std::atomic<bool>>, std::less<>> g_running;

// Holds a request id for the time of its request.
class RunningSlot {
 public:
  explicit RunningSlot(const std::string& id) : id_(id) {
    std::lock_guard l(g_running_lock);
    // Throwing in the constructor means no destructor runs, so a refused duplicate does not erase
    // the entry of the request that holds the id.
    if (g_running.contains(id)) fail("Lecture déjà en cours");
    flag_ = std::make_shared<std::atomic<bool>>(false);
    g_running.emplace(id, flag_);
  }
  // Frees the id on every way out of send_scan_request, exceptions included; otherwise that id
  // would be refused from then on.
  ~RunningSlot() {
    std::lock_guard l(g_running_lock);
    g_running.erase(id_);
  }
  RunningSlot(const RunningSlot&) = delete;
  RunningSlot& operator=(const RunningSlot&) = delete;
  // The reference is good only while the slot lives. In send_scan_request the slot is declared
  // before the Transfer that points to the flag, so it outlives it.
  const std::atomic<bool>& cancelled() const { return *flag_; }

 private:
  std::string id_;
  std::shared_ptr<std::atomic<bool>> flag_;
};

struct Transfer {
  std::string body;
  bool truncated = false;
  const std::atomic<bool>* cancelled = nullptr;
};

// curl passes an item size of 1, so `size` is the byte count. The test comes before the append: a
// body of exactly 4194304 bytes is kept, one more byte drops it all. The error return makes
// curl_easy_perform fail, and `truncated` tells the caller why.
std::size_t on_data(char* data, std::size_t, std::size_t size, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (t->body.size() + size > kReplyCap) {
    // Not kept: the rest is not read either.
    t->truncated = true;
    t->body.clear();
    return CURL_WRITEFUNC_ERROR;
  }
  t->body.append(data, size);
  return size;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  // A non-zero return makes curl end the transfer with CURLE_ABORTED_BY_CALLBACK.
  return t->cancelled->load() ? 1 : 0;
}

bool is_loopback_host(std::string_view host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

// A part the address does not have gives an empty string, which check_base_url reads as absent.
// curl allocates the text, so it is copied and then released with curl_free.
std::string url_part(CURLU* u, CURLUPart part) {
  char* out = nullptr;
  if (curl_url_get(u, part, &out, 0) != CURLUE_OK || out == nullptr) return {};
  std::string s(out);
  curl_free(out);
  return s;
}

// A model name as the log line shows it.
std::string model_shown(std::string m) {
  // Cut before the replacement, so a UTF-8 character split at byte 80 still ends up as "?". Spaces
  // and line breaks are replaced too, which keeps the name one word on one log line.
  if (m.size() > 80) m.resize(80);
  for (char& c : m)
    if (c < 0x21 || c > 0x7e) c = '?';
  return m;
}

// What the core checks of a request body, in one walk over its text that
// keeps nothing of it: a photo of many megabytes is read once and never
// copied or parsed into values. Whether it is one JSON object (well-formed
// and valid UTF-8, nested at most as deep as any text the program reads), and
// the model it names, for the log line only.
struct BodyFacts {
  bool object = false;
  std::string model = "-";
};

BodyFacts body_facts(std::string_view body) {
  BodyFacts out;
  try {
    json::TextReader r(body);
    if (r.peek() != '{') return out;
    r.begin_object();
    bool first = true;
    std::string scratch, text;
    while (const auto key = r.next_key(first, scratch)) {
      const bool model = *key == "model";
      r.object_colon();
      // A model that is not a string is skipped and leaves "-". If the key occurs twice, the later
      // string wins.
      if (model && r.peek() == '"') out.model = model_shown(std::string(r.read_string_view(text)));
      else r.skip_value();
    }
    r.end_object();
    r.end();
    // Reached only when the whole text has been read without an error. A body broken after its
    // model is still refused, though the name was already found.
    out.object = true;
  } catch (const Error&) {
    out.object = false;
  }
  return out;
}

std::string_view target_name(Target t) {
  switch (t) {
    case Target::Chat: return "chat";
    case Target::Test: return "test";
    case Target::Models: return "models";
  }
  return "?";
}

// A transport failure as the till's user reads it; curl's reason follows
// for the support desk (it never holds request headers).
[[noreturn]] void fail_transport(CURLcode rc, const char* detail) {
  // curl does not fill its error buffer for every failure; the general text for the code stands in
  // when it is empty.
  std::string reason = detail[0] != '\0' ? std::string(detail) : std::string(curl_easy_strerror(rc));
  switch (rc) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
      fail("Connexion au service de lecture refusée (certificat non valide) : " + reason);
    default:
      fail("Pas de connexion au service de lecture : " + reason);
  }
}

}  // namespace

Target parse_target(std::string_view text) {
  if (text == "chat") return Target::Chat;
  if (text == "test") return Target::Test;
  if (text == "models") return Target::Models;
  fail("unknown target, expected \"chat\", \"test\" or \"models\"");
}

// Limits for the whole transfer, connecting included: two minutes, 20 seconds and 8 seconds.
long timeout_ms(Target t) {
  switch (t) {
    case Target::Chat: return 120'000;
    case Target::Test: return 20'000;
    case Target::Models: return 8'000;
  }
  return 8'000;
}

// Returns quietly or throws one fixed text. With no flags given, curl's parser refuses an address
// without a scheme. User names are refused, and so is a query: the request path is appended as
// text, so after "?x=1" it would become part of the query.
void check_base_url(std::string_view url) {
  Url u(curl_url(), &curl_url_cleanup);
  if (!u) fail(std::string(kAddressRefused));
  const std::string text(url);
  if (text.empty() || text.find_first_of(" \t\r\n") != std::string::npos ||
      curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
    fail(std::string(kAddressRefused));
  const std::string scheme = url_part(u.get(), CURLUPART_SCHEME);
  const std::string host = url_part(u.get(), CURLUPART_HOST);
  if (host.empty() || !url_part(u.get(), CURLUPART_USER).empty() || !url_part(u.get(), CURLUPART_QUERY).empty())
    fail(std::string(kAddressRefused));
  if (scheme == "https") return;
  if (scheme == "http" && is_loopback_host(host)) return;
  fail(std::string(kAddressRefused));
}

// The environment is read on each call, and an empty variable counts as unset. Trailing slashes go
// because the paths added later start with one: a base ending in "/v1//" becomes "/v1", then
// "/v1/models".
std::string scan_base_url() {
  std::string base(kDefaultBaseUrl);
  if (const char* env = std::getenv("KR_DOCUMENT_SCAN_URL"); env != nullptr && *env != '\0') base = env;
  check_base_url(base);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// Besides the status, the object holds just one of `cancelled`, `truncated` and `body`.
std::string scan_reply_json(const ScanReply& r) {
  nlohmann::ordered_json j;
  j["status"] = r.status;
  if (r.cancelled) {
    j["cancelled"] = true;
  } else if (r.truncated) {
    j["truncated"] = true;
  } else {
    j["body"] = r.body;
  }
  // The body comes from outside and may hold invalid UTF-8, on which dump would throw by default;
  // here such bytes become replacement characters.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Counts ids held by a RunningSlot, so requests refused by the earlier checks are not included.
std::size_t running_scan_requests() {
  std::lock_guard l(g_running_lock);
  return g_running.size();
}

// Only sets the flag; the entry stays until the sending thread leaves. True therefore means the
// request was told to stop, not that it has ended.
bool cancel_scan_request(std::string_view request_id) {
  std::lock_guard l(g_running_lock);
  auto it = g_running.find(request_id);
  if (it == g_running.end()) return false;
  it->second->store(true);
  return true;
}

ScanReply send_scan_request(auth::AuthState& auth, const ScanSend& send) {
  if (send.request_id.empty() || send.request_id.size() > 200) fail("Identifiant de lecture invalide");
  // The model list needs no key, but a shop without one reads nothing:
  // it is told so before any request leaves (not even a name lookup).
  std::string key = send.api_key ? kr::scan::normalise_api_key(*send.api_key) : kr::scan::load_scan_settings(auth).api_key;
  if (key.empty())
    fail("La lecture de documents n’est pas configurée. Un responsable ajoute la clé dans Paramètres › Lecture de "
         "documents.");
  const std::string base = scan_base_url();
  // Answered as a 413 reply, not thrown, and before the body is walked. The cap is 25165824 bytes,
  // and a body of just that size is still sent.
  if (send.body.size() > kSendCap) return ScanReply{413, "", false, false};
  const BodyFacts facts = body_facts(send.body);
  // The model list is fetched with GET and sends no body, so its body is not judged.
  if (send.target != Target::Models && !facts.object) fail("Corps de requête invalide");
  // Taken after the checks, so a refused request never occupies its id, and held until the
  // function returns.
  RunningSlot slot(send.request_id);

  static std::once_flag once;
  // Global setup must happen once and before the first handle; call_once makes requests that start
  // together wait for it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  Easy h(curl_easy_init(), &curl_easy_cleanup);
  if (!h) fail("Pas de connexion au service de lecture : le client HTTP ne démarre pas");
  CURL* c = h.get();
  const std::string url = base + (send.target == Target::Models ? "/models" : "/chat/completions");
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https,http");
  // A redirect comes back to the caller as an ordinary reply with its 3xx status.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps curl from using signals for its time limits, which is unsuited to a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // For the model list the total limit of 8 seconds ends the attempt before this one can.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 10'000L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms(send.target));
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Kavrelo");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");

  struct curl_slist* headers = nullptr;
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> keep(nullptr, &curl_slist_free_all);
  auto add = [&](const std::string& line) {
    headers = curl_slist_append(headers, line.c_str());
    // Appending returns the same head once the list exists. Without the release, reset would free
    // the very list it is about to hold. `keep` must last until the transfer ends, because curl
    // does not copy the list.
    keep.release();
    keep.reset(headers);
  };
  if (send.target == Target::Models) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    add("Authorization: Bearer " + key);
    add("Content-Type: application/json");
    add("HTTP-Referer: " + std::string(kProductAddress));
    add("X-Title: Kavrelo");
    // An empty value removes the Expect header curl may add to large posts, and with it the wait
    // for the server's go-ahead.
    add("Expect:");
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // curl keeps only the pointer, so the caller's text must stay in place until curl_easy_perform
    // returns. The size is set explicitly because a string_view need not end in a null byte.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, send.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(send.body.size()));
  }
  if (headers != nullptr) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);

  Transfer t;
  t.cancelled = &slot.cancelled();
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  // Progress calls are off by default; without this, on_progress would not run and a cancel could
  // not interrupt the transfer.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  const CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);

  ScanReply reply;
  // Tested first, so a cancel that arrives just as the transfer completes or fails is still
  // reported as cancelled, with status 0. Truncation comes next because it also shows up as a curl
  // error.
  if (rc == CURLE_ABORTED_BY_CALLBACK || slot.cancelled().load()) {
    reply = ScanReply{0, "", false, true};
  } else if (t.truncated) {
    reply = ScanReply{status, "", true, false};
  } else if (rc == CURLE_OPERATION_TIMEDOUT) {
    // What the page reads as a busy service: try again later.
    reply = ScanReply{503, "", false, false};
  } else if (rc != CURLE_OK) {
    std::cerr << "document scan: target " << target_name(send.target) << ", model " << facts.model
              << ", not sent (" << curl_easy_strerror(rc) << ")\n";
    fail_transport(rc, error);
  } else {
    // HTTP error statuses arrive here too: curl counts a 401 or 500 as a completed transfer, and
    // the caller gets its status and body.
    reply = ScanReply{status, std::move(t.body), false, false};
  }
  std::cerr << "document scan: target " << target_name(send.target) << ", model " << facts.model
            << ", status " << reply.status << (reply.cancelled ? " (cancelled)" : "") << "\n";
  return reply;
}

}  // namespace kr::app::scan
