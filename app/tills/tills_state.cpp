/*
 * Keeps the extra till numbers and the window placements in memory and mirrors them to the tills
 * file. Every mutation of them goes as a lambda through change(), which runs it under the tills
 * lock and writes the file if the content differs; the getters take the same lock and hand out
 * copies. The binding cache uses the other lock and never reaches the disk.
 */
#include "app/tills/tills_state.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/tills/till_label.h"
#include "db/error.h"

namespace kr::app::tills {

// Runs `fn` on the live state, then compares the whole state with a copy taken before, so an edit
// that changes nothing costs no disk write. `fn` must not call a method that takes the tills lock:
// the mutex is not recursive.
template <class F>
void TillsState::change(F&& fn) {
  std::lock_guard lock(tills_mutex_);
  const Saved before = saved_;
  fn(saved_);
  if (saved_ == before) return;
  tills_file_write(path_, saved_);
}

std::vector<std::uint32_t> TillsState::tills_numbers() const {
  std::lock_guard lock(tills_mutex_);
  return saved_.tills;
}

std::optional<Place> TillsState::place_of(const std::string& label) const {
  std::lock_guard lock(tills_mutex_);
  auto it = saved_.places.find(label);
  if (it == saved_.places.end()) return std::nullopt;
  return it->second;
}

Saved TillsState::saved() const {
  std::lock_guard lock(tills_mutex_);
  return saved_;
}

std::optional<std::uint32_t> TillsState::tills_add_next(std::uint32_t* added,
                                                        const std::optional<std::string>& request_id, bool* again) {
  std::optional<std::uint32_t> chosen;
  if (again) *again = false;
  change([&](Saved& s) {
    if (request_id) {
      // A remembered number counts only while that till is still in the list; otherwise a number
      // is chosen afresh and replaces the entry.
      const auto it = added_by_request_.find(*request_id);
      if (it != added_by_request_.end() && std::find(s.tills.begin(), s.tills.end(), it->second) != s.tills.end()) {
        chosen = it->second;
        if (added) *added = *chosen;
        if (again) *again = true;
        return;
      }
    }
    // With tills 2 and 4 the loop stops at 3, and the sorted list becomes 2, 3, 4. Number 1 is
    // never handed out.
    for (std::uint32_t n = 2; n <= kMostTills; ++n) {
      if (std::find(s.tills.begin(), s.tills.end(), n) == s.tills.end()) {
        chosen = n;
        break;
      }
    }
    if (!chosen) return;
    // Set before change() writes the file, so a caller that catches a failed write still learns
    // the number.
    if (added) *added = *chosen;
    if (request_id) added_by_request_[*request_id] = *chosen;
    s.tills.push_back(*chosen);
    std::sort(s.tills.begin(), s.tills.end());
  });
  return chosen;
}

void TillsState::tills_add_number(std::uint32_t number) {
  change([&](Saved& s) {
    s.tills.push_back(number);
    std::sort(s.tills.begin(), s.tills.end());
  });
}

// Unlike tills_forget, leaves the window's placement stored, so place_of still finds it if the
// number comes back.
void TillsState::tills_drop_number(std::uint32_t number) {
  change([&](Saved& s) {
    std::erase(s.tills, number);
    std::erase_if(added_by_request_, [&](const auto& e) { return e.second == number; });
  });
}

void TillsState::tills_forget(std::uint32_t number, const std::string& label) {
  change([&](Saved& s) {
    std::erase(s.tills, number);
    // The number may be given to another addition: no request answers with it.
    std::erase_if(added_by_request_, [&](const auto& e) { return e.second == number; });
    s.places.erase(label);
  });
}

void TillsState::tills_place_save(const std::vector<TillPlacement>& placements) {
  change([&](Saved& s) {
    for (const auto& p : placements) {
      Place place = p.place;
      auto it = s.places.find(p.label);
      // A window stored as 800 by 600 and now maximised at 1920 by 1080 keeps 800 by 600, with the
      // new position and flags. Without a stored placement the reported size is taken.
      if ((place.maximized || place.fullscreen) && it != s.places.end()) {
        // The normal size survives maximising.
        place.width = it->second.width;
        place.height = it->second.height;
      }
      s.places[p.label] = place;
    }
  });
}

std::optional<registers::RegisterBinding> TillsState::cached_binding(std::uint32_t number) const {
  std::lock_guard lock(cache_mutex_);
  auto it = bindings_.find(number);
  if (it == bindings_.end()) return std::nullopt;
  return it->second;
}

void TillsState::cache_binding(std::uint32_t number, registers::RegisterBinding binding) {
  std::lock_guard lock(cache_mutex_);
  bindings_[number] = std::move(binding);
}

void TillsState::forget_binding(std::uint32_t number) {
  std::lock_guard lock(cache_mutex_);
  bindings_.erase(number);
}

void TillsState::forget_bindings() {
  std::lock_guard lock(cache_mutex_);
  bindings_.clear();
}

std::optional<registers::RegisterBinding> TillsState::rename_cached(std::uint32_t number, const std::string& name) {
  std::lock_guard lock(cache_mutex_);
  auto it = bindings_.find(number);
  if (it == bindings_.end()) return std::nullopt;
  it->second.name = name;
  return it->second;
}

Saved load_tills_at_start(const std::filesystem::path& path) {
  Saved saved;
  std::ifstream in(path, std::ios::binary);
  if (!in) return saved;
  std::stringstream text;
  text << in.rdbuf();
  if (!in.good() && !in.eof()) return saved;
  try {
    saved = read_tills_file(text.str());
  } catch (const Error&) {
    return Saved{};
  }
  // The order matters, as std::unique only removes equal neighbours: 9, 3, 2, 3 is filtered to 3,
  // 2, 3, sorted to 2, 3, 3 and reduced to 2, 3.
  std::erase_if(saved.tills, [](std::uint32_t n) { return n < 2 || n > kMostTills; });
  std::sort(saved.tills.begin(), saved.tills.end());
  saved.tills.erase(std::unique(saved.tills.begin(), saved.tills.end()), saved.tills.end());
  return saved;
}

}  // namespace kr::app::tills
