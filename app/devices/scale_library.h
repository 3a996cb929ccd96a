#pragma once
// The scale maker's library, behind a small interface of our own: load it
// from a file, initialise it once, and run one transfer task. The program
// does not carry the library: a shop that has it puts it in the data
// folder's "scale-sdk" folder, and until then every transfer answers the
// loader's text.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace kr::devices {

inline constexpr const char* kScaleLibraryFile = "AclasSDK.so";
inline constexpr const char* kScaleSettingsFile = "AclasSDK.ini";

class ScaleLibrary {
 public:
  virtual ~ScaleLibrary() = default;
  // Throws kr::Error: "cannot load <path>: <text>", or "<entry> missing:
  // <text>" when an entry point is not in the file.
  virtual void load(const std::filesystem::path& file) = 0;
  virtual void initialize() = 0;
  // The library's result code, 0 for success.
  virtual std::int32_t exec_task(const char* address, std::uint32_t port, std::uint32_t a, std::uint32_t b,
                                 std::uint32_t c, const char* file) = 0;
};

// The loader of shared libraries by path (dlopen).
std::unique_ptr<ScaleLibrary> shared_scale_library();

// What the transfers use to make the library; tests put a fake here.
using ScaleLibraryFactory = std::function<std::unique_ptr<ScaleLibrary>()>;
void set_scale_library_factory(ScaleLibraryFactory factory);
ScaleLibraryFactory scale_library_factory();

}  // namespace kr::devices
