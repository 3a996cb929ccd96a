#pragma once
// A command table for the command layer's tests: the shell's real rows plus
// stand-in rows with the argument lists of commands whose bodies live in
// other areas, so that the readers' texts can be checked through every
// transport.
#include <atomic>
#include <string>

#include "app/command/command_table.h"

namespace kr::test {

struct TestCommandStats {
  std::atomic<int> counted_calls{0};
};

// The shell's rows, and:
//   settings_get [app] key:text (async)           -> the key as text
//   products_changed_since [app] after:i64        -> the number
//   scale_probe ip:text port:u16 timeoutMs:u64 (async) -> true
//   till_open [app] [window] number:u32 authToken:text (async) -> the window
//   stock_adjust delta:number note:optional text  -> the delta
//   test_refuse                                   -> a coded refusal
//   test_nan, test_bad_utf8, test_unit, test_fault, test_count,
//   test_window [window], test_db [db]
app::CommandTable make_test_table(TestCommandStats& stats);

}  // namespace kr::test
