#pragma once
// Positions in a list, found by a text of each entry (its id): one array of
// slots probed in turn instead of a node allocated per entry, for the
// readers that index thousands of rows on every listing to hand out their
// sub-rows. The texts are views: they must outlive the index and stay where
// they are (index a list once it has stopped growing).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace kr {

class TextPositions {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  explicit TextPositions(std::size_t expected = 0) { rehash(expected); }

  // Gives `key` the next position (0, 1, ...); a text given twice keeps its
  // first position.
  void add(std::string_view key) {
    if ((keys_.size() + 1) * 2 > slots_.size()) rehash(keys_.size() + 1);
    const auto pos = static_cast<std::uint32_t>(keys_.size());
    for (std::size_t i = std::hash<std::string_view>{}(key) & mask_;; i = (i + 1) & mask_) {
      if (slots_[i] == kEmpty) {
        slots_[i] = pos;
        keys_.push_back(key);
        return;
      }
      if (keys_[slots_[i]] == key) {
        keys_.push_back(key);  // the position is taken, never found
        return;
      }
    }
  }

  // The first position of `key`, or npos.
  std::size_t find(std::string_view key) const {
    for (std::size_t i = std::hash<std::string_view>{}(key) & mask_;; i = (i + 1) & mask_) {
      if (slots_[i] == kEmpty) return npos;
      if (keys_[slots_[i]] == key) return slots_[i];
    }
  }

 private:
  static constexpr std::uint32_t kEmpty = UINT32_MAX;

  // At most half the slots taken, so a probe ends soon on an empty one.
  void rehash(std::size_t entries) {
    std::size_t n = 16;
    while (n < entries * 2) n *= 2;
    if (n <= slots_.size()) return;
    slots_.assign(n, kEmpty);
    mask_ = n - 1;
    keys_.reserve(entries);
    for (std::uint32_t pos = 0; pos < keys_.size(); ++pos) {
      for (std::size_t i = std::hash<std::string_view>{}(keys_[pos]) & mask_;; i = (i + 1) & mask_) {
        if (slots_[i] == kEmpty) {
          slots_[i] = pos;
          break;
        }
        if (keys_[slots_[i]] == keys_[pos]) break;
      }
    }
  }

  std::vector<std::uint32_t> slots_;
  std::vector<std::string_view> keys_;
  std::size_t mask_ = 0;
};

}  // namespace kr
