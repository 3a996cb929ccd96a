#pragma once
// Runs one function on a thread of its own with a large stack and waits for
// it. The application context is built this way: its builder is one very
// large generated routine.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace kr::app::entry {

inline constexpr std::size_t kContextStackBytes = std::size_t{8} * 1024 * 1024;

// Runs `fn` on a new thread named `name` with `stack_bytes` of stack, waits
// for it, and returns nothing when it completed or the fault's description
// when it ended by throwing. Throws kr::Error("unable to create thread with
// 8MiB stack") when the thread cannot be created.
std::optional<std::string> run_on_large_stack(const std::function<void()>& fn, const char* name,
                                              std::size_t stack_bytes = kContextStackBytes);

}  // namespace kr::app::entry
