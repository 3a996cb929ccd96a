#include "app/command/dispatcher.h"
#include "app/command/database_fault.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "db/error.h"
#include "db/read/reader.h"
#include "db/frame/test_seam.h"
#include "db/util/coded_text.h"
#include "db/util/json_text.h"
#include "db/util/large_reply.h"

namespace kr::app {

namespace asio = boost::asio;

struct Dispatcher::Lanes {
  // Synchronous calls run on the thread that delivers them, one at a time
  // across every transport.
  std::mutex sync_mutex;
  asio::thread_pool async_pool;
  explicit Lanes(unsigned n) : async_pool(n) {}
};

// A call on its way: the payload is parsed before the call waits for its
// lane, so a large payload holds up no other window's calls.
struct Dispatcher::Job {
  const CommandRow* row;
  std::string name;
  std::string window;
  std::optional<Payload> payload;  // set when the caller handed it parsed
  bool raw_is_bytes = false;
  std::string raw;
  InvokeDone done;
};

namespace {

unsigned pool_size(unsigned wanted) {
  if (wanted) return wanted;
  return std::max(2u, std::thread::hardware_concurrency());
}

void answer(const InvokeDone& done, InvokeReply reply, const std::string& name) {
  try {
    done(std::move(reply));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[command] reply channel of %s failed: %s\n", name.c_str(), e.what());
  } catch (...) {
    std::fprintf(stderr, "[command] reply channel of %s failed\n", name.c_str());
  }
}

Payload parse_payload(const std::string& text) {
  if (text.empty()) return Payload::of_json(nullptr);
  // JSON text has no byte-order mark; the library would skip one and run the
  // call as if it were well formed.
  if (text.starts_with("\xEF\xBB\xBF")) throw Error("JSON error: the call's payload is not valid JSON");
  // Refused before anything is built: nesting without bound would cost
  // memory in proportion to the text and stack in every walker after it.
  if (auto fault = json_depth_fault(text)) throw Error("JSON error: " + *fault);
  auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) throw Error("JSON error: the call's payload is not valid JSON");
  return Payload::of_json(std::move(value));
}

}  // namespace

Dispatcher::Dispatcher(CommandTable table, App& app, Options options)
    : table_(std::move(table)), app_(app), lanes_(std::make_unique<Lanes>(pool_size(options.async_threads))) {}

Dispatcher::~Dispatcher() { lanes_->async_pool.join(); }

InvokeReply Dispatcher::run_now(const CommandRow& row, const CommandCall& call) {
#ifdef KR_TEST_SEAMS
  // The fault seams count statements per call of a command.
  db::seam::CommandScope seam_scope(row.name);
#endif
  try {
    // A command that only reads stays off the writer's lock. A synchronous
    // one that writes takes the writer at each of its steps, and the LAN's
    // writes wait until it is done rather than slip in between them (an
    // asynchronous one may wait on a device or the network meanwhile).
    std::optional<db::ReaderScope> reading;
    std::optional<db::YieldingWritesHeldBack> holding;
    if (row.access == Access::Read) reading.emplace();
    else if (row.mode == Mode::Sync) holding.emplace(app_.try_state<db::DbState>());
    return InvokeReply{true, row.run(call, app_)};
  } catch (const Error& e) {
    if (auto kind = database_fault_of(e)) return InvokeReply{false, database_fault_logged(*kind, "command", row.name, e)};
    // A write that the database's day guard stopped answers the coded
    // refusal, which the screens put in words, never the guard's own text.
    return InvokeReply{false, refusal_normalize(e.what())};
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[command] %s failed: %s\n", row.name.c_str(), e.what());
    return InvokeReply{false, "command " + row.name + " failed: " + e.what()};
  } catch (...) {
    std::fprintf(stderr, "[command] %s failed\n", row.name.c_str());
    return InvokeReply{false, "command " + row.name + " failed: unknown fault"};
  }
}

bool Dispatcher::read_payload(Job& job) {
  if (job.payload) return true;
  try {
    job.payload = job.raw_is_bytes ? Payload::of_bytes(std::move(job.raw)) : parse_payload(job.raw);
    std::string().swap(job.raw);
    return true;
  } catch (const Error& e) {
    answer(job.done, InvokeReply{false, e.what()}, job.row->name);
    return false;
  }
}

void Dispatcher::run_job(Job& job) {
  InvokeReply reply;
  CommandCall call{std::move(job.name), std::move(*job.payload), std::move(job.window)};
  reply = run_now(*job.row, call);
  job.name = std::move(call.name);
  const std::size_t size = reply.body.size();
  answer(job.done, std::move(reply), job.row->name);
  after_reply(size);
}

void Dispatcher::schedule(Job job) {
  if (job.row->mode == Mode::Sync) {
    // Parsed on the delivering thread, outside the lane's lock.
    if (!read_payload(job)) return;
    std::lock_guard lock(lanes_->sync_mutex);
    run_job(job);
    return;
  }
  asio::post(lanes_->async_pool, [this, job = std::move(job)]() mutable {
    if (read_payload(job)) run_job(job);
  });
}

bool Dispatcher::invoke_handler(CommandCall call, InvokeDone done) {
  const CommandRow* row = table_.find(call.name);
  if (!row) return false;
  schedule(Job{row, std::move(call.name), std::move(call.window), std::move(call.payload), false, {}, std::move(done)});
  return true;
}

void Dispatcher::invoke(InvokeRequest request, InvokeDone done) {
  const CommandRow* row = table_.find(request.name);
  if (!row) {
    answer(done, InvokeReply{false, not_found_text(request.name)}, request.name);
    return;
  }
  schedule(Job{row, std::move(request.name), std::move(request.window), std::nullopt, false,
               std::move(request.payload_json), std::move(done)});
}

void Dispatcher::invoke_bytes(std::string name, std::string bytes, std::string window, InvokeDone done) {
  const CommandRow* row = table_.find(name);
  if (!row) {
    answer(done, InvokeReply{false, not_found_text(name)}, name);
    return;
  }
  schedule(Job{row, std::move(name), std::move(window), std::nullopt, true, std::move(bytes), std::move(done)});
}

}  // namespace kr::app
