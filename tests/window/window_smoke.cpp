// The desktop window for real, on a virtual display: it opens, the page comes
// from the embedded table, a call from the page reaches the command layer and
// its answer is shown, shell operations are decided by the permission table,
// events reach the page's listeners, the page cannot leave the program's
// origin nor load remote content, the file dialogs answer, and the page can
// close its own window. A picture of the window is kept in
// $KR_ARTIFACT_DIR (or the working folder).
//
// Exits 77 when there is no display, which the test runner counts as skipped.
#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "app/shell/desktop.h"

namespace {

using namespace kr::app;

std::vector<std::string> g_failures;
void fail(const std::string& what) {
  std::cerr << "[window-smoke] FAILED: " << what << std::endl;
  g_failures.push_back(what);
}

// Stands in for the dispatcher: answers app_get_info like the real command,
// everything else like an unknown command, and answers from another thread
// as an asynchronous command would.
class TestInvoker : public Invoker {
 public:
  void invoke(InvokeRequest request, InvokeDone done) override {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(request);
    }
    std::thread([request = std::move(request), done = std::move(done)] {
      if (request.name == "app_get_info") {
        done({true, R"({"is_packaged":true,"lan_address":"http://127.0.0.1:8080","name":"Kavrelo","phone":false,"platform":"linux","version":"0.1.18"})"});
      } else {
        done({false, "Command " + request.name + " not found"});
      }
    }).detach();
  }
  std::vector<InvokeRequest> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::vector<InvokeRequest> calls_;
};

class TestEvents : public shell::EventHub {
 public:
  Id subscribe(Callback cb) override {
    std::lock_guard lock(mutex_);
    callback_ = std::move(cb);
    return 7;
  }
  void unsubscribe(Id) override {
    std::lock_guard lock(mutex_);
    callback_ = nullptr;
  }
  void emit_from_another_thread(std::string event, std::string payload) {
    std::thread([this, event, payload] {
      std::lock_guard lock(mutex_);
      if (callback_) callback_(event, payload);
    }).join();
  }

 private:
  std::mutex mutex_;
  Callback callback_;
};

TestInvoker g_invoker;
TestEvents g_events;

// Answers the file dialog on screen as a user would, once it shows.
void answer_file_dialog(gint response, int tries = 1200) {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* dialog = nullptr;
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) dialog = GTK_WIDGET(w->data);
  }
  g_list_free(windows);
  if (dialog != nullptr) {
    // As a user would: a moment after it shows, once it has read its folder.
    struct Answer {
      GtkWidget* dialog;
      gint response;
    };
    g_timeout_add(
        500,
        [](gpointer data) -> gboolean {
          std::unique_ptr<Answer> a(static_cast<Answer*>(data));
          gtk_dialog_response(GTK_DIALOG(a->dialog), a->response);
          return G_SOURCE_REMOVE;
        },
        new Answer{dialog, response});
    return;
  }
  if (tries <= 1) {
    fail("no file dialog showed");
    return;
  }
  auto* again = new std::function<void()>([=] { answer_file_dialog(response, tries - 1); });
  g_timeout_add(
      100,
      [](gpointer data) -> gboolean {
        std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
        (*fn)();
        return G_SOURCE_REMOVE;
      },
      again);
}

// Evaluates `script` in the page every 100 ms until its JSON value equals
// `expected`, then runs `next`; gives up after `tries`, a bound that only
// catches a page that hangs: on a loaded machine a file dialog took over
// the fifteen seconds this once allowed.
void wait_for(const std::string& what, const std::string& script, const std::string& expected,
              std::function<void()> next, int tries = 1200) {
  shell::evaluate_in_main_window(script, [=](std::optional<std::string> value) {
    if (value && *value == expected) {
      next();
      return;
    }
    if (tries <= 1) {
      fail(what + ": expected " + expected + ", last value " + value.value_or("<none>"));
      shell::quit_desktop();
      return;
    }
    auto* again = new std::function<void()>([=] { wait_for(what, script, expected, next, tries - 1); });
    g_timeout_add(
        100,
        [](gpointer data) -> gboolean {
          std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
          (*fn)();
          return G_SOURCE_REMOVE;
        },
        again);
  });
}

