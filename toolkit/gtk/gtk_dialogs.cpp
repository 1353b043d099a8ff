// Message and save dialogs (shown on the UI thread, answered to the waiting background task),
// opening a URL and revealing a folder in the file manager.
#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "core/base/log.h"
#include "toolkit/gtk/gtk_host.h"

namespace qs::ui {

namespace {

GtkMessageType messageType(MessageKind k) {
  switch (k) {
    case MessageKind::Warning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::Error:
      return GTK_MESSAGE_ERROR;
    case MessageKind::Question:
      return GTK_MESSAGE_QUESTION;
    default:
      return GTK_MESSAGE_INFO;
  }
}

// Opens a URI with whatever the desktop opens it with; the error text when nothing can.
std::string launchDefault(const std::string& uri) {
  GError* err = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) return {};
  std::string msg = err ? err->message : "";
  if (err) g_error_free(err);
  return msg;
}

// Asks the desktop's file manager on the session bus to show one URI without waiting for it,
// so that a file manager that hangs cannot freeze the windows; when none answers, `fallback`
// runs on the UI thread. False when there is no session bus (nothing was sent).
bool callFileManager(const char* method, const std::string& uri, std::function<void()> fallback) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  const gchar* uris[] = {uri.c_str(), nullptr};
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      method, g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
      +[](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::function<void()>> fallback(static_cast<std::function<void()>*>(data));
        GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
        if (r)
          g_variant_unref(r);
        else if (*fallback)
          (*fallback)();
      },
      new std::function<void()>(std::move(fallback)));
  g_object_unref(bus);
  return true;
}

}  // namespace

namespace {

// The owner's window while it is still shown: a dialog stays above it.
GtkWindow* ownerWindow(const DialogOwner& owner) {
  auto* w = static_cast<GtkWidget*>(const_cast<void*>(owner.get()));
  return w && GTK_IS_WINDOW(w) && gtk_widget_get_visible(w) ? GTK_WINDOW(w) : nullptr;
}

}  // namespace

DialogOwner GtkHost::dialogOwner(Window& w) {
  GtkWidget* widget = NativeWidget(w);
  if (!widget) return {};
  g_object_ref(widget);
  // The last reference may be dropped on a background task: let it go on the UI thread.
  return std::shared_ptr<const void>(widget, [](const void* p) {
    g_idle_add(
        +[](gpointer data) -> gboolean {
          g_object_unref(data);
          return G_SOURCE_REMOVE;
        },
        const_cast<void*>(p));
  });
}

core::Result<int> GtkHost::message(const MessageDialog& d) {
  if (onUiThread()) return core::Fail("对话框不能在界面线程上等待");
  return ask<int>([d](std::function<void(int)> answer) {
    GtkWindow* owner = ownerWindow(d.owner);
    GtkWidget* dlg =
        gtk_message_dialog_new(owner, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                               messageType(d.kind), GTK_BUTTONS_NONE, "%s", d.title.c_str());
    if (!d.text.empty())
      gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dlg), "%s", d.text.c_str());
    gtk_window_set_title(GTK_WINDOW(dlg), d.title.c_str());
    for (size_t i = 0; i < d.buttons.size(); ++i)
      gtk_dialog_add_button(GTK_DIALOG(dlg), d.buttons[i].c_str(), int(i));
    if (d.defaultButton >= 0 && d.defaultButton < int(d.buttons.size()))
      gtk_dialog_set_default_response(GTK_DIALOG(dlg), d.defaultButton);
    const int dismissed = d.cancelButton;
    auto* cb = new std::function<void(int)>(
        [answer = std::move(answer), dismissed](int r) { answer(r >= 0 ? r : dismissed); });
    g_signal_connect_data(
        dlg, "response", Callback(+[](GtkDialog* dlg, gint r, gpointer data) {
          auto* cb = static_cast<std::function<void(int)>*>(data);
          if (*cb) (*cb)(r);
          *cb = nullptr;
          gtk_widget_destroy(GTK_WIDGET(dlg));
        }),
        cb,
        +[](gpointer data, GClosure*) {
          auto* cb = static_cast<std::function<void(int)>*>(data);
          if (*cb) (*cb)(-1);
          delete cb;
        },
        GConnectFlags(0));
    gtk_window_present(GTK_WINDOW(dlg));
  });
}

