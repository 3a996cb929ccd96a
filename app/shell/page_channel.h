#pragma once
// The page side of the desktop window's channel, and the texts that travel on
// it. A user script installed in every page defines `window.__KR_IPC__`
// (invoke, listen); calls reach the shell as one JSON text each through the
// script-message handler "kr", and the shell answers by running small
// scripts in the page. Kept apart from GTK so it can be tested without a
// display.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kr::app::shell {

// Name of the WebKit script-message handler the page posts to.
inline constexpr const char* kMessageHandler = "kr";

// Origin of the embedded front end inside the window.
inline constexpr std::string_view kLocalOrigin = "kr://app";

// The user script injected at document start into every top-level page of
// the window labelled `window_label` ("main", "till-2"). Besides invoke and
// listen it gives the page `__KR_IPC__.windowLabel`, the window's label, so a
// till window keeps its own session keys.
std::string page_channel_script(std::string_view window_label);

// One call from the page: {"id":N,"cmd":"name","payload":"<arguments as JSON text>"}.
// The arguments are passed on as the page wrote them, not re-serialised.
struct PageCall {
  std::uint64_t id = 0;
  std::string command;
  std::string payload_json;  // "{}" when the page sent none
};

// Reads a posted message; nothing when it is not a call this channel sends.
std::optional<PageCall> parse_page_call(std::string_view message);

// The script that settles call `id` in the page: resolves with the reply's
// JSON when `ok`, else rejects with `body` as text.
std::string settle_script(std::uint64_t id, bool ok, std::string_view body);

// The script that hands an event to the page's listeners.
std::string emit_script(std::string_view event, std::string_view payload_json);

// Whether a page at `uri` is the program's own: the embedded front end, or
// the development server when `development_url` is not empty.
bool is_local_page(std::string_view uri, std::string_view development_url);

}  // namespace kr::app::shell
