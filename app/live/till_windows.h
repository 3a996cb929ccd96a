#pragma once
// Which windows count as till windows for the SQLite change poller: "main"
// (the first till) and "till-N" for N from 2 to 8 (a leading "+" accepted).
// Everything else, "till-1" included, does not count.
#include <string>
#include <string_view>
#include <vector>

namespace kr::app {

bool is_till_window_label(std::string_view label);
int count_till_windows(const std::vector<std::string>& labels);

}  // namespace kr::app
