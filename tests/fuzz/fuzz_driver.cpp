// A random-input driver for the readers that take outside bytes. One target
// per run:
//   fuzz_json_text    any bytes as a JSON text: an error or a value that
//                     writes and reads back equal
//   fuzz_records      the first byte picks a record reader (sale, cart, cash
//                     session, movement, transfer, product, POS options): an
//                     error, or read, write, read gives an equal record
//   fuzz_command_args a read-only command's name, a newline, then its
//                     arguments' bytes, through the real dispatcher on a
//                     fresh till: any reply, argument errors in their form
//   fuzz_lan_body     the first byte picks a LAN body reader (a free value, a
//                     record with nested lists, maps and optional members):
//                     a refusal of the body's forms (400, 413, 415, 422) or a
//                     value; a free value writes and reads back equal
//   fuzz_discovery    any bytes as a UDP datagram: the responder's probe test
//                     and the finder's Hello reader answer (a Hello writes
//                     and reads back equal) and never fail otherwise
//   fuzz_legacy_readers the first byte picks a reader of the older
//                     application's stores (sales, sessions, cash movements,
//                     shifts, a register's carts, settings): every refusal
//                     ends " at line L column C", a read file writes and reads
//                     back equal; the corpus gains hostile nestings (kept
//                     values at and past the bound, unknown ones a hundred
//                     thousand deep, open or closed)
// Usage: kr_fuzz <target> [-runs=N] [-seed=S] [-max_len=L] [corpus dir...]
// Inputs start from the corpus files, mutated at random from the seed, so a
// run is replayed exactly by its seed. Anything but a clean answer (a crash,
// a sanitizer report, a broken round trip) writes the input to
// crash-<target>-<seed>-<run> and exits 1; so does a process grown past
// 2 GB. Built with the sanitizers by
// `make robustness`; the test suite runs a short, fixed form.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/auth/auth_context.h"
#include "app/command/command_table.h"
#include "app/command/dispatcher.h"
#include "app/phone/discovery.h"
#include "app/server/body_reader.h"
#include "db/cash/cash_json.h"
#include "db/catalog/product_record.h"
#include "db/error.h"
#include "db/json/record.h"
#include "db/json/write.h"
#include "db/legacy/legacy_readers.h"
#include "db/open/open_database.h"
#include "db/pos_options/pos_options.h"
#include "db/sales/cart_json.h"
#include "db/sales/sale_json.h"
#include "db/secrets/fake_sealer.h"
#include "db/users/accounts_start_step.h"

namespace {

using Bytes = std::string;

struct Broken {
  std::string what;
};

[[noreturn]] void broken(std::string what) { throw Broken{std::move(what)}; }

// ---- fuzz_json_text ----------------------------------------------------------

void json_text(const Bytes& in) {
  nlohmann::json v;
  try {
    v = kr::json::read_text_as<nlohmann::json>(in);
  } catch (const kr::Error&) {
    return;
  }
  std::string once;
  try {
    once = kr::json::json_value_text(v);
  } catch (const kr::Error&) {
    return;  // a text the writer refuses (bad UTF-8 kept by the reader)
  }
  const auto again = kr::json::read_text_as<nlohmann::json>(once);
  if (again != v) broken("the written text reads back different: " + once);
}

// ---- fuzz_records ------------------------------------------------------------

template <class R>
void round_trip(std::string_view in) {
  R r;
  try {
    r = kr::json::read_text_as<R>(in);
  } catch (const kr::Error&) {
    return;
  }
  const std::string once = kr::json::to_json_text(r);
  R back;
  try {
    back = kr::json::read_text_as<R>(once);
  } catch (const kr::Error& e) {
    broken(std::string("the written record does not read back: ") + e.what() + " in " + once);
  }
  const std::string twice = kr::json::to_json_text(back);
  if (twice != once) broken("read, write, read differs: " + once + " / " + twice);
}

void records(const Bytes& in) {
  if (in.empty()) return;
  const std::string_view rest = std::string_view(in).substr(1);
  switch (static_cast<unsigned char>(in[0]) % 7) {
    case 0: return round_trip<kr::sales::Sale>(rest);
    case 1: return round_trip<kr::sales::RegisterSessionState>(rest);
    case 2: return round_trip<kr::cash::WorkSession>(rest);
    case 3: return round_trip<kr::cash::CashMovement>(rest);
    case 4: return round_trip<kr::cash::CashTransfer>(rest);
    case 5: return round_trip<kr::db::Product>(rest);
    case 6: return round_trip<kr::pos::PosOptions>(rest);
  }
}

// ---- fuzz_command_args -------------------------------------------------------

// Readers only: a fuzzed write would change what the next input meets.
const std::vector<std::string> kReaders = {
    "app_get_info",          "auth_get_mode",        "cash_list",          "cash_locations_list",
    "closure_draft_get",     "closure_get",          "customer_returns_list", "get_price_lists",
    "get_product_families",  "get_products",         "list_inventory_batches", "pos_options_get",
    "price_changes_list",    "products_by_ids",      "products_changed_since", "register_list_held_sessions",
    "sale_find",             "sales_between",        "sales_page_between", "sales_changed_since", "sales_cursor",
    "sales_list",            "sales_with_product",   "session_get_active",  "session_list_by_date",
    "settings_get",          "shift_get_cash_summary", "stock_movements_list", "treasury_summary_get",
    "users_list",
};

struct Till {
  std::filesystem::path dir;
  kr::secrets::FakeSealer sealer{"pc-fuzz"};
  kr::app::EventBus events;
  kr::app::App app{events};
  std::shared_ptr<kr::db::DbState> db;
  std::unique_ptr<kr::app::Dispatcher> dispatcher;

