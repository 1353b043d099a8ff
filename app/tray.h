// The tray item and its menu: how the user reaches everything no hotkey starts, pauses
// lookups and quits. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/shell/quillsnap.h"
#include "toolkit/host/tray.h"

namespace qs::app {

// What the menu last showed; a refresh changes the menu only when this differs.
struct TrayState {
  std::string status;
  bool needsPermission = false;
  std::string region;  // the region item's accelerator text
  std::string vocab;
  bool operator==(const TrayState&) const = default;
};

class Tray {
 public:
  ~Tray();
  std::unique_ptr<ui::TrayIcon> icon;
  bool shown = true;  // false: no icon could be made, the menu is kept unseen
  TrayState state;
  bool haveState = false;
  std::string iconDir;         // where the icon files are written; empty: none can be
  bool removeIconDir = false;  // iconDir was made for this run alone
  int iconSerial = 0;
  std::string iconPath;  // the icon file shown now; the one before it is removed
  // Whether the keyboard hook is installed; tests replace it.
  std::function<bool()> inputActive;
  // A tray host shows the icon: only then does the menu follow the state on a timer.
  bool hosted = false;
  ui::TimerId refreshTimer = 0;
};

// How often the menu follows what no event reports (the keyboard hook, words falling due)
// while a tray host shows it.
inline constexpr double kTrayRefreshMs = 2000;

inline constexpr const char* kTrayWebsite = "https://quillsnap.app/";

// The icon as PNG: the mask's alpha in blue, or grey when paused. A mask that does not
// decode is returned unchanged.
std::string trayIcon(bool paused);

// Builds the menu on `icon` (nullptr: none could be made) and refreshes it; the icon files
// go into iconDir.
void setupTray(Quillsnap& app, std::unique_ptr<ui::TrayIcon> icon, std::string iconDir);
// The same on the desktop's tray.
void setupDesktopTray(Quillsnap& app);
void refreshTray(Quillsnap& app);
// A tray host started or stopped showing the icon: refreshes at once and keeps following the
// state while shown; with no host no timer runs.
void trayHostShows(Quillsnap& app, bool shown);

// The folder for the icon files: $XDG_RUNTIME_DIR/quillsnap (0700), else the user's own
// "quillsnap-tray-<uid>" in the temporary folder (0700), used again by every run; only when
// someone else holds that name, a folder made for this run (`perRun` set). Empty when none
// can be made.
std::string trayIconDir(const std::string& runtimeDir, bool* perRun = nullptr);

}  // namespace qs::app
