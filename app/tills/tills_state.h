#pragma once
// The tills of this PC for the whole process: the tills file's content
// behind the tills lock, the cache of the extra tills' register bindings
// behind a second lock, and the flag the window handlers raise on every
// move or resize. The two locks are never held together and neither is
// held across a database call or a window operation; the file is written
// while the tills lock is held, so writes never cross.
//
// A failed write keeps the change in memory; the next successful write of
// any operation stores it.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/tills/tills_file.h"
#include "db/registers/register_binding.h"

namespace kr::app::tills {

struct TillPlacement {
  std::string label;
  Place place;
};

class TillsState {
 public:
  TillsState(std::filesystem::path path, Saved saved) : path_(std::move(path)), saved_(std::move(saved)) {}

  const std::filesystem::path& path() const { return path_; }
  std::atomic<bool>& placements_changed() { return placements_changed_; }

  std::vector<std::uint32_t> tills_numbers() const;
  std::optional<Place> place_of(const std::string& label) const;
  Saved saved() const;

  // Chooses the smallest free number from 2 to 8 and adds it, under one
  // hold of the lock so that two additions never take the same number.
  // None when every number is taken (nothing changes then). A failed write
  // throws after the number was added in memory; `added` tells the number.
  // With a request id, the till an earlier addition under that id added,
  // while it stays, answers instead (`again` then true): an addition sent
  // again after a lost reply adds no second till. The ids are kept for the
  // process's life, as the windows that send them are.
  std::optional<std::uint32_t> tills_add_next(std::uint32_t* added = nullptr,
                                              const std::optional<std::string>& request_id = std::nullopt,
                                              bool* again = nullptr);
  void tills_add_number(std::uint32_t number);
  void tills_drop_number(std::uint32_t number);
  void tills_forget(std::uint32_t number, const std::string& label);
  // Stores each placement under its label; a maximised or full-screen one
  // keeps the stored width and height. Writes only when something changed.
  void tills_place_save(const std::vector<TillPlacement>& placements);

  // The binding cache.
  std::optional<registers::RegisterBinding> cached_binding(std::uint32_t number) const;
  void cache_binding(std::uint32_t number, registers::RegisterBinding binding);
  void forget_binding(std::uint32_t number);
  void forget_bindings();
  // Renames the cached binding; none when the till has none cached.
  std::optional<registers::RegisterBinding> rename_cached(std::uint32_t number, const std::string& name);

 private:
  template <class F>
  void change(F&& fn);

  const std::filesystem::path path_;
  mutable std::mutex tills_mutex_;
  Saved saved_;
  std::unordered_map<std::string, std::uint32_t> added_by_request_;  // behind the tills lock
  mutable std::mutex cache_mutex_;
  std::unordered_map<std::uint32_t, registers::RegisterBinding> bindings_;
  std::atomic<bool> placements_changed_{false};
};

// The data folder's file, read once at start: an unreadable or malformed
// file gives an empty state without a word; the till list keeps only 2 to
// 8, ascending, each once (not written back).
Saved load_tills_at_start(const std::filesystem::path& path);

}  // namespace kr::app::tills
