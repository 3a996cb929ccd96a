#pragma once
// Whether a data folder holds a till's local business data: rows in
// "pos.sqlite", the stores of the previous product, or saved till sessions.
#include <filesystem>

namespace kr::app {

// True when one of the business tables of the SQLite file holds a row. Never
// fails: every problem reads as false.
bool sqlite_file_has_data(const std::filesystem::path& file);

bool local_data_present(const std::filesystem::path& data_folder);

}  // namespace kr::app
