#pragma once
// The update server's HTTP client (libcurl): https only, redirects only to
// https, certificate checks always on (KR_UPDATE_CA_FILE adds an authority),
// 10 s to connect and an abort when under 1 KiB/s for 30 s. Failures throw
// kr::Error with the reason in English.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kr::app::update {

struct HttpText {
  long status = 0;
  std::string body;
};

// GET `url` into memory; a body over `cap` bytes is refused.
HttpText http_get_text(const std::string& url, std::size_t cap);

struct DownloadSink {
  // Each chunk in order; throwing kr::Error aborts the download.
  std::function<void(const char* data, std::size_t size)> chunk;
  // After each chunk: the bytes so far and the announced size, if any.
  std::function<void(std::uint64_t downloaded, std::optional<std::uint64_t> total)> progress;
};

// GET `url` (Accept: application/octet-stream) through `sink`. A status
// other than 2xx fails with "Download request failed with status: N"; an
// announced or received size over `cap` fails before more is read.
void http_download(const std::string& url, std::uint64_t cap, const DownloadSink& sink);

}  // namespace kr::app::update
