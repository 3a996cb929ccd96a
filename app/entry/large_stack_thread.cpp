/*
 * Carries a function, a thread name and a fault slot to a new pthread through one Job, then joins
 * the thread and hands the fault back.
 */
#include "app/entry/large_stack_thread.h"

#include <exception>

#include <pthread.h>

#include "db/error.h"

namespace kr::app::entry {

namespace {

struct Job {
  const std::function<void()>* fn;
  const char* name;
  std::optional<std::string> fault;
};

// An exception leaving a thread's start function would end the whole process, so both handlers
// turn it into text.
void* body(void* arg) {
  auto* job = static_cast<Job*>(arg);
  pthread_setname_np(pthread_self(), job->name);  // at most 15 characters; a longer name is simply not set
  try {
    (*job->fn)();
  } catch (const std::exception& e) {
    job->fault = e.what();
  } catch (...) {
    job->fault = "unknown fault";
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> run_on_large_stack(const std::function<void()>& fn, const char* name,
                                              std::size_t stack_bytes) {
  Job job{&fn, name, std::nullopt};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) throw Error("unable to create thread with 8MiB stack");
  pthread_t thread;
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  // job lives on this stack frame and is shared by pointer; the join below keeps it alive until
  // the thread is done.
  if (rc == 0) rc = pthread_create(&thread, &attr, &body, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) throw Error("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  return job.fault;
}

}  // namespace kr::app::entry
