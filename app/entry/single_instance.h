#pragma once
// One running instance per user and data folder. The first launch holds an
// exclusive lock on a file and listens on a Unix socket beside it; a later
// launch finds the lock taken, asks the running instance over the socket to
// bring its main window forward, and ends.
//
// The lock lives in the data folder itself: whatever the runtime folder or
// the user's session, two processes never write the same database files. The
// socket lies beside it, or in $XDG_RUNTIME_DIR (named after a digest of the
// data folder) when the data folder's path is too long for a socket name.
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace kr::app::entry {

struct InstancePaths {
  std::filesystem::path lock;
  std::filesystem::path socket;
};

// Where this user's instance of the data folder `data_dir` keeps them.
InstancePaths instance_paths(const std::filesystem::path& data_dir);

class SingleInstance {
 public:
  // Takes the lock. When another instance holds it, asks that one to bring
  // its main window forward and returns null: this process should end.
  // `on_second_launch` runs on the instance's listening thread whenever a
  // later launch knocks; it must hand the work to the window's own thread.
  // Throws kr::Error when the lock file cannot be created.
  static std::unique_ptr<SingleInstance> claim(const InstancePaths& paths, std::function<void()> on_second_launch);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

 private:
  SingleInstance() = default;
  void listen_loop();

  InstancePaths paths_;
  std::function<void()> on_second_launch_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::thread listener_;
};

// What a later launch does: knocks on the running instance's socket and waits
// for its answer. False when nobody answered in time.
bool ask_running_instance_to_show(const InstancePaths& paths);

}  // namespace kr::app::entry
