/*
 * Holds the calls and the exact replies expected for them, as data without test logic. A caller
 * walks the list, sends each payload as text or bytes, and compares the success flag and body with
 * the row. Success bodies are literal JSON, and most argument refusals are put together by one
 * helper, so their shared wording is kept in a single place. The rows depend on the table from
 * make_test_table, on the limits of each argument's type, and on an app that has no database
 * registered.
 */
#include "tests/app/command/transport_cases.h"

namespace kr::test {

namespace {
// Compared byte for byte, so the order of the keys counts as well as their values. Three rows
// share it to show that the payload has no influence on this command's reply.
constexpr const char* kInfo = R"({"name":"Kavrelo","version":"0.1.18","platform":"linux","is_packaged":true,"phone":false,"lan_address":"http://127.0.0.1:8080"})";
// Puts the common frame around a reader's message. With key "port", command "scale_probe" and
// message "invalid value: integer `65536`, expected u16" it gives "invalid args `port` for command
// `scale_probe`: invalid value: integer `65536`, expected u16".
std::string arg_error(const std::string& key, const std::string& cmd, const std::string& msg) {
  return "invalid args `" + key + "` for command `" + cmd + "`: " + msg;
}
}  // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference and pointers into it.
const std::vector<TransportCase>& transport_cases() {
  // Fields are given by position: name, payload, bytes, window, ok, body. Number rows sit on the
  // edges of their types: port 65535 passes and 65536 fails, 4294967296 is one past u32, and
  // -9223372036854775808 is the lowest i64. An i64 refuses 5.0 and 1e3 even though both are whole,
  // and the message shows the value as read, so 1e3 appears as 1000.0. Where two arguments are
  // bad, the expected error names the one that is read first.
  static const std::vector<TransportCase> cases = {
      {"app_get_info", "{}", false, "main", true, kInfo},
      // A command without JSON arguments ignores whatever the payload holds.
      {"app_get_info", R"([1,{"x":2}])", false, "main", true, kInfo},
      {"app_get_info", "\x01\x02", true, "main", true, kInfo},
      {"db_stat", "{}", false, "main", false, "Command db_stat not found"},
      {"DB_STATUS", "{}", false, "main", false, "Command DB_STATUS not found"},
      {"db_status ", "{}", false, "main", false, "Command db_status  not found"},
      {"APP_GET_INFO", "{}", false, "main", false, "Command APP_GET_INFO not found"},
      {"app_get_info ", "{}", false, "main", false, "Command app_get_info  not found"},
      {"settings_get", "{}", false, "main", false,
       arg_error("key", "settings_get", "command settings_get missing required key key")},
      // A payload that is not an object has no members.
      {"settings_get", R"(["key"])", false, "main", false,
       arg_error("key", "settings_get", "command settings_get missing required key key")},
      {"settings_get", "raw", true, "main", false,
       arg_error("key", "settings_get",
                 "command settings_get expected a value for key key but the IPC call used a bytes payload")},
      {"settings_get", R"({"key":null})", false, "main", false,
       arg_error("key", "settings_get", "invalid type: null, expected a string")},
      {"settings_get", R"({"key":"","other":1})", false, "main", true, R"("")"},
      {"products_changed_since", R"({"after":5.0})", false, "main", false,
       arg_error("after", "products_changed_since", "invalid type: floating point `5.0`, expected i64")},
      {"products_changed_since", R"({"after":1e3})", false, "main", false,
       arg_error("after", "products_changed_since", "invalid type: floating point `1000.0`, expected i64")},
      {"products_changed_since", R"({"after":9223372036854775808})", false, "main", false,
       arg_error("after", "products_changed_since", "invalid value: integer `9223372036854775808`, expected i64")},
      {"products_changed_since", R"({"after":-9223372036854775808})", false, "main", true, "-9223372036854775808"},
      {"scale_probe", R"({"ip":"10.0.0.2","port":65536,"timeoutMs":-1})", false, "main", false,
       arg_error("port", "scale_probe", "invalid value: integer `65536`, expected u16")},
      {"scale_probe", R"({"ip":"10.0.0.2","port":65535,"timeoutMs":-1})", false, "main", false,
       arg_error("timeoutMs", "scale_probe", "invalid value: integer `-1`, expected u64")},
      {"scale_probe", R"({"ip":"10.0.0.2","port":8080,"timeoutMs":18446744073709551615})", false, "main", true,
       "true"},
      {"till_open", R"({"number":-1,"authToken":"t"})", false, "till-2", false,
       arg_error("number", "till_open", "invalid value: integer `-1`, expected u32")},
      {"till_open", R"({"number":4294967296,"authToken":"t"})", false, "main", false,
       arg_error("number", "till_open", "invalid value: integer `4294967296`, expected u32")},
      {"till_open", R"({"number":2,"authToken":"t"})", false, "till-2", true, R"("till-2")"},
      {"save_export_bytes", R"({"path":"","contents":[1,256]})", false, "main", false,
       arg_error("contents", "save_export_bytes", "invalid value: integer `256`, expected u8")},
      {"save_export_bytes", R"({"path":"","contents":[1,-1]})", false, "main", false,
       arg_error("contents", "save_export_bytes", "invalid value: integer `-1`, expected u8")},
      {"save_export_bytes", R"({"path":"","contents":"AQI="})", false, "main", false,
       arg_error("contents", "save_export_bytes", "invalid type: string \"AQI=\", expected a sequence")},
      {"save_export_file", R"({"path":"","contents":"x"})", false, "main", false, "Chemin de destination vide"},
      {"stock_adjust", R"({"delta":"12.5"})", false, "main", false,
       arg_error("delta", "stock_adjust", "invalid type: string \"12.5\", expected f64")},
      {"stock_adjust", R"({"delta":12})", false, "main", true, "12.0"},
      {"stock_adjust", R"({"delta":12.5,"note":5})", false, "main", false,
       arg_error("note", "stock_adjust", "invalid type: integer `5`, expected a string")},
      {"stock_adjust", R"({"delta":true,"note":5})", false, "main", false,
       arg_error("delta", "stock_adjust", "invalid type: boolean `true`, expected f64")},
      {"test_refuse", "{}", false, "main", false, R"(kr:checkout.total-changed {"name":"Zoé","total":12.5})"},
      {"test_nan", "{}", false, "main", true, R"({"total":null})"},
      {"test_bad_utf8", "{}", false, "main", false, "JSON error: invalid UTF-8 byte at index 1: 0xFF"},
      {"test_unit", "{}", false, "main", true, "null"},
      {"test_fault", "{}", false, "main", false, "command test_fault failed: broken invariant"},
      {"test_db", "{}", false, "main", false, arg_error("db", "test_db", "the database handle is not available")},
      {"test_window", "", false, "till-3", true, R"("till-3")"},
      {"app_get_info", "{not json", false, "main", false, "JSON error: the call's payload is not valid JSON"},
      // JSON text has no byte-order mark, and no number beyond a double's range.
      {"app_get_info", "\xEF\xBB\xBF{}", false, "main", false, "JSON error: the call's payload is not valid JSON"},
      {"settings_get", R"({"key":"x","x":1e400})", false, "main", false,
       "JSON error: the call's payload is not valid JSON"},
  };
  return cases;
}

}  // namespace kr::test