  explicit Till(std::filesystem::path d) : dir(std::move(d)) {
    std::filesystem::create_directories(dir);
    kr::db::DatabaseTarget target = kr::db::SqliteTarget{dir / "pos.sqlite"};
    db = std::make_shared<kr::db::DbState>(kr::db::ResolvedDbConfig{{}, target, {}}, kr::db::open_database(target));
    app.manage(db);
    auto sources = std::make_shared<kr::app::AuthSources>();
    sources->sealer = &sealer;
    sources->auth_secret_env = [] { return std::optional<std::string>(); };
    sources->data_dir = dir;
    app.manage(sources);
    {
      kr::app::AuthCall call(app);
      kr::users::accounts_start_step(call.state());
    }
    dispatcher = std::make_unique<kr::app::Dispatcher>(kr::app::build_command_table(), app);
  }
  ~Till() {
    dispatcher.reset();
    db.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::int64_t changes() {
    return db->run([](kr::db::Connection& c) {
      return c.one("SELECT (SELECT COUNT(*) FROM sales) + (SELECT COUNT(*) FROM cash_movements) + "
                   "(SELECT COUNT(*) FROM work_sessions) + (SELECT COUNT(*) FROM products)",
                   {}, [](const kr::db::Row& r) { return r.i64(0); });
    });
  }
};

Till* g_till = nullptr;

void command_args(const Bytes& in) {
  const auto nl = in.find('\n');
  std::string name = in.substr(0, nl == Bytes::npos ? in.size() : nl);
  const std::string args = nl == Bytes::npos ? std::string() : in.substr(nl + 1);
  // Names outside the readers are folded onto them, so every input runs one.
  bool known = false;
  for (const auto& r : kReaders) known = known || r == name;
  if (!known) name = kReaders[std::hash<std::string>{}(name) % kReaders.size()];
  const auto before = g_till->changes();
  std::promise<kr::app::InvokeReply> p;
  auto f = p.get_future();
  g_till->dispatcher->invoke(kr::app::InvokeRequest{name, args, "main"},
                             [&p](kr::app::InvokeReply r) { p.set_value(std::move(r)); });
  if (f.wait_for(std::chrono::seconds(20)) != std::future_status::ready) broken("no answer within 20 s: " + name);
  const auto reply = f.get();
  if (!reply.ok && reply.body.rfind("invalid args", 0) == 0) {
    const std::string tail = "` for command `" + name + "`: ";
    if (reply.body.rfind("invalid args `", 0) != 0 || reply.body.find(tail) == std::string::npos)
      broken("argument error out of form: " + reply.body);
  }
  if (!reply.ok && reply.body.rfind("command " + name + " failed", 0) == 0) broken("a body fault: " + reply.body);
  if (g_till->changes() != before) broken("a reader wrote: " + name);
}

// ---- fuzz_lan_body -------------------------------------------------------------

struct FuzzLine {
  std::string product_id;
  double quantity = 0;
  std::optional<std::string> note;
  std::map<std::string, double> taxes;
};
struct FuzzBody {
  std::string user_id;
  std::vector<FuzzLine> items;
  std::optional<std::int64_t> total;
  nlohmann::json extra;
  bool flag = false;
};

}  // namespace

namespace kr::app::server {
template <>
const RecordSpec<FuzzLine>& record_spec<FuzzLine>() {
  static const RecordSpec<FuzzLine> spec{"FuzzLine",
                                         {field("product_id", &FuzzLine::product_id, {"productId"}),
                                          field("quantity", &FuzzLine::quantity), field("note", &FuzzLine::note),
                                          field_or_default("taxes", &FuzzLine::taxes)}};
  return spec;
}
template <>
const RecordSpec<FuzzBody>& record_spec<FuzzBody>() {
  static const RecordSpec<FuzzBody> spec{"FuzzBody",
                                         {field("user_id", &FuzzBody::user_id), field("items", &FuzzBody::items),
                                          field("total", &FuzzBody::total), field_or_default("extra", &FuzzBody::extra),
                                          field_or_default("flag", &FuzzBody::flag)}};
  return spec;
}
}  // namespace kr::app::server

namespace {

void lan_body(const Bytes& in) {
  using kr::app::server::LanRefusal;
  if (in.empty()) return;
  kr::app::server::LanRequest req;
  req.method = "POST";
  req.headers = {{"content-type", "application/json"}};
  req.body = in.substr(1);
  try {
    if (static_cast<unsigned char>(in[0]) % 2 == 0) {
      auto v = kr::app::server::read_free_json_body(req);
      try {
        req.body = v.dump();
      } catch (const nlohmann::json::exception&) {
        return;  // bytes that are not UTF-8, kept as sent in a string
      }
      if (kr::app::server::read_free_json_body(req) != v) broken("a free value reads back different: " + req.body);
    } else {
      (void)kr::app::server::read_json_body<FuzzBody>(req);
    }
  } catch (const LanRefusal& r) {
    const unsigned s = r.response.status;
    if (s != 400 && s != 413 && s != 415 && s != 422) broken("refused with " + std::to_string(s));
  }
}

// ---- fuzz_discovery --------------------------------------------------------------

void discovery(const Bytes& in) {
  (void)kr::phone::is_discovery_probe(in);
  kr::phone::Hello h;
  try {
    h = kr::phone::read_hello(in);
  } catch (const kr::Error&) {
    return;
  }
  std::string once;
  try {
    once = kr::phone::write_hello(h);
  } catch (const kr::Error&) {
    return;  // a text the writer refuses (bad UTF-8 kept by the reader)
  }
  const auto again = kr::phone::read_hello(once);
  if (again.kr != h.kr || again.v != h.v || again.shop != h.shop || again.name != h.name || again.port != h.port ||
      again.hosts != h.hosts || again.host != h.host)
    broken("a Hello reads back different: " + once);
  if (kr::phone::write_hello(again) != once) broken("a Hello writes back different: " + once);
}

// ---- fuzz_legacy_readers -------------------------------------------------------

bool positioned(const std::string& message) {
  // "<what> at line L column C", L and C decimal.
  const auto at = message.rfind(" at line ");
  if (at == std::string::npos || at == 0) return false;
  const auto col = message.find(" column ", at + 9);
  if (col == std::string::npos || col == at + 9) return false;
  const auto digits = [](std::string_view d) {
    return !d.empty() && std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return digits(std::string_view(message).substr(at + 9, col - at - 9)) &&
         digits(std::string_view(message).substr(col + 8));
}

template <class T, class Read>
void legacy_round_trip(std::string_view text, Read read) {
  T value;
  try {
    value = read(text);
  } catch (const kr::Error& e) {
    if (!positioned(e.what())) broken(std::string("a refusal without its position: ") + e.what());
    return;
  }
  const std::string once = kr::json::to_json_text(value);
  T back;
  try {
    back = read(once);
  } catch (const kr::Error& e) {
    broken(std::string("a written file does not read back: ") + e.what() + " in " + once);
  }
  if (kr::json::to_json_text(back) != once) broken("read, write, read differs: " + once);
}

void legacy_readers(const Bytes& in) {
  if (in.empty()) return;
  const std::string_view rest = std::string_view(in).substr(1);
  switch (static_cast<unsigned char>(in[0]) % 6) {
    case 0: return legacy_round_trip<std::vector<kr::sales::Sale>>(rest, kr::legacy::read_sales_json);
    case 1: return legacy_round_trip<std::vector<kr::cash::WorkSession>>(rest, kr::legacy::read_work_sessions_json);
    case 2: return legacy_round_trip<std::vector<kr::cash::CashMovement>>(rest, kr::legacy::read_cash_movements_json);
    case 3: return legacy_round_trip<std::vector<kr::cash::RegisterShift>>(rest, kr::legacy::read_register_shifts);
    case 4: return legacy_round_trip<kr::sales::RegisterSessionState>(rest, kr::legacy::read_register_session_state);
    case 5:
      try {
        const auto store = kr::legacy::parse_legacy_settings(rest);
        for (const auto& [key, value] : store.entries) (void)kr::json::json_value_text(value, kr::json::BadUtf8::Keep);
      } catch (const kr::Error& e) {
        if (!positioned(e.what())) broken(std::string("a refusal without its position: ") + e.what());
      }
      return;
  }
}

// Nestings no mutation of a small input reaches: each reader's kept values
// at and past the bound, and foreign values far deeper, closed or not.
std::vector<Bytes> hostile_nestings() {
  const auto nest = [](std::size_t n, const std::string& inner = "") {
    return std::string(n, '[') + inner + std::string(n, ']');
  };
  const std::string cart = R"({"registerId":"r","activeClient":1,"discount":0,"clientCarts":{},"updatedAt":"t",)";
  const std::string sale = R"({"id":"s","timestamp":"t","items":[],"subtotal":0,"discount":0,"total":0,)"
                           R"("paymentMethod":"cash","clientNumber":1,"cashierName":"n","cashierId":"u",)";
  const std::size_t deep = 100000;
  return {
      std::string(1, '\4') + cart + R"("assignedClients":)" + nest(126) + "}",
      std::string(1, '\4') + cart + R"("assignedClients":)" + nest(127) + "}",
      std::string(1, '\4') + cart + R"("foreign":)" + nest(deep) + "}",
      std::string(1, '\0') + "[" + sale + R"("foreign":)" + nest(deep, R"({"k":[]})") + "}]",
      std::string(1, '\0') + "[" + sale + R"("foreign":)" + std::string(deep, '['),
      std::string(1, '\1') + R"([{"x":)" + std::string(deep, '{'),
      std::string(1, '\5') + R"({"k":)" + nest(deep) + "}",
      std::string(1, '\3') + std::string(deep, '['),
  };
}

// ---- the driver --------------------------------------------------------------

const char* const kDictionary[] = {"{", "}", "[", "]", ",", ":", "\"", "null", "true", "false", "-0", "1e400",
                                   "\\u0000", "\\ud800", "\xff", "\xc3\xa9", "[[[[[[[[", "\"authToken\"", "1.5",
                                   "\"items\"", "\"id\"", "9223372036854775808", "-1", "\"\""};

Bytes mutate(Bytes s, std::mt19937_64& rng, std::size_t max_len, const std::vector<Bytes>& corpus) {
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits; ++e) {
    const auto pos = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 6) {
      case 0:  // flip a byte
        if (!s.empty()) s[pos % s.size()] = static_cast<char>(rng());
        break;
      case 1:  // drop a run
        if (!s.empty()) s.erase(pos % s.size(), 1 + rng() % 8);
        break;
      case 2:  // insert a token
        s.insert(pos, kDictionary[rng() % std::size(kDictionary)]);
        break;
      case 3:  // duplicate a run
        if (!s.empty()) {
          const auto from = rng() % s.size();
          s.insert(pos, s.substr(from, 1 + rng() % 16));
        }
        break;
      case 4:  // splice another input
        if (!corpus.empty()) {
          const Bytes& o = corpus[rng() % corpus.size()];
          if (!o.empty()) s = s.substr(0, pos) + o.substr(rng() % o.size());
        }
        break;
      case 5:  // a digit changed
        for (auto& ch : s)
          if (ch >= '0' && ch <= '9' && rng() % 4 == 0) ch = static_cast<char>('0' + rng() % 10);
        break;
    }
  }
  if (s.size() > max_len) s.resize(max_len);
  return s;
}

std::vector<Bytes> load_corpus(const std::vector<std::string>& dirs) {
  std::vector<Bytes> out;
  for (const auto& d : dirs) {
    if (!std::filesystem::is_directory(d)) continue;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(d))
      if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());  // one order whatever the file system
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      out.push_back(ss.str());
    }
  }
  if (out.empty()) out.push_back("{}");
  return out;
}

