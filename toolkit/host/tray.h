// The notification-area item: an icon file, a title and a menu. The desktop binding shows it
// through a StatusNotifierItem; the recorder keeps what was set, for tests. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qs::ui {

enum class TrayKind { Normal, Check, Separator, Submenu };

struct TrayEntry {
  std::string id{};  // finds the entry again for updates; may be empty
  std::string label{};
  TrayKind kind = TrayKind::Normal;
  std::string accel{};  // shown beside the label only; registers no key
  bool enabled = true;
  bool checked = false;
  std::vector<TrayEntry> children{};  // a submenu's entries
  // A check entry has its new state already when this runs.
  std::function<void()> onClick{};
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // Builds the menu once; later changes go through the id setters.
  virtual void setMenu(std::vector<TrayEntry> entries) = 0;
  virtual void setIconFile(const std::string& path) = 0;
  virtual void setTitle(const std::string& title) = 0;
  virtual void setLabel(const std::string& id, const std::string& label) = 0;
  virtual void setEnabled(const std::string& id, bool enabled) = 0;
  virtual void setChecked(const std::string& id, bool checked) = 0;
  virtual void setAccel(const std::string& id, const std::string& accel) = 0;
};

// Finds the entry with this id in entries and their submenus; nullptr when none has it.
TrayEntry* findTrayEntry(std::vector<TrayEntry>& entries, const std::string& id);

// Keeps the menu, icon file and title as set; click runs an entry as a menu click would.
class TrayRecorder : public TrayIcon {
 public:
  void setMenu(std::vector<TrayEntry> entries) override { menu = std::move(entries); }
  void setIconFile(const std::string& path) override { iconFile = path; }
  void setTitle(const std::string& t) override { title = t; }
  void setLabel(const std::string& id, const std::string& label) override;
  void setEnabled(const std::string& id, bool enabled) override;
  void setChecked(const std::string& id, bool checked) override;
  void setAccel(const std::string& id, const std::string& accel) override;
  // Finds the entry by id, else by label; false when there is none or it is disabled.
  bool click(const std::string& idOrLabel);

  std::vector<TrayEntry> menu;
  std::string iconFile;
  std::string title;
};

// The desktop's item (libayatana-appindicator3), or nullptr when it cannot be made.
// `shown` reports later whether a tray host shows it.
std::unique_ptr<TrayIcon> MakeDesktopTray(const std::string& id, std::function<void(bool shown)> shown);

}  // namespace qs::ui
