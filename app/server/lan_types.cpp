/*
 * Helpers shared by the layers and handlers: they look into a request, build replies and judge
 * certificate dates or text bytes. Nothing here keeps state between calls. The current time comes
 * in as an argument, so the date check gives the same answer for the same input.
 */
#include "app/server/lan_types.h"

#include <unistd.h>

#include <ctime>

#include <boost/beast/core/string.hpp>
#include <fmt/format.h>

namespace kr::app::server {

// The view points into `headers`, so it must not outlive the request or a change to that vector. A
// header sent empty gives an empty view, not none.
std::optional<std::string_view> LanRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (boost::beast::iequals(k, name)) return std::string_view(v);
  return std::nullopt;
}

OpenFile::~OpenFile() {
  // release() leaves -1 here, so a descriptor handed over is not closed twice; 0 is a valid
  // descriptor.
  if (fd_ >= 0) ::close(fd_);
}

LanResponse json_reply(std::string json_text) { return {200, std::move(json_text), "application/json", {}, {}}; }

LanResponse text_reply(unsigned status, std::string text) {
  return {status, std::move(text), "text/plain; charset=utf-8", {}, {}};
}

LanResponse empty_reply(unsigned status) { return {status, {}, {}, {}, {}}; }

std::optional<std::string> certificate_problem(const CertificateValidity& validity,
                                               std::chrono::system_clock::time_point now) {
  const auto day = [](std::chrono::system_clock::time_point t) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    // tm_year counts from 1900 and tm_mon from 0: 124 and 0 print as 2024-01.
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec);
  };
  // At exactly not_after the certificate counts as expired, at exactly not_before as valid.
  if (now >= validity.not_after)
    return fmt::format("The LAN server's TLS certificate expired on {}: phones and browsers refuse it until it is "
                       "renewed",
                       day(validity.not_after));
  if (now < validity.not_before)
    return fmt::format("The LAN server's TLS certificate is not valid before {}: phones and browsers refuse it until "
                       "then (check this PC's clock)",
                       day(validity.not_before));
  return std::nullopt;
}

bool visible_ascii(std::string_view v) {
  // A UTF-8 byte such as 0xC3 reads as 195 and fails, as do CR, LF and DEL; empty text passes.
  for (unsigned char c : v)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

}  // namespace kr::app::server