core::Result<std::optional<std::string>> GtkHost::saveFile(const SaveDialog& d) {
  if (onUiThread()) return core::Fail("对话框不能在界面线程上等待");
  using Answer = std::optional<std::string>;
  return ask<Answer>([d](std::function<void(Answer)> answer) {
    GtkWidget* dlg = gtk_file_chooser_dialog_new(d.title.c_str(), ownerWindow(d.owner),
                                                 GTK_FILE_CHOOSER_ACTION_SAVE, "取消", GTK_RESPONSE_CANCEL,
                                                 d.accept.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(dlg), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dlg), TRUE);
    GtkFileChooser* fc = GTK_FILE_CHOOSER(dlg);
    gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    if (!d.folder.empty()) gtk_file_chooser_set_current_folder(fc, d.folder.c_str());
    if (!d.suggestedName.empty()) gtk_file_chooser_set_current_name(fc, d.suggestedName.c_str());
    for (const auto& [label, pattern] : d.filters) {
      GtkFileFilter* f = gtk_file_filter_new();
      gtk_file_filter_set_name(f, label.c_str());
      gtk_file_filter_add_pattern(f, pattern.c_str());
      gtk_file_chooser_add_filter(fc, f);
    }
    auto* cb = new std::function<void(Answer)>(std::move(answer));
    g_signal_connect_data(
        dlg, "response", Callback(+[](GtkDialog* dlg, gint r, gpointer data) {
          auto* cb = static_cast<std::function<void(Answer)>*>(data);
          Answer a;
          if (r == GTK_RESPONSE_ACCEPT) {
            gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dlg));
            if (path) a = std::string(path);
            g_free(path);
          }
          if (*cb) (*cb)(std::move(a));
          *cb = nullptr;
          gtk_widget_destroy(GTK_WIDGET(dlg));
        }),
        cb,
        +[](gpointer data, GClosure*) {
          auto* cb = static_cast<std::function<void(Answer)>*>(data);
          if (*cb) (*cb)(std::nullopt);
          delete cb;
        },
        GConnectFlags(0));
    gtk_window_present(GTK_WINDOW(dlg));
  });
}

core::Status GtkHost::openURL(std::string_view url) {
  if (std::string msg = launchDefault(std::string(url)); !msg.empty())
    return core::Fail("无法打开链接：" + msg);
  return {};
}

core::Status GtkHost::revealFile(std::string_view path) {
  std::string p(path);
  gchar* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr);
  if (!uri) return core::Fail("无法打开文件夹：" + p);
  std::string u = uri;
  g_free(uri);
  gchar* dir = g_path_get_dirname(p.c_str());
  std::string folder = dir;
  g_free(dir);
  // The file manager selects the file in its folder; without one the folder opens alone.
  if (callFileManager("ShowItems", u, [this, folder] {
        if (auto st = revealFolder(folder); !st) core::Warn("{}", st.error().Message());
      }))
    return {};
  return revealFolder(folder);
}

core::Status GtkHost::revealFolder(std::string_view path) {
  std::string p(path);
  GError* err = nullptr;
  gchar* uri = g_filename_to_uri(p.c_str(), nullptr, &err);
  if (!uri) {
    std::string msg = err ? err->message : "";
    if (err) g_error_free(err);
    return core::Fail("无法打开文件夹：" + msg);
  }
  std::string u = uri;
  g_free(uri);
  // The file manager's own interface first (it opens the folder itself); else whatever opens
  // folders.
  if (callFileManager("ShowFolders", u, [u] {
        if (std::string msg = launchDefault(u); !msg.empty()) core::Warn("无法打开文件夹：{}", msg);
      }))
    return {};
  if (std::string msg = launchDefault(u); !msg.empty()) return core::Fail("无法打开文件夹：" + msg);
  return {};
}

}  // namespace qs::ui
