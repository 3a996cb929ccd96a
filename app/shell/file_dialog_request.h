#pragma once
// What a page asks of the open-file and save-file dialogs
// ("plugin:dialog|open", "plugin:dialog|save"), read from the call's JSON:
// {options: {title, defaultPath, directory, multiple, filters: [{name, extensions}]}}.
// Kept apart from GTK so it can be tested without a display.
#include <string>
#include <string_view>
#include <vector>

namespace kr::app::shell {

struct FileFilter {
  std::string name;
  // Glob patterns, each extension in lower and upper case ("*.krbk", "*.KRBK").
  std::vector<std::string> patterns;
};

struct FileDialogRequest {
  bool save = false;       // the save dialog, else the open dialog
  bool directory = false;  // open: choose a folder
  bool multiple = false;   // open: several files (answered as a list)
  std::string title;
  std::string default_path;  // save: the proposed name, or a path ending in it
  std::vector<FileFilter> filters;
};

// Reads the call's arguments; anything missing or malformed takes its
// default. Extensions that are not plain names ("", "*", "a/b") are left out,
// and a filter left with none is dropped.
FileDialogRequest read_file_dialog_request(std::string_view operation, std::string_view payload_json);

}  // namespace kr::app::shell
