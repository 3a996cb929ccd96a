#include "app/devices/scale_library.h"

#include <dlfcn.h>

#include <mutex>

#include "db/error.h"

namespace kr::devices {

namespace {

using InitializeFn = void* (*)(void*, void*, void*);
using ExecTaskFn = std::int32_t (*)(const char*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                    const char*);

std::string dl_text() {
  const char* e = ::dlerror();
  return e ? e : "unknown error";
}

class SharedScaleLibrary : public ScaleLibrary {
 public:
  ~SharedScaleLibrary() override {
    // The library stays loaded while the process runs once it worked; a
    // handle is closed only when its entry points were missing.
    if (handle_ && !exec_) ::dlclose(handle_);
  }

  void load(const std::filesystem::path& file) override {
    ::dlerror();
    handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) fail("cannot load " + file.string() + ": " + dl_text());
    ::dlerror();
    auto* init = reinterpret_cast<InitializeFn>(::dlsym(handle_, "AclasSDK_Initialize"));
    if (!init) fail("AclasSDK_Initialize missing: " + dl_text());
    auto* exec = reinterpret_cast<ExecTaskFn>(::dlsym(handle_, "AclasSDK_Sync_ExecTaskA_PB"));
    if (!exec) fail("AclasSDK_Sync_ExecTaskA_PB missing: " + dl_text());
    init_ = init;
    exec_ = exec;
  }

  void initialize() override { init_(nullptr, nullptr, nullptr); }

  std::int32_t exec_task(const char* address, std::uint32_t port, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                         const char* file) override {
    return exec_(address, port, a, b, c, file);
  }

 private:
  void* handle_ = nullptr;
  InitializeFn init_ = nullptr;
  ExecTaskFn exec_ = nullptr;
};

std::mutex g_mutex;
ScaleLibraryFactory g_factory;

}  // namespace

std::unique_ptr<ScaleLibrary> shared_scale_library() { return std::make_unique<SharedScaleLibrary>(); }

void set_scale_library_factory(ScaleLibraryFactory factory) {
  std::lock_guard l(g_mutex);
  g_factory = std::move(factory);
}

ScaleLibraryFactory scale_library_factory() {
  std::lock_guard l(g_mutex);
  if (!g_factory) return [] { return shared_scale_library(); };
  return g_factory;
}

}  // namespace kr::devices
