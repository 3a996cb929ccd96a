// A PC and a phone, each the real program in a process of its own, through
// one whole loop: the phone pairs, downloads the shop, follows the PC's
// changes page by page, signs a cashier in through the PC and then without
// it, and leaves the shop again. Both run on one data home: the phone keeps
// a folder of its own, so they share no file.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "db/backup/sqlite_copy.h"
#include "tests/support/base64.h"
#include "tests/support/temp_dir.h"

// Runs two child processes of one binary and drives both over loopback HTTP. Program picks ports,
// spawns a child and waits until it answers; call() sends a command to its bridge, while request()
// also reaches the PC's LAN port directly. The test body stands between the two in pairing and
// sync: it takes a reply from the PC and hands it to the phone as a command. rows() then reads the
// SQLite files on disk, so what was stored is compared and not just what was answered. The stages
// must run in order, since each uses tokens, cursors and rows left by the one before.
extern char** environ;

namespace kr::test {
namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;
using nlohmann::json;
using tcp = boost::asio::ip::tcp;

// Header names are keys in lower case, as request() stores them, so a lookup such as
// "x-kr-sync-rev" must be lower case too. A header sent twice keeps its last value.
struct Reply {
  unsigned status = 0;
  std::string body;
  std::map<std::string, std::string> headers;
};

// One blocking exchange on a connection of its own. An HTTP error status comes back in the Reply,
// while a refused or broken connection throws; ready() depends on that difference to know that a
// port isn't open yet.
Reply request(std::uint16_t port, http::verb verb, const std::string& target,
              const std::map<std::string, std::string>& headers, const std::string& body) {
  boost::asio::io_context ioc;
  boost::beast::tcp_stream stream(ioc);
  stream.expires_after(std::chrono::seconds(60));
  stream.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
  http::request<http::string_body> req{verb, target, 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  for (const auto& [k, v] : headers) req.set(k, v);
  // A body given with any other verb is ignored. prepare_payload() sets the content length and
  // must come after the body is in place.
  if (verb == http::verb::post) {
    req.set(http::field::content_type, "application/json");
    req.body() = body;
    req.prepare_payload();
  }
  http::write(stream, req);
  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // 256 MiB. Beast's default limit for a response is 8 MiB, and a snapshot of a whole database
  // arrives through here as one body.
  parser.body_limit(256u << 20);
  http::read(stream, buffer, parser);
  Reply out;
  out.status = parser.get().result_int();
  out.body = parser.get().body();
  for (const auto& f : parser.get()) {
    std::string name(f.name_string());
    // std::tolower is undefined for a negative value other than EOF, so the char passes through
    // unsigned char first.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.headers[name] = std::string(f.value());
  }
  boost::system::error_code ec;
  // The overload with an error code doesn't throw, so a peer that has already closed can't spoil a
  // reply that was read in full.
  stream.socket().shutdown(tcp::socket::shutdown_both, ec);
  return out;
}

// Binding port 0 lets the kernel choose a port. The acceptor closes on return, which leaves the
// port for the child to bind.
std::uint16_t free_port() {
  boost::asio::io_context ioc;
  tcp::acceptor a(ioc, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

// Polls every 50 ms until done() is true or the limit passes. The steady clock keeps a change of
// the system time from cutting the wait short or stretching it.
template <class F>
bool eventually(F&& done, std::chrono::seconds limit = std::chrono::seconds(90)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// One running program, driven through its local browser bridge. Its output
// goes to a file of its own, shown when it fails to start.
class Program {
 public:
  // The ports are free when probed; another process may take one before the
  // program binds it, so a start that fails tries other ports.
  Program(const fs::path& home, bool phone) : home_(home), phone_(phone) {
    // A failed attempt is stopped before the next one spawns, because spawn() overwrites pid_ and
    // would lose the earlier child.
    for (int attempt = 0; attempt < 3 && !started_; ++attempt) {
      bridge_ = free_port();
      lan_ = free_port();
      // The child gets this string in its environment and auth() sends it as the bearer token, so
      // it must be set before spawn().
      secret_ = "kr-phone-loop-" + std::to_string(::getpid()) + "-" + std::to_string(bridge_);
      spawn();
      started_ = ready();
      if (!started_) stop();
    }
  }
  ~Program() { stop(); }

  // Empty when the variable is unset, which the test takes as the reason to skip.
  static std::string binary() {
    const char* b = std::getenv("KR_BINARY");
    return b ? b : "";
  }
  bool started() const { return started_; }
  std::uint16_t lan_port() const { return lan_; }
  // The log is opened for appending, so after several attempts this holds the output of all of
  // them.
  std::string output() const {
    std::ifstream in(log());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // The command's JSON reply; a refusal fails the test with its text.
  json call(const std::string& name, const json& args = json::object()) {
    // EXPECT doesn't stop the test: after a refusal the body is still parsed, and a body that
    // isn't JSON then throws. An empty body gives a JSON null.
    const Reply r = request(bridge_, http::verb::post, "/__kr/invoke/" + name, auth(), args.dump());
    EXPECT_EQ(r.status, 200u) << name << ": " << r.body;
    return r.body.empty() ? json() : json::parse(r.body);
  }

  // Does nothing without a child, so the destructor may follow an explicit stop(), as it does for
  // the PC in the test. A child that outlives 20 seconds of SIGTERM is killed, and the last wait
  // then blocks until it is reaped.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const bool gone = eventually([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, std::chrono::seconds(20));
    if (!gone) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  // Both programs are given the same home, so the log's name has to tell them apart.
  fs::path log() const { return home_ / (phone_ ? "phone.log" : "pc.log"); }

  // Builds the child's environment from the test's own, with the entries below replaced or
  // removed, instead of changing the environment of the test process, which both children start
  // from.
  void spawn() {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string kv = *e;
      // Splits at the first "=" alone: "A=b=c" gives the name A and the value "b=c".
      env[kv.substr(0, kv.find('='))] = kv.substr(kv.find('=') + 1);
    }
    fs::create_directories(home_ / "run");
    fs::permissions(home_ / "run", fs::perms::owner_all);
    env["HOME"] = home_.string();
    env["XDG_DATA_HOME"] = (home_ / "data").string();
    // The data folder is the same for both programs; the configuration folder is not.
    env["XDG_CONFIG_HOME"] = (home_ / (phone_ ? "config-phone" : "config")).string();
    env["XDG_RUNTIME_DIR"] = (home_ / "run").string();
    env["KR_MACHINE_KEY_DIR"] = (home_ / "key").string();
    env["KR_PHONE_SHARE_DIR"] = (home_ / "shared-out").string();
    env["KR_BRIDGE_SECRET"] = secret_;
    env["SERVER_HOST"] = "127.0.0.1";
    env["SERVER_PORT"] = std::to_string(lan_);
    // Taken out so that a database, display or key set where the test is run doesn't reach the
    // child.
    for (const char* k : {"DATABASE_URL", "POSTGRES_URL", "DISPLAY", "WAYLAND_DISPLAY", "KR_AUTH_SECRET"}) env.erase(k);
    std::vector<std::string> env_text;
    for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    // These pointers lead into the strings of env_text, which must neither grow nor go away before
    // the spawn. The same holds for args and argv, and both arrays need their closing null.
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> args = {binary(), "--serve", "127.0.0.1:" + std::to_string(bridge_)};
    if (phone_) args.push_back("--phone");
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    const std::string log_path = log().string();
    posix_spawn_file_actions_addopen(&files, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Standard error becomes a copy of descriptor 1 as it is at that moment, so this action has to
    // follow the one that opens the log.
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    // posix_spawn returns its error instead of setting errno. With pid_ at -1 running() is false,
    // so ready() gives up at once and doesn't wait out its limit.
    if (::posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
  }

  // The poll also ends when the child has exited, so true from eventually() doesn't yet mean
  // success; the running() after it turns an early exit into false.
  bool ready() {
    return eventually([&] {
      if (!running()) return true;
      try {
        if (request(bridge_, http::verb::post, "/__kr/invoke/app_get_info", auth(), "{}").status != 200) return false;
        // The PC's LAN server listens a moment after its bridge: any answer
        // there means it takes the phone's requests.
        if (!phone_) request(lan_, http::verb::get, "/", {}, "");
        return true;
      } catch (const std::exception&) {
        return false;
      }
    }) && running();
  }

  // waitpid with WNOHANG returns 0 while the child is alive. The test on pid_ comes first because
  // waitpid(-1) would ask about any child, the other Program's included.
  bool running() { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  std::map<std::string, std::string> auth() const { return {{"Authorization", "Bearer " + secret_}}; }

  fs::path home_;
  bool phone_;
  bool started_ = false;
  std::uint16_t bridge_ = 0;
  std::uint16_t lan_ = 0;
  std::string secret_;
  pid_t pid_ = -1;
};

// What a new shop does first: the manager leaves the installation's code
// (and takes 6829 back), and confirms the cashier's 9473.
std::string choose_keys(Program& p) {
  const json first = p.call("auth_login", {{"passkey", "6829"}});
  const std::string token = first["token"];
  p.call("users_update", {{"id", first["id"]}, {"patch", {{"passkey", "loop-own-key"}}}, {"authToken", token}});
  p.call("users_update", {{"id", first["id"]}, {"patch", {{"passkey", "6829"}}}, {"authToken", token}});
  p.call("users_update", {{"id", "cashier-1"}, {"patch", {{"passkey", "9473"}}}, {"authToken", token}});
  // The token handed back comes from a new login made after the passkey changes, not from the
  // first one.
  return p.call("auth_login", {{"passkey", "6829"}})["token"];
}

// Just the id, name, price and barcode differ between articles; the rest is fixed, so a difference
// found later comes from those four or from the sync.
json article(const std::string& id, const std::string& name, double price, const std::string& barcode) {
  return {{"id", id}, {"productType", "stock"}, {"barcodes", {barcode}}, {"barcodeMetadata", json::array()},
          {"name", name}, {"familyId", nullptr}, {"category", "Épicerie"}, {"brand", ""}, {"price", price},
          {"cost", 50}, {"stock", 10}, {"minStock", 0}, {"unit", "pcs"}, {"plu", ""}, {"wholesaleEnabled", false},
          {"wholesalePrice", 0}, {"wholesaleMinQty", 0}, {"vatRate", 19}, {"supplier", ""}, {"image", ""},
          {"shortLabel", ""}, {"buttonColor", ""}, {"allowPriceOverride", false}, {"isActive", true},
          {"barcode", nullptr}, {"packSize", 1}, {"shelf", nullptr}, {"status", nullptr},
          {"maxDiscountPercent", 100}, {"targetMargin", nullptr}, {"note", nullptr}, {"sku", nullptr}};
}

void save(Program& p, const std::string& token, const json& product) {
  // Saving an id again replaces that article, which is how the test later gives "p-lait" a new
  // name, price and barcode.
  p.call("upsert_product", {{"product", product}, {"authToken", token}, {"actorId", nullptr}, {"actorName", nullptr}});
}

// The rows a query gives in a database file, one line each.
std::string rows(const fs::path& file, const std::string& query) {
  // Opened for reading only, since the program that owns the file may be running.
  auto c = db::backup::open_sqlite_read_only(file);
  std::string out;
  c->each(query, {}, [&](const db::Row& r) {
    // A null is written as NULL to keep it apart from empty text. A row reads like "p-lait|Lait
    // entier|130".
    for (int i = 0; i < r.size(); ++i) out += (i ? "|" : "") + (r.is_null(i) ? std::string("NULL") : r.text(i));
    out += "\n";
  });
  return out;
}

// The fixed order lets two databases be compared as plain strings, however each of them stores its
// rows.
const std::string kProducts = "SELECT id, name, CAST(price AS TEXT) FROM products ORDER BY id";
const std::string kCodes = "SELECT product_id, code FROM product_codes ORDER BY product_id, code";

TEST(PhoneLoop, APhoneFollowsThePcAndSignsInWithoutIt) {
  if (Program::binary().empty()) GTEST_SKIP() << "KR_BINARY names the program";
  // Declared before both programs, so it is destroyed after them: the folder isn't removed while a
  // child still writes there.
  TempDir home;
  Program pc(home.path(), false);
  ASSERT_TRUE(pc.started()) << pc.output();
  Program phone(home.path(), true);
  ASSERT_TRUE(phone.started()) << phone.output();
  // Read after the start has succeeded, because each new attempt picks new ports.
  const std::uint16_t lan = pc.lan_port();
  const fs::path pc_db = home / "data" / "kavrelo" / "pos.sqlite";
  const fs::path phone_folder = home / "data" / "kavrelo-phone";
  ASSERT_TRUE(fs::exists(pc_db));
  ASSERT_TRUE(fs::exists(phone_folder / "pos.sqlite"));
  EXPECT_TRUE(phone.call("app_get_info")["phone"].get<bool>());

  const std::string manager = choose_keys(pc);
  save(pc, manager, article("p-lait", "Lait", 120, "6130000000011"));
  save(pc, manager, article("p-pain", "Pain", 40, "6130000000028"));
  save(pc, manager, article("p-the", "Thé", 300, "6130000000035"));
  const std::string phone_manager = choose_keys(phone);
  // Exists on the phone alone. It must vanish while the phone mirrors the shop and be back once
  // the phone has left.
  save(phone, phone_manager, article("own-stylo", "Stylo", 25, "6130000000042"));

  // Pairing: the code the PC shows, redeemed with the phone's machine id.
  const json pairing = pc.call("phone_pairing_open", {{"authToken", manager}});
  std::string machine_id;
  std::ifstream(phone_folder / "machine-id.txt") >> machine_id;
  ASSERT_FALSE(machine_id.empty());
  const Reply redeemed = request(lan, http::verb::post, "/pair/redeem", {},
                                 json{{"code", pairing["code"]}, {"name", "Test Phone 7"}, {"machine_id", machine_id}}.dump());
  ASSERT_EQ(redeemed.status, 200u) << redeemed.body;
  const std::string device = json::parse(redeemed.body)["token"];
  const std::map<std::string, std::string> bearer = {{"Authorization", "Bearer " + device}};

  // The shop's snapshot, handed to the phone's core in base64 pieces.
  const Reply snapshot = request(lan, http::verb::get, "/sync/snapshot", bearer, "");
  ASSERT_EQ(snapshot.status, 200u) << snapshot.body;
  // The revision the snapshot stands at; asking for changes after it leaves no gap between the
  // snapshot and the first page.
  std::int64_t rev = std::stoll(snapshot.headers.at("x-kr-sync-rev"));
  constexpr std::size_t kPiece = 64 * 1024;
  // Makes sure that the loop below sends more than one piece.
  ASSERT_GT(snapshot.body.size(), kPiece);
  // A body of 150,000 bytes goes out as parts 0, 1 and 2 with 65,536, 65,536 and 18,928 bytes;
  // substr shortens the last. Each piece is encoded by itself, so each carries its own padding.
  for (std::uint32_t part = 0; part * kPiece < snapshot.body.size(); ++part) {
    phone.call("phone_mirror_chunk", {{"part", part}, {"data", base64_lines(std::string_view(snapshot.body).substr(part * kPiece, kPiece))}});
  }
  phone.call("phone_mirror_install");
  EXPECT_TRUE(phone.call("phone_mirror_state").get<bool>());
  EXPECT_EQ(rows(phone_folder / "pos.sqlite", kProducts), rows(pc_db, kProducts));
  EXPECT_FALSE(fs::exists(phone_folder / "phone-mirror.sqlite.download"));

  // The PC changes, inserts and deletes; the phone follows page by page.
  save(pc, manager, article("p-lait", "Lait entier", 130, "6130000000059"));
  save(pc, manager, article("p-cafe", "Café", 550, "6130000000066"));
  pc.call("delete_product", {{"id", "p-pain"}, {"actorName", nullptr}, {"authToken", manager}});
  int pages = 0;
  for (bool more = true; more; ++pages) {
    const Reply page = request(lan, http::verb::get, "/sync/changes?after=" + std::to_string(rev) + "&limit=1", bearer, "");
    ASSERT_EQ(page.status, 200u) << page.body;
    const json body = json::parse(page.body);
    // A page without changes isn't passed on, but its cursor is still taken below.
    if (!body["changes"].empty()) phone.call("phone_mirror_apply", {{"changes", body["changes"]}, {"live", true}});
    rev = body["cursor"];
    more = body["more"];
    // Ends the test if the PC keeps reporting more pages, instead of looping forever.
    ASSERT_LT(pages, 100);
  }
  // One save over an old article, one new article and one deletion, at one change a page, need at
  // least three pages.
  EXPECT_GE(pages, 3);
  const std::string expected = rows(pc_db, kProducts);
  // The PC's own rows are checked first; otherwise two databases that both missed the changes
  // would count as equal.
  EXPECT_NE(expected.find("p-lait|Lait entier|130"), std::string::npos) << expected;
  EXPECT_EQ(expected.find("p-pain"), std::string::npos);
  EXPECT_EQ(rows(phone_folder / "pos.sqlite", kProducts), expected);
  // The mirror is kept in a second file beside the working database, and a live change has to
  // reach both.
  EXPECT_EQ(rows(phone_folder / "phone-mirror.sqlite", kProducts), expected);
  EXPECT_NE(rows(pc_db, kCodes).find("p-cafe|6130000000066"), std::string::npos);
  EXPECT_EQ(rows(phone_folder / "pos.sqlite", kCodes), rows(pc_db, kCodes));

  // A cashier signs in through the PC, is linked to the phone, and gets a
  // session of the phone's own.
  const Reply signed_in = request(lan, http::verb::post, "/pair/sign-in", bearer, json{{"code", "9473"}}.dump());
  ASSERT_EQ(signed_in.status, 200u) << signed_in.body;
  const std::string cashier = json::parse(signed_in.body)["id"];
  phone.call("phone_linked_remember", {{"userId", cashier}, {"code", "9473"}});
  EXPECT_EQ(phone.call("phone_linked_session", {{"userId", cashier}})["role"], "cashier");
  std::string staff;
  std::ifstream(phone_folder / "linked-staff.json") >> staff;
  EXPECT_EQ(staff.find("9473"), std::string::npos);

  // The PC goes away: the code alone opens the session now.
  pc.stop();
  // The PC's process has ended, so the phone must find the cashier's id from the code with what it
  // stored earlier.
  EXPECT_EQ(phone.call("phone_linked_offline", {{"code", "9473"}}), cashier);
  const json offline = phone.call("phone_linked_session", {{"userId", cashier}});
  EXPECT_EQ(offline["id"], cashier);
  EXPECT_FALSE(offline["token"].get<std::string>().empty());

  // Leaving the shop brings the phone's own data back and forgets the rest.
  phone.call("phone_mirror_leave");
  EXPECT_FALSE(phone.call("phone_mirror_state").get<bool>());
  const std::string own = rows(phone_folder / "pos.sqlite", kProducts);
  EXPECT_NE(own.find("own-stylo"), std::string::npos) << own;
  EXPECT_EQ(own.find("p-lait"), std::string::npos) << own;
  // What was kept for the mirrored shop, the staff link included, must not outlast leaving it.
  for (const char* f : {"phone-mirror.sqlite", "own-shop.sqlite", "linked-staff.json"}) {
    EXPECT_FALSE(fs::exists(phone_folder / f)) << f;
  }
}

}  // namespace
}  // namespace kr::test
