/*
 * Shows modal GTK message boxes and waits in a nested main loop until the user answers. The three
 * dialog methods share run_box; error and info drop its response, while ask reduces it to a yes or
 * no.
 */
#include "app/shell/startup_dialogs_gtk.h"

#include <gtk/gtk.h>

namespace kr::app::shell {

namespace {

int run_box(GtkMessageType type, GtkButtonsType buttons, const std::string& title, const std::string& message,
            const char* confirm = nullptr, const char* cancel = nullptr) {
  // The "%s" keeps percent signs in the message from being read as format directives.
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, buttons, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(box), title.c_str());
  if (confirm) gtk_dialog_add_button(GTK_DIALOG(box), confirm, GTK_RESPONSE_ACCEPT);
  if (cancel) gtk_dialog_add_button(GTK_DIALOG(box), cancel, GTK_RESPONSE_CANCEL);
  const int response = gtk_dialog_run(GTK_DIALOG(box));
  // Destroying only queues the window's removal; the loop below lets it leave the screen before
  // the caller goes on.
  gtk_widget_destroy(box);
  while (gtk_events_pending()) gtk_main_iteration();
  return response;
}

}  // namespace

void GtkStartupDialogs::error(const std::string& title, const std::string& message) {
  run_box(GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, title, message);
}

void GtkStartupDialogs::info(const std::string& title, const std::string& message) {
  run_box(GTK_MESSAGE_INFO, GTK_BUTTONS_OK, title, message);
}

bool GtkStartupDialogs::ask(const std::string& title, const std::string& message, const std::string& confirm,
                            const std::string& cancel) {
  // Closing the box with Escape or the window button gives another response code, so it counts as
  // a refusal.
  return run_box(GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, title, message, confirm.c_str(), cancel.c_str()) ==
         GTK_RESPONSE_ACCEPT;
}

}  // namespace kr::app::shell