void run_steps() {
  // 1. The page loaded from the embedded table and its app_get_info call came back.
  wait_for("version shown", "document.getElementById('kr-version')?.textContent ?? null", "\"0.1.18\"", [] {
    wait_for("page origin", "location.origin + location.pathname", "\"kr://app/\"", [] {
     wait_for("window label", "window.__KR_IPC__.windowLabel ?? null", "\"main\"", [] {
      // 2. A shell operation outside the grant is refused with its full name; a granted one answers.
      shell::evaluate_in_main_window(
          "window.__t = {};"
          "window.__KR_IPC__.invoke('plugin:dialog|message', {message: 'x'}).catch(e => window.__t.refused = e);"
          "window.__KR_IPC__.invoke('plugin:window|title').then(v => window.__t.title = v);"
          "window.__KR_IPC__.invoke('db_stat').catch(e => window.__t.unknown = e);"
          "window.__t.events = []; window.__KR_IPC__.listen('kr-live', p => window.__t.events.push(p));"
          "true",
          [](auto) {});
      wait_for("shell refusal", "window.__t.refused ?? null", "\"Command plugin:dialog|message not allowed by ACL\"", [] {
        wait_for("shell answer", "window.__t.title ?? null", "\"Kavrelo\"", [] {
          wait_for("command refusal", "window.__t.unknown ?? null", "\"Command db_stat not found\"", [] {
            // 3. An event emitted on another thread reaches the page's listener.
            g_events.emit_from_another_thread("kr-live", R"({"domains":["sales"]})");
            wait_for("event delivered", "JSON.stringify(window.__t.events)", "\"[{\\\"domains\\\":[\\\"sales\\\"]}]\"", [] {
              // 4. Remote content is refused by the content security policy.
              shell::evaluate_in_main_window(
                  "document.addEventListener('securitypolicyviolation', e => window.__t.csp = e.effectiveDirective);"
                  "const img = new Image(); img.src = 'http://127.0.0.1:9/x.png'; document.body.appendChild(img); true",
                  [](auto) {});
              wait_for("remote image refused", "window.__t.csp ?? null", "\"img-src\"", [] {
               // 4b. The hidden frame that printing uses shows its document.
               shell::evaluate_in_main_window(
                   "const f = document.createElement('iframe');"
                   "f.onload = () => { window.__t.frame = f.contentDocument?.getElementById('p')?.textContent ?? 'empty'; };"
                   "f.srcdoc = '<p id=\"p\">ticket</p>'; document.body.appendChild(f); true",
                   [](auto) {});
               wait_for("print frame shown", "window.__t.frame ?? null", "\"ticket\"", [] {
               // 4c. The file dialogs answer what the user chose, or null when cancelled.
               shell::evaluate_in_main_window(
                   "window.__KR_IPC__.invoke('plugin:dialog|open', {options: {filters: [{name: 'KR', extensions: ['krbk']}]}})"
                   ".then(v => window.__t.opened = String(v));"
                   "true",
                   [](auto) { answer_file_dialog(GTK_RESPONSE_CANCEL); });
               wait_for("open dialog cancelled", "window.__t.opened ?? null", "\"null\"", [] {
               shell::evaluate_in_main_window(
                   "window.__KR_IPC__.invoke('plugin:dialog|save', {options: {defaultPath: '/tmp/KR-smoke-test.sqlite'}})"
                   ".then(v => window.__t.saved = v);"
                   "true",
                   [](auto) { answer_file_dialog(GTK_RESPONSE_ACCEPT); });
               wait_for("save dialog answered", "window.__t.saved ?? null", "\"/tmp/KR-smoke-test.sqlite\"", [] {
                // 5. The page cannot navigate away from the program's origin.
                shell::evaluate_in_main_window("location.href = 'https://example.invalid/'; true", [](auto) {});
                g_timeout_add(
                    500,
                    [](gpointer) -> gboolean {
                      wait_for("navigation refused", "location.origin", "\"kr://app\"", [] {
                        // 6. A picture of the window for the record.
                        const char* dir = std::getenv("KR_ARTIFACT_DIR");
                        const std::string path =
                            (std::filesystem::path(dir != nullptr ? dir : ".") / "window-smoke.png").string();
                        shell::snapshot_main_window(path, [path](bool ok) {
                          if (!ok) fail("snapshot to " + path);
                          std::cout << "[window-smoke] picture: " << path << std::endl;
                          // 7. The page may close its own window, which ends the application.
                          shell::evaluate_in_main_window("window.close(); true", [](auto) {});
                        });
                      }, 5);
                      return G_SOURCE_REMOVE;
                    },
                    nullptr);
               });
               });
               });
              });
            });
          });
        });
      });
     });
    });
  });
}

}  // namespace

int main() {
  if (!shell::display_available()) {
    std::cerr << "[window-smoke] no display; skipped" << std::endl;
    return 77;
  }
  // A hard stop, should the page never answer.
  g_timeout_add_seconds(
      600,
      [](gpointer) -> gboolean {
        fail("timed out");
        shell::quit_desktop();
        return G_SOURCE_REMOVE;
      },
      nullptr);

  shell::DesktopOptions options;
  options.on_started = run_steps;
  const int code = shell::run_desktop(g_invoker, g_events, options);
  if (code != 0) fail("run_desktop returned " + std::to_string(code));

  bool saw_call = false;
  for (const InvokeRequest& call : g_invoker.calls()) {
    if (call.name == "app_get_info") {
      saw_call = true;
      if (call.window != "main") fail("call labelled " + call.window);
      if (call.payload_json != "{}") fail("app_get_info payload " + call.payload_json);
    }
    if (call.name.starts_with("plugin:")) fail("a shell operation reached the command layer: " + call.name);
  }
  if (!saw_call) fail("app_get_info never reached the command layer");

  if (!g_failures.empty()) return 1;
  std::cout << "[window-smoke] passed" << std::endl;
  return 0;
}
