// The open-file and save-file dialogs of the desktop window, shown with the
// system's file chooser. The answer comes when the user has chosen: the path
// (a list of paths for a multiple choice), or null when cancelled.
#include <nlohmann/json.hpp>

#include "app/shell/desktop_state.h"
#include "app/shell/file_dialog_request.h"

namespace kr::app::shell::detail {
namespace {

// Outlives show_file_dialog, which returns before the user has chosen. It is allocated there and
// freed by on_response.
struct PendingDialog {
  InvokeDone done;
  bool multiple = false;
};

// Takes back ownership of the PendingDialog passed as `data`, so it is freed on each way out. A
// response other than accept leaves the answer null, which is still a successful reply.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  nlohmann::json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    nlohmann::json paths = nlohmann::json::array();
    for (GSList* f = files; f != nullptr; f = f->next) {
      // The JSON value copies the name, so the string can be freed right after. GTK hands over
      // both the strings and the list holding them.
      paths.push_back(static_cast<const char*>(f->data));
      g_free(f->data);
    }
    g_slist_free(files);
    // With `multiple`, one chosen file still comes back as a list, ["/a/b.txt"]; otherwise the
    // bare string "/a/b.txt" is the answer.
    if (pending->multiple) answer = paths;
    else if (!paths.empty()) answer = paths.front();
  }
  g_object_unref(dialog);
  // File names on Linux need not be valid UTF-8. Strict dumping would throw on such a name inside
  // a GTK signal handler, so bad bytes are replaced instead.
  pending->done(InvokeReply{true, answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
}

}  // namespace

// Builds the chooser, hands `done` to the response handler and returns at once. Nothing is
// answered from here.
void show_file_dialog(Window& window, const std::string& operation, const std::string& payload_json, InvokeDone done) {
  const FileDialogRequest request = read_file_dialog_request(operation, payload_json);
  const GtkFileChooserAction action = request.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      request.title.empty() ? nullptr : request.title.c_str(), GTK_WINDOW(window.widget), action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  if (!request.directory) {
    for (const FileFilter& f : request.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      // front() is valid because read_file_dialog_request drops filters that have no pattern.
      gtk_file_filter_set_name(filter, f.name.empty() ? f.patterns.front().c_str() : f.name.c_str());
      for (const std::string& p : f.patterns) gtk_file_filter_add_pattern(filter, p.c_str());
      gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
    }
  }
  gtk_file_chooser_set_select_multiple(chooser, request.multiple && !request.save);
  if (request.save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    // "/home/u/report.pdf" proposes the name "report.pdf" in the folder "/home/u"; a plain
    // "report.pdf" sets the name and leaves the folder to the chooser.
    if (!request.default_path.empty()) {
      gchar* name = g_path_get_basename(request.default_path.c_str());
      gtk_file_chooser_set_current_name(chooser, name);
      g_free(name);
      if (g_path_is_absolute(request.default_path.c_str())) {
        gchar* folder = g_path_get_dirname(request.default_path.c_str());
        gtk_file_chooser_set_current_folder(chooser, folder);
        g_free(folder);
      }
    }
  }
  // A raw pointer, since the signal carries a gpointer. From here on_response owns it, and `done`
  // is empty in this function.
  auto* pending = new PendingDialog{std::move(done), request.multiple && !request.save};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace kr::app::shell::detail
