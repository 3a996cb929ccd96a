#include "app/command/dispatcher.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "db/error.h"

namespace kr::app {

namespace asio = boost::asio;

struct Dispatcher::Lanes {
  // One thread: its queue runs the synchronous calls in delivery order.
  asio::thread_pool sync_lane{1};
  asio::thread_pool async_pool;
  explicit Lanes(unsigned n) : async_pool(n) {}
};

// A call on its way: the payload is parsed on the thread that runs it, not
// on the delivering one.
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
  auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) throw Error("JSON error: the call's payload is not valid JSON");
  return Payload::of_json(std::move(value));
}

}  // namespace

Dispatcher::Dispatcher(CommandTable table, App& app, Options options)
    : table_(std::move(table)), app_(app), lanes_(std::make_unique<Lanes>(pool_size(options.async_threads))) {}

Dispatcher::~Dispatcher() {
  lanes_->sync_lane.join();
  lanes_->async_pool.join();
}

InvokeReply Dispatcher::run_now(const CommandRow& row, const CommandCall& call) {
  try {
    return InvokeReply{true, row.run(call, app_)};
  } catch (const Error& e) {
    return InvokeReply{false, e.what()};
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[command] %s failed: %s\n", row.name.c_str(), e.what());
    return InvokeReply{false, "command " + row.name + " failed: " + e.what()};
  } catch (...) {
    std::fprintf(stderr, "[command] %s failed\n", row.name.c_str());
    return InvokeReply{false, "command " + row.name + " failed: unknown fault"};
  }
}

void Dispatcher::run_job(Job& job) {
  InvokeReply reply;
  try {
    if (!job.payload) job.payload = job.raw_is_bytes ? Payload::of_bytes(std::move(job.raw)) : parse_payload(job.raw);
    CommandCall call{std::move(job.name), std::move(*job.payload), std::move(job.window)};
    reply = run_now(*job.row, call);
    job.name = std::move(call.name);
  } catch (const Error& e) {
    reply = InvokeReply{false, e.what()};
  }
  answer(job.done, std::move(reply), job.row->name);
}

void Dispatcher::schedule(Job job) {
  auto& lane = job.row->mode == Mode::Sync ? lanes_->sync_lane : lanes_->async_pool;
  asio::post(lane, [this, job = std::move(job)]() mutable { run_job(job); });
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
