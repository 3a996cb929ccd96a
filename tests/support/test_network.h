#pragma once
// A network of a test's own: a child process inside a fresh network
// namespace (lo up, a veth pair carrying 10.231.0.1/24 on krv0 and
// 10.231.0.7/24 on krv1), so the machine's own networks are never reached
// and fixed ports are free.
#include <functional>
#include <optional>
#include <string>

namespace kr::test {

// Runs `fn` in a child inside the test network and gives back its text (an
// exception's as "error: " and its message); nothing when the system
// refuses namespaces.
std::optional<std::string> in_test_network(const std::function<std::string()>& fn);

}  // namespace kr::test
