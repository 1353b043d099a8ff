// The program's run: its name, one instance per session (a second start hands over to the
// first, which brings its settings window forward), the quit path, and the loop.
#include <glib-unix.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <csignal>

#include "app/shell/paths.h"
#include "app/shell/quillsnap.h"
#include "app/ui/icons.h"
#include "core/base/log.h"
#include "platform/secrets/secret_store.h"
#include "toolkit/gtk/gtk_host.h"
#include "toolkit/text/fonts.h"

namespace qs::app {

int RunQuillsnap(int argc, char** argv, Hooks hooks) {
  g_set_prgname("quillsnap");
  g_set_application_name(std::string(kAppName).c_str());

  // Without a display GTK would only print its own English line and end the process.
  ui::UseProjectFonts();
  if (!ui::InitGtkWithoutGL()) {
    const std::string display = SystemEnv("DISPLAY");
    if (display.empty())
      core::Warn("没有图形显示（未设置 DISPLAY）：请在 X11 桌面会话里启动 Quillsnap");
    else
      core::Warn("无法连接图形显示 {}：请在 X11 桌面会话里启动 Quillsnap", display);
    return 1;
  }

  // Built-in data that does not parse stops the program here, before anything is shown.
  loadArt();
  auto host = std::make_unique<ui::GtkHost>(std::string(kAppID));
  ui::GtkHost* gtk = host.get();
  Quillsnap app(Parts{.host = std::move(host),
                      .secrets = platform::SystemSecretStore(),
                      .secretLimit = std::chrono::seconds(3),
                      .env = SystemEnv,
                      .hooks = std::move(hooks),
                      .system = nullptr});

  // A logout (SIGHUP), a kill (SIGTERM) or Ctrl+C quit the way the tray does.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        sig,
        +[](gpointer data) -> gboolean {
          static_cast<Quillsnap*>(data)->quit();
          return G_SOURCE_CONTINUE;
        },
        &app);
  }

  int rc = gtk->run(
      argc, argv, [&app] { app.ready(); },
      [&app, gtk](std::vector<std::string>) { app.presentSettings(gtk->handoverStartupId()); });
  // Whatever ended the loop, the book is written before anything goes away.
  app.beforeQuit();
  app.stopTasks();
  if (rc != 0) core::Log("程序运行失败：{}", rc);
  return rc != 0 ? rc : app.exitStatus;
}

}  // namespace qs::app
