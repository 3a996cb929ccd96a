/*
 * Runs a function in a forked child that first moves into its own network namespace, and brings
 * its text back through a pipe. The parent's network stays as it was.
 */
#include "tests/support/test_network.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <fstream>

namespace kr::test {
namespace {

bool write_file(const char* path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  // The flush makes a refusal by the kernel show in the result.
  return static_cast<bool>(out.flush());
}

// Enters a new network namespace (through a user namespace when this
// process may not make one directly) and builds the little network.
bool enter_test_network() {
  if (::unshare(CLONE_NEWNET) != 0) {
    // Read before unshare: inside the new user namespace the ids are unmapped until the maps are
    // written.
    const auto uid = ::geteuid();
    const auto gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
    // Without privileges the kernel accepts a gid_map only after setgroups is denied.
    write_file("/proc/self/setgroups", "deny");
    // With uid 1000 the line is "0 1000 1": root inside stands for that one user outside.
    if (!write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return false;
    }
  }
  return std::system("ip link set lo up && ip link add krv0 type veth peer name krv1 && "
                     "ip addr add 10.231.0.1/24 dev krv0 && ip addr add 10.231.0.7/24 dev krv1 && "
                     "ip link set krv0 up && ip link set krv1 up") == 0;
}

}  // namespace

std::optional<std::string> in_test_network(const std::function<std::string()>& fn) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[0]);
    std::string out;
    if (!enter_test_network()) {
      ::_exit(3);
    }
    try {
      out = fn();
    } catch (const std::exception& e) {
      out = std::string("error: ") + e.what();
    }
    (void)!::write(p[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(p[1]);
  // Read to the end before waitpid: a child with more text than the pipe holds would block in
  // write and never exit.
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(p[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(p[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Status 3 is the child's sign that the network could not be set up; death by a signal gives
  // nothing too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 3) return std::nullopt;
  return out;
}

}  // namespace kr::test
