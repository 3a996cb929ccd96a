#include "db/pos_options/pos_options.h"

#include "db/auth/json_kind.h"
#include "db/settings/app_settings.h"
#include "db/error.h"
#include "db/util/ids.h"

namespace kr::pos {
namespace {

bool& member(PosOptions& o, std::size_t i) {
  switch (i) {
    case 0: return o.skip_quick_sale_confirm;
    case 1: return o.financial_only_mode;
    case 2: return o.allow_negative_stock;
    case 3: return o.confirm_sales_without_stock;
    case 4: return o.weighted_average_pricing;
    default: return o.enable_stamp_duty;
  }
}

int index_of(std::string_view name) {
  for (std::size_t i = 0; i < kPosOptionNames.size(); ++i)
    if (kPosOptionNames[i] == name) return static_cast<int>(i);
  return -1;
}

// A strict reader of the stored text that reports errors with the line and
// column of the last character read, as the stored form's readers always did.
class StoredReader {
 public:
  explicit StoredReader(std::string_view t) : t_(t) {}

  PosOptions read() {
    PosOptions o;
    ws();
    if (eof()) error_here("EOF while parsing a value");
    if (peek() == '{') read_object(o);
    else if (peek() == '[') read_array(o);
    else {
      nlohmann::json v = scalar();
      error_here(kr::auth::invalid_type(v, "struct PosOptions"));
    }
    ws();
    if (!eof()) {
      advance();
      error_here("trailing characters");
    }
    return o;
  }

 private:
  std::string_view t_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1, col_ = 0;

  bool eof() const { return pos_ >= t_.size(); }
  char peek() const { return t_[pos_]; }
  char advance() {
    char c = t_[pos_++];
    if (c == '\n') {
      ++line_;
      col_ = 0;
    } else {
      ++col_;
    }
    return c;
  }
  void ws() {
    while (!eof() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) advance();
  }
  [[noreturn]] void error_here(const std::string& msg) {
    fail("Options POS invalides: " + msg + " at line " + std::to_string(line_) + " column " + std::to_string(col_));
  }
  void expect(char c, const char* what) {
    ws();
    if (eof()) error_here(std::string("EOF while parsing ") + what);
    if (peek() != c) {
      advance();
      error_here(std::string("expected `") + c + "`");
    }
    advance();
  }

  // Advances over one string token (the cursor on its opening quote).
  void skip_string() {
    advance();
    while (true) {
      if (eof()) error_here("EOF while parsing a string");
      char c = advance();
      if (c == '\\') {
        if (eof()) error_here("EOF while parsing a string");
        advance();
      } else if (c == '"') {
        return;
      }
    }
  }

  std::string string_token() {
    std::size_t start = pos_;
    skip_string();
    nlohmann::json s = nlohmann::json::parse(t_.substr(start, pos_ - start), nullptr, false);
    if (s.is_discarded()) error_here("invalid escape");
    return s.get<std::string>();
  }

  // One JSON value of any kind, parsed (containers as a whole).
  nlohmann::json scalar() {
    std::size_t start = pos_;
    int depth = 0;
    while (!eof()) {
      char c = peek();
      if (c == '"') {
        skip_string();
        if (depth == 0) break;
        continue;
      }
      if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (depth == 0) break;
        --depth;
        advance();
        if (depth == 0) break;
        continue;
      } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
        break;
      }
      advance();
    }
    nlohmann::json v = nlohmann::json::parse(t_.substr(start, pos_ - start), nullptr, false);
    if (v.is_discarded()) error_here(eof() ? "EOF while parsing a value" : "expected value");
    return v;
  }

  bool boolean_value() {
    ws();
    if (eof()) error_here("EOF while parsing a value");
    nlohmann::json v = scalar();
    if (!v.is_boolean()) error_here(kr::auth::invalid_type(v, "a boolean"));
    return v.get<bool>();
  }

  void read_object(PosOptions& o) {
    advance();  // {
    bool seen[6] = {};
    ws();
    if (!eof() && peek() == '}') {
      advance();
      return;
    }
    while (true) {
      ws();
      if (eof()) error_here("EOF while parsing an object");
      if (peek() != '"') {
        advance();
        error_here("key must be a string");
      }
      std::string key = string_token();
      expect(':', "an object");
      int i = index_of(key);
      if (i >= 0) {
        if (seen[i]) error_here("duplicate field `" + key + "`");
        seen[i] = true;
        member(o, i) = boolean_value();
      } else {
        ws();
        if (eof()) error_here("EOF while parsing a value");
        scalar();
      }
      ws();
      if (eof()) error_here("EOF while parsing an object");
      char c = advance();
      if (c == '}') return;
      if (c != ',') error_here("expected `,` or `}`");
    }
  }

  void read_array(PosOptions& o) {
    advance();  // [
    ws();
    if (!eof() && peek() == ']') {
      advance();
      return;
    }
    for (std::size_t i = 0;; ++i) {
      if (i >= 6) error_here("trailing characters");
      member(o, i) = boolean_value();
      ws();
      if (eof()) error_here("EOF while parsing a list");
      char c = advance();
      if (c == ']') return;
      if (c != ',') error_here("expected `,` or `]`");
      ws();
    }
  }
};

}  // namespace

nlohmann::ordered_json pos_options_json(const PosOptions& o) {
  nlohmann::ordered_json j;
  PosOptions copy = o;
  for (std::size_t i = 0; i < kPosOptionNames.size(); ++i) j[std::string(kPosOptionNames[i])] = member(copy, i);
  return j;
}

std::string pos_options_json_text(const PosOptions& o) { return pos_options_json(o).dump(); }

PosOptions pos_options_from_value(const std::optional<std::string>& stored) {
  if (!stored) return PosOptions{};
  return StoredReader(*stored).read();
}

PosOptions pos_options_from_json(const nlohmann::json& v) {
  PosOptions o;
  if (v.is_object()) {
    for (std::size_t i = 0; i < kPosOptionNames.size(); ++i) {
      auto it = v.find(std::string(kPosOptionNames[i]));
      if (it == v.end()) continue;
      if (!it->is_boolean()) fail(kr::auth::invalid_type(*it, "a boolean"));
      member(o, i) = it->get<bool>();
    }
    return o;
  }
  if (v.is_array()) {
    if (v.size() > 6) fail("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (!v[i].is_boolean()) fail(kr::auth::invalid_type(v[i], "a boolean"));
      member(o, i) = v[i].get<bool>();
    }
    return o;
  }
  fail(kr::auth::invalid_type(v, "struct PosOptions"));
}

PosOptions pos_options_read(db::DbState& db) { return pos_options_from_value(db::app_setting_read(db, kPosOptionsKey)); }

PosOptions pos_options_read(db::Connection& c) {
  auto stored = c.optional(c.pick("SELECT value_json FROM app_settings WHERE key=?1",
                                  "SELECT value_json FROM app_settings WHERE key=$1"),
                           {kPosOptionsKey}, [](const db::Row& r) { return r.text(0); });
  return pos_options_from_value(stored);
}

void pos_options_write(db::DbState& db, const PosOptions& o) {
  db::settings_put(db, kPosOptionsKey, pos_options_json_text(o), now_timestamp_text());
}

}  // namespace kr::pos
