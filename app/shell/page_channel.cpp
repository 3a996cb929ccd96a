/*
 * Builds the scripts that make up the page's side of the channel and reads the messages coming
 * back. A call starts in the injected script, which stores a promise under a number and posts the
 * call as text; parse_page_call checks that text, and the script from settle_script later finds
 * the promise by the same number. Events go one way, through emit_script to the listeners kept in
 * the page. Text put into a script goes through js_string, so quotes or line breaks in it cannot
 * end the literal.
 */
#include "app/shell/page_channel.h"

#include <nlohmann/json.hpp>

#include "db/util/json_text.h"

namespace kr::app::shell {
namespace {

// A JavaScript string literal for arbitrary text: JSON's string form, with
// ill-formed UTF-8 replaced rather than thrown on.
std::string js_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A second run returns at the first check, keeping the pending calls and listeners of the first.
// The payload is JSON text inside a JSON message, so it is encoded twice: undefined arguments
// become "{}", and a value JSON.stringify cannot express becomes "null". settle removes the call
// before answering, so a repeated answer does nothing. emit walks a copy of the set, so listeners
// may come and go meanwhile, and rethrows a listener's error from a timer so the others still run.
constexpr std::string_view kScript = R"js((function () {
  'use strict';
  if (window.__KR_IPC__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.kr;
  if (!channel) return;
  var pending = new Map();
  var listeners = new Map();
  var nextId = 1;
  function invoke(name, args) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      var message;
      try {
        // The arguments travel as the very text JSON.stringify made of them,
        // as they do through the browser bridge.
        var payload = JSON.stringify(args === undefined ? {} : args);
        message = JSON.stringify({ id: id, cmd: String(name), payload: payload === undefined ? 'null' : payload });
      } catch (e) {
        reject(String((e && e.message) || e));
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject });
      channel.postMessage(message);
    });
  }
  function listen(event, cb) {
    var set = listeners.get(event);
    if (!set) { set = new Set(); listeners.set(event, set); }
    var entry = { cb: cb };
    set.add(entry);
    return function () { set.delete(entry); };
  }
  function settle(id, ok, text) {
    var call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (!ok) { call.reject(text); return; }
    var value;
    try { value = JSON.parse(text); } catch (e) { call.reject('JSON error: ' + e.message); return; }
    call.resolve(value);
  }
  function emit(event, text) {
    var set = listeners.get(event);
    if (!set || set.size === 0) return;
    var payload;
    try { payload = JSON.parse(text); } catch (e) { return; }
    Array.from(set).forEach(function (entry) {
      try { entry.cb(payload); } catch (e) { setTimeout(function () { throw e; }); }
    });
  }
  Object.defineProperty(window, '__KR_IPC__', {
    value: Object.freeze({
      invoke: invoke, listen: listen, windowLabel: __KR_WINDOW_LABEL__, __settle: settle, __emit: emit
    }),
    writable: false,
    configurable: false,
  });
})();
)js";

}  // namespace

std::string page_channel_script(std::string_view window_label) {
  // The label travels as a string literal, so no label can become code.
  constexpr std::string_view slot = "__KR_WINDOW_LABEL__";
  // The placeholder must stay in kScript, and its first occurrence is the one filled in: without
  // it, find gives npos and replace throws. For "main" the script reads windowLabel: "main",
  // quotes included.
  std::string script(kScript);
  script.replace(script.find(slot), slot.size(), js_string(window_label));
  return script;
}

std::optional<PageCall> parse_page_call(std::string_view message) {
  const auto json = kr::parse_json_or_discarded(message);
  if (!json.is_object()) return std::nullopt;
  const auto id = json.find("id");
  const auto cmd = json.find("cmd");
  // The number must be a non-negative integer, as the page counts up from 1; -1, 1.5 and "1" are
  // refused.
  if (id == json.end() || !id->is_number_unsigned() || cmd == json.end() || !cmd->is_string()) return std::nullopt;
  PageCall call;
  call.id = id->get<std::uint64_t>();
  call.command = cmd->get<std::string>();
  const auto payload = json.find("payload");
  if (payload == json.end()) {
    call.payload_json = "{}";
  } else if (payload->is_string()) {
    // Kept as text and not parsed here, so a payload that is itself bad JSON still gets through to
    // the receiver.
    call.payload_json = payload->get<std::string>();
  } else {
    return std::nullopt;
  }
  return call;
}

std::string settle_script(std::uint64_t id, bool ok, std::string_view body) {
  // The leading test makes the script do nothing in a page without the channel. For call 7
  // answered with null it ends in __settle(7,true,"null"); the body is a string that the page
  // parses itself.
  return "window.__KR_IPC__&&window.__KR_IPC__.__settle(" + std::to_string(id) + "," + (ok ? "true" : "false") + "," +
         js_string(body) + ");";
}

std::string emit_script(std::string_view event, std::string_view payload_json) {
  return "window.__KR_IPC__&&window.__KR_IPC__.__emit(" + js_string(event) + "," + js_string(payload_json) + ");";
}

bool is_local_page(std::string_view uri, std::string_view development_url) {
  const std::string local = std::string(kLocalOrigin) + "/";
  if (uri.starts_with(local)) return true;
  // Every string starts with the empty string, so without the first test an unset development
  // address would make all pages local.
  return !development_url.empty() && uri.starts_with(development_url);
}

}  // namespace kr::app::shell
