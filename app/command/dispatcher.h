#pragma once
// The command dispatcher: matches a call's name in the command table (exact
// bytes: no trimming, no case folding), reads the arguments, runs the body
// and answers the call exactly once.
//
// Threads. Synchronous commands run on the thread that delivers the call,
// before `invoke` returns, and one at a time across every transport (a lock):
// a transport that delivers its calls from one thread (the window's main
// loop, the bridge's I/O thread) gets them answered in delivery order, and
// that thread takes no other call while one runs. Asynchronous commands run
// on a pool, several at a time and in any order; their bodies may block
// (database work, devices, the network), and their argument errors arrive
// through the same rejection after the call was accepted. `done` is called
// on the thread that ran the command: the delivering thread for a
// synchronous command, a pool thread otherwise. A body must not call the
// dispatcher itself.
//
// Failures. An argument error, a body's kr::Error and a writer failure
// ("JSON error: ...") reject the call with their text, unchanged. Anything
// else a body throws is a programming fault: it is logged on stderr and the
// call is rejected with "command <name> failed: <what>", so the page never
// waits forever.
#include <memory>
#include <string>

#include "app/command/app_handle.h"
#include "app/command/call.h"
#include "app/command/command_table.h"
#include "app/command/invoke.h"

namespace kr::app {

class Dispatcher final : public Invoker {
 public:
  struct Options {
    unsigned async_threads = 0;  // 0: one per core, at least 2
  };

  Dispatcher(CommandTable table, App& app) : Dispatcher(std::move(table), app, Options{}) {}
  Dispatcher(CommandTable table, App& app, Options options);
  // Waits for the calls already accepted to be answered.
  ~Dispatcher() override;
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Not in the table: returns false and leaves `done` uncalled (the caller
  // answers "Command <name> not found"). Otherwise returns true; `done` is
  // or will be called exactly once.
  bool invoke_handler(CommandCall call, InvokeDone done);

  // The transports' entry. The payload is JSON text (an empty text is no
  // payload: every key is absent). An unknown name is answered with
  // "Command <name> not found".
  void invoke(InvokeRequest request, InvokeDone done) override;
  // The same for a raw byte payload.
  void invoke_bytes(std::string name, std::string bytes, std::string window, InvokeDone done);

  // Reads, runs and replies on the calling thread, whatever the row's mode.
  InvokeReply run_now(const CommandRow& row, const CommandCall& call);

  const CommandTable& table() const { return table_; }
  App& app() const { return app_; }

  static std::string not_found_text(const std::string& name) { return "Command " + name + " not found"; }

 private:
  struct Job;
  void schedule(Job job);
  // Parses a job's payload; a payload that cannot be read answers the call.
  bool read_payload(Job& job);
  void run_job(Job& job);

  CommandTable table_;
  App& app_;
  struct Lanes;
  std::unique_ptr<Lanes> lanes_;
};

}  // namespace kr::app
