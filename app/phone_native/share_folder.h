#pragma once
// The share folder: "shared" in the application data folder, the one place
// where a file waits to be handed to another application. It only ever holds
// what the latest share put there: it is emptied and made again when the
// program starts and before every share.
#include <filesystem>
#include <string>
#include <string_view>

namespace kr::phone {

// A file name of 1 to 80 characters from A-Z, a-z, 0-9, "_", "-" and ".":
// every other character (one of several bytes too) becomes one "-", leading and trailing "-" and "." are dropped, nothing left is "kr".
std::string safe_share_name(std::string_view wanted);

// The folder's path, without touching it; throws "phone:unavailable" when
// there is no data folder.
std::filesystem::path share_folder_location();
// Empties the folder and makes it again; its path, or "phone:unavailable".
std::filesystem::path prepare_share_folder();

// The plugin's start-up step: the folder emptied, a failure ignored.
void phone_plugin_setup();

}  // namespace kr::phone