long long flag(const char* arg, const char* name, long long fallback) {
  const std::size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) == 0) return std::atoll(arg + n);
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kr_fuzz fuzz_json_text|fuzz_records|fuzz_command_args|fuzz_lan_body|fuzz_discovery|"
                         "fuzz_legacy_readers [-runs=N] [-seed=S] "
                         "[-max_len=L] [corpus dir...]\n");
    return 2;
  }
  const std::string target = argv[1];
  long long runs = 1000, seed = 1, max_len = 4096, seconds = 0;
  std::vector<std::string> dirs;
  for (int i = 2; i < argc; ++i) {
    if (argv[i][0] == '-') {
      runs = flag(argv[i], "-runs=", runs);
      seed = flag(argv[i], "-seed=", seed);
      max_len = flag(argv[i], "-max_len=", max_len);
      seconds = flag(argv[i], "-max_total_time=", seconds);
    } else {
      dirs.push_back(argv[i]);
    }
  }
  void (*one)(const Bytes&) = nullptr;
  std::unique_ptr<Till> till;
  if (target == "fuzz_json_text") {
    one = json_text;
  } else if (target == "fuzz_records") {
    one = records;
  } else if (target == "fuzz_lan_body") {
    one = lan_body;
  } else if (target == "fuzz_discovery") {
    one = discovery;
  } else if (target == "fuzz_legacy_readers") {
    one = legacy_readers;
  } else if (target == "fuzz_command_args") {
    one = command_args;
    till = std::make_unique<Till>(std::filesystem::temp_directory_path() /
                                  ("kr-fuzz-" + std::to_string(::getpid())));
    g_till = till.get();
  } else {
    std::fprintf(stderr, "kr_fuzz: unknown target %s\n", target.c_str());
    return 2;
  }
  std::vector<Bytes> corpus = load_corpus(dirs);
  if (target == "fuzz_legacy_readers")
    for (auto& hostile : hostile_nestings()) corpus.push_back(std::move(hostile));
  std::mt19937_64 rng(static_cast<std::uint64_t>(seed));
  const auto start = std::chrono::steady_clock::now();
  long long done = 0;
  const auto out_of_time = [&] {
    return seconds > 0 && std::chrono::steady_clock::now() - start > std::chrono::seconds(seconds);
  };
  for (long long run = 0; (seconds > 0 ? !out_of_time() : run < runs); ++run) {
    // The corpus as it is first, then mutations of it.
    const Bytes input = run < static_cast<long long>(corpus.size())
                            ? corpus[run]
                            : mutate(corpus[rng() % corpus.size()], rng, static_cast<std::size_t>(max_len), corpus);
    try {
      one(input);
      // No input may make the process grow past 2 GB.
      struct rusage use {};
      if (run % 64 == 0 && getrusage(RUSAGE_SELF, &use) == 0 && use.ru_maxrss > 2L * 1024 * 1024)
        broken("the process grew past 2 GB");
    } catch (const Broken& b) {
      const std::string file = "crash-" + target + "-" + std::to_string(seed) + "-" + std::to_string(run);
      std::ofstream(file, std::ios::binary) << input;
      std::printf("[fuzz] %s seed=%lld run=%lld: %s (input in %s)\n", target.c_str(), seed, run, b.what.c_str(),
                  file.c_str());
      std::printf("[fuzz] %s runs=%lld crashes=1\n", target.c_str(), done + 1);
      return 1;
    } catch (const std::exception& e) {
      const std::string file = "crash-" + target + "-" + std::to_string(seed) + "-" + std::to_string(run);
      std::ofstream(file, std::ios::binary) << input;
      std::printf("[fuzz] %s seed=%lld run=%lld: escaped %s (input in %s)\n", target.c_str(), seed, run, e.what(),
                  file.c_str());
      std::printf("[fuzz] %s runs=%lld crashes=1\n", target.c_str(), done + 1);
      return 1;
    }
    ++done;
  }
  std::printf("[fuzz] %s seed=%lld runs=%lld crashes=0\n", target.c_str(), seed, done);
  return 0;
}
