/*
 * Builds the tray menu and icon and keeps them in step with the settings, the keyboard hook and
 * the vocabulary. setupTray stores a Tray on the app, installs the menu from buildMenu and writes
 * the first icon through setIcon. setIcon recolours the embedded PNG mask with cairo and writes it
 * under a fresh name in the folder that trayIconDir chose. refreshTray rebuilds a TrayState and
 * tooltip, changes menu labels only when that state differs, and writes a new icon file only when
 * the paused flag flips. trayHostShows starts or stops a timer chain that reruns refreshTray while
 * a host shows the icon.
 */
#include "app/tray.h"

#include <cairo.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/base/log.h"
#include "platform/input/key_names.h"
#include "platform/screen/screen.h"

// The PNG mask linked into the binary and its length in bytes; embeddedMask wraps both as a
// string_view without copying.
extern "C" const unsigned char qs_tray_mask[];
extern "C" const size_t qs_tray_mask_size;

namespace qs::app {
namespace {

// Region actions wait this long so that the menu has closed before the screen is read.

struct Reader {
  // The whole PNG; at is the offset of the next unread byte and never passes bytes.size().
  std::string_view bytes;
  size_t at = 0;
};

// cairo read callback: copies exactly length bytes from the reader's position and advances it.
// Because at never exceeds size, the subtraction cannot wrap, and a request running past the end
// fails the decode instead of reading beyond the buffer.
cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length) {
  auto* r = static_cast<Reader*>(closure);
  if (r->bytes.size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, r->bytes.data() + r->at, length);
  r->at += length;
  return CAIRO_STATUS_SUCCESS;
}

// cairo write callback: appends each encoded chunk to the std::string given as closure and never
// reports failure.
cairo_status_t writePng(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Decodes the mask, paints every pixel in one colour while keeping only the mask's alpha, and
// encodes the result back to PNG. A mask that fails to decode or a result that fails to encode
// returns the mask bytes unchanged.
std::string iconFrom(std::string_view mask, bool paused) {
  Reader r{mask};
  cairo_surface_t* src = cairo_image_surface_create_from_png_stream(readPng, &r);
  std::string out;
  if (cairo_surface_status(src) == CAIRO_STATUS_SUCCESS) {
    const int w = cairo_image_surface_get_width(src), h = cairo_image_surface_get_height(src);
    cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // The pixel memory of src is read directly, so pending drawing is flushed first; mark_dirty on
    // dst afterwards tells cairo its memory was written behind its back.
    cairo_surface_flush(src);
    const uint32_t cr = paused ? 140 : 59, cg = paused ? 140 : 130, cb = paused ? 140 : 246;
    // Any format other than ARGB32 has no alpha channel here, so every pixel counts as fully
    // opaque (alpha 255).
    const bool hasAlpha = cairo_image_surface_get_format(src) == CAIRO_FORMAT_ARGB32;
    for (int y = 0; y < h; y++) {
      // Rows are addressed through the stride, which can be wider than 4 × width, for both
      // surfaces separately.
      auto* s = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(src) +
                                                  y * cairo_image_surface_get_stride(src));
      auto* d = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(dst) +
                                            y * cairo_image_surface_get_stride(dst));
      for (int x = 0; x < w; x++) {
        // Worked number: the active blue channel 246 at alpha 128 gives (246·128 + 127) / 255 =
        // 31615 / 255 = 123 in integer division; the +127 rounds to nearest, and alpha 255 leaves
        // each channel at its full value.
        const uint32_t a = hasAlpha ? s[x] >> 24 : 255;
        // Cairo keeps premultiplied pixels; the file it writes is straight alpha again.
        d[x] = a << 24 | (cr * a + 127) / 255 << 16 | (cg * a + 127) / 255 << 8 | (cb * a + 127) / 255;
      }
    }
    cairo_surface_mark_dirty(dst);
    // A failed encode clears out, so the return below falls back to the mask.
    if (cairo_surface_write_to_png_stream(dst, writePng, &out) != CAIRO_STATUS_SUCCESS) out.clear();
    cairo_surface_destroy(dst);
  }
  // src is destroyed on both paths, including when its status was an error.
  cairo_surface_destroy(src);
  return out.empty() ? std::string(mask) : out;
}

std::string_view embeddedMask() {
  return {reinterpret_cast<const char*>(qs_tray_mask), qs_tray_mask_size};
}

// A test-supplied inputActive takes precedence; otherwise the hook counts as active only when a
// system exists and its input reports Active.
bool inputActive(Quillsnap& app, const Tray& t) {
  if (t.inputActive) return t.inputActive();
  return app.system && app.system->Input().Active();
}

// Reads the pointer now and hands the region start that point (it waits for the menu to
// close on a task of its own).
std::function<void()> regionAction(Quillsnap& app, std::string mode) {
  // app is captured by reference, so the closure must not outlive the Quillsnap. With no system or
  // screen, at keeps its default-initialized X and Y.
  return [&app, mode = std::move(mode)] {
    platform::MouseLocationResult at;
    if (app.system && app.system->Screen()) at = platform::MouseLocation(*app.system->Screen());
    // With no region hook installed, the click does nothing.
    if (const auto& r = app.hooks().region) r->startRegion(app, mode, at.X, at.Y);
  };
}

bool liveShown(Quillsnap& app) {
  const auto& r = app.hooks().region;
  return r && r->liveShown(app);
}

// A diagnostics entry of the help menu.
std::function<void()> diagnostics(Quillsnap& app, void (DiagnosticsEntries::*open)(Quillsnap&)) {
  // open is a pointer to a DiagnosticsEntries member, called on the hook object; with no
  // diagnostics hook the entry does nothing.
  return [&app, open] {
    if (const auto& d = app.hooks().diagnostics) (d.get()->*open)(app);
  };
}

// The ids (status, region, ocr, live, vocab, pause, update) are the handles refreshTray uses later
// to change labels, checks and accelerators; entries without an id never change. Every handler
// captures app by reference.
std::vector<ui::TrayEntry> buildMenu(Quillsnap& app) {
  using ui::TrayEntry;
  using ui::TrayKind;
  // One separator value, copied into each place it appears.
  const TrayEntry sep{.kind = TrayKind::Separator};
  std::vector<TrayEntry> help = {
      {.label = "使用引导", .onClick = [&app] { app.openOnboarding(); }},
      {.label = "访问官网",
       .onClick =
           [&app] {
             // A failure to open the site is only logged.
             if (auto st = app.host().openURL(kTrayWebsite); !st)
               core::Warn("打开官网失败：{}", st.error().Message());
           }},
      sep,
      {.label = "截图识别调试", .onClick = diagnostics(app, &DiagnosticsEntries::openOCRDebug)},
      {.label = "打开反馈材料文件夹", .onClick = diagnostics(app, &DiagnosticsEntries::openReports)},
      sep,
      {.label = "开源许可", .onClick = [&app] { app.openLicenses(); }},
  };
  // The status item starts disabled; refreshTray enables it only while the keyboard hook is
  // missing, so its click reaches the permissions tab only then.
  return {
      {.id = "status",
       .label = "Quillsnap",
       .enabled = false,
       .onClick = [&app] { app.openSettingsTab("权限"); }},
      sep,
      {.id = "region", .label = "框选翻译", .onClick = regionAction(app, "translate")},
      {.id = "ocr", .label = "框选复制文字", .onClick = regionAction(app, "copy")},
      {.id = "live",
       .label = "持续翻译区域",
       .kind = TrayKind::Check,
       .onClick =
           [&app, start = regionAction(app, "live")] {
             // The state is read before unchecking, because it decides between stopping and
             // starting.
             const bool shown = liveShown(app);
             // The click checked the item; only a shown live window sets it again.
             if (app.tray && app.tray->icon) app.tray->icon->setChecked("live", false);
             // A shown window is stopped and the item stays unchecked; the next refreshTray sets
             // the check from liveShown.
             if (shown) {
               app.hooks().region->stopLive(app);
               return;
             }
             start();
           }},
      sep,
      {.id = "vocab", .label = "生词本", .onClick = [&app] { app.openVocab(); }},
      sep,
      {.id = "pause",
       .label = "暂停取词",
       .kind = TrayKind::Check,
       .onClick =
           [&app] {
             // The new value negates the stored setting rather than reading the item's check mark,
             // so the two cannot drift apart.
             const bool paused = !app.snapshot().settings.Paused;
             app.updateSettings([paused](core::Settings& s) { s.Paused = paused; });
           }},
      {.label = "设置…", .accel = "Ctrl+,", .onClick = [&app] { app.openSettings(); }},
      {.label = "帮助", .kind = TrayKind::Submenu, .children = std::move(help)},
      {.id = "update",
       .label = "检查更新…",
       .onClick =
           [&app] {
             if (const auto& u = app.hooks().updates) u->checkNow(app);
           }},
      sep,
      {.label = "退出 Quillsnap",
       .accel = "Ctrl+Q",
       .onClick = [&app] { app.host().post([&app] { app.quit(); }); }},
  };
}

// Icon files of an earlier run (one that was killed leaves its last one behind).
void removeOldIcons(const std::string& dir) {
  // Errors go into ec and are ignored: an unreadable folder simply removes nothing.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    // Only regular files named tray-*.png are removed; other files in the folder stay.
    if (name.starts_with("tray-") && name.ends_with(".png") && e.is_regular_file(ec))
      std::filesystem::remove(e.path(), ec);
  }
}

// Writes the icon under a new name (a tray host may cache by file name) and removes the one
// it replaces, so that only the icon shown is left in the folder.
void setIcon(Tray& t, bool paused) {
  // With no folder, no icon file is ever set.
  if (t.iconDir.empty()) return;
  // iconSerial is 0 only before a new Tray's first icon, so leftovers are cleared once per setup.
  if (t.iconSerial == 0) removeOldIcons(t.iconDir);
  const std::string path =
      fmt::format("{}/tray-{}-{}.png", t.iconDir, paused ? "paused" : "active", ++t.iconSerial);
  const std::string png = trayIcon(paused);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(png.data(), static_cast<std::streamsize>(png.size()));
  f.close();
  // The stream is checked after close, so a failed open, write or flush all end up here; the
  // partial file is unlinked and the previous icon stays shown.
  if (!f) {
    core::Warn("写入托盘图标失败：{}", path);
    ::unlink(path.c_str());
    return;
  }
  // The host is pointed at the new file before the old one is unlinked, so the shown icon's file
  // always exists.
  t.icon->setIconFile(path);
  if (!t.iconPath.empty()) ::unlink(t.iconPath.c_str());
  t.iconPath = path;
}

}  // namespace

std::string trayIcon(bool paused) {
  return iconFrom(embeddedMask(), paused);
}

namespace {

// A folder of our own, closed to others: a link, someone else's folder or anything else at
// the name is not used.
bool privateFolder(const std::string& dir) {
  // EEXIST is accepted and the name is checked instead: lstat does not follow links, so a symlink
  // fails S_ISDIR, and a folder owned by another uid fails as well.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  // Example: mode 0755 & 077 = 055, which is nonzero, so the folder is changed to 0700; if that
  // chmod fails, the folder is rejected.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

}  // namespace

std::string trayIconDir(const std::string& runtimeDir, bool* perRun) {
  // perRun is reset first, so every return other than the mkdtemp one leaves it false.
  if (perRun) *perRun = false;
  if (!runtimeDir.empty()) {
    std::string dir = runtimeDir + "/quillsnap";
    if (privateFolder(dir)) return dir;
  }
  std::string tmp = "/tmp";
  // TMPDIR counts only when it is absolute; trailing slashes are trimmed, so "/var/tmp//" becomes
  // "/var/tmp" while "/" is kept.
  if (const char* t = std::getenv("TMPDIR"); t && *t == '/') tmp = t;
  while (tmp.size() > 1 && tmp.back() == '/') tmp.pop_back();
  // One folder per user, used again by every run, so that runs leave no folders behind.
  std::string dir = fmt::format("{}/quillsnap-tray-{}", tmp, ::geteuid());
  if (privateFolder(dir)) return dir;
  // Someone else holds that name: a folder for this run alone, removed with the tray.
  std::string tmpl = tmp + "/quillsnap-tray-XXXXXX";
  // mkdtemp fills in the X's in place and creates the folder with mode 0700; on failure the empty
  // result is logged by the caller together with errno.
  if (!::mkdtemp(tmpl.data())) return {};
  if (perRun) *perRun = true;
  return tmpl;
}

// Only a folder made for this run is removed, icons and all; the shared per-user folder is left in
// place.
Tray::~Tray() {
  if (removeIconDir && !iconDir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(iconDir, ec);
  }
}

void setupTray(Quillsnap& app, std::unique_ptr<ui::TrayIcon> icon, std::string iconDir) {
  auto t = std::make_shared<Tray>();
  t->iconDir = std::move(iconDir);
  // Without an icon, a TrayRecorder holds the menu so refreshTray still has a target, and shown =
  // false keeps icon files and title updates off.
  if (!icon) {
    core::Warn("创建托盘图标失败：{}", "没有托盘");
    t->shown = false;
    icon = std::make_unique<ui::TrayRecorder>();
  }
  t->icon = std::move(icon);
  // app.tray must be set before refreshTray, which returns early without it.
  app.tray = t;
  t->icon->setMenu(buildMenu(app));
  t->icon->setTitle("Quillsnap");
  // trayTip and trayPaused record what the title and icon show, so refreshTray changes them only
  // on a difference.
  app.trayTip = "Quillsnap";
  if (t->shown) {
    // Only a shown tray writes an icon; otherwise trayPaused is left unset here.
    setIcon(*t, false);
    app.trayPaused = false;
  }
  refreshTray(app);
}

void setupDesktopTray(Quillsnap& app) {
  // An unset XDG_RUNTIME_DIR becomes empty, which makes trayIconDir go straight to the temporary
  // folder.
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  bool perRun = false;
  std::string dir = trayIconDir(run ? run : "", &perRun);
  // errno is whatever the last failing call inside trayIconDir left.
  if (dir.empty()) core::Warn("创建托盘图标文件夹失败：{}", std::strerror(errno));
  // Called whenever a host starts or stops showing the icon; it captures app by reference.
  auto icon = ui::MakeDesktopTray("quillsnap", [&app](bool shown) {
    if (!shown) core::Warn("没有托盘程序显示 Quillsnap 的图标：再次启动 Quillsnap 可打开设置窗口");
    trayHostShows(app, shown);
  });
  setupTray(app, std::move(icon), std::move(dir));
  // removeIconDir can only be set after setupTray has created the Tray.
  if (app.tray) app.tray->removeIconDir = perRun;
}

void refreshTray(Quillsnap& app) {
  if (!app.tray) return;
  Tray& t = *app.tray;
  const core::Settings s = app.snapshot().settings;
  const bool active = inputActive(app, t);

  TrayState next;
  std::string tip;
  // Precedence: a missing hook wins over paused, and paused wins over the normal hotkey label.
  if (!active) {
    next.status = "⚠️ 全局快捷键不可用（需要 X11 会话），点这里查看…";
    tip = "Quillsnap：快捷键不可用";
  } else if (s.Paused) {
    next.status = "已暂停取词";
    tip = "Quillsnap（已暂停）";
  } else {
    next.status = platform::HotkeyLabel(s.Hotkey) + " 查词";
    tip = "Quillsnap";
  }
  const int due = app.vocab ? app.vocab->DueCount() : 0;
  // The due count joins the tooltip only while the hook is active, but the vocab label always
  // shows it; for example, 3 due while running gives the tooltip "Quillsnap · 3 个生词待复习".
  if (due > 0 && active) tip += fmt::format(" · {} 个生词待复习", due);
  next.vocab = due > 0 ? fmt::format("生词本（{} 个待复习）", due) : "生词本";
  next.needsPermission = !active;
  next.region = platform::HotkeyAccelerator(s.RegionHotkey);

  // haveState is false until the first refresh, which therefore writes all four items.
  if (!t.haveState || !(next == t.state)) {
    t.icon->setLabel("status", next.status);
    t.icon->setEnabled("status", next.needsPermission);
    t.icon->setAccel("region", next.region);
    t.icon->setLabel("vocab", next.vocab);
    t.state = next;
    t.haveState = true;
  }
  // Checks are set on every refresh because a click toggles an item's check by itself.
  t.icon->setChecked("live", liveShown(app));
  t.icon->setChecked("pause", s.Paused);

  // A new icon file is written only when the paused flag flips; a tooltip change alone updates
  // just the title.
  if (t.shown && (s.Paused != app.trayPaused || tip != app.trayTip)) {
    if (s.Paused != app.trayPaused) setIcon(t, s.Paused);
    t.icon->setTitle(tip);
    app.trayPaused = s.Paused;
    app.trayTip = tip;
  }
}

namespace {

// Each tick clears refreshTimer, refreshes, and schedules the next tick, so one timer at most is
// pending. The chain ends once the tray is gone, no host shows the icon, or the app is quitting.
void followTray(Quillsnap& app) {
  Tray& t = *app.tray;
  t.refreshTimer = app.host().after(kTrayRefreshMs, [&app] {
    if (!app.tray) return;
    app.tray->refreshTimer = 0;
    if (!app.tray->hosted || app.quitting) return;
    refreshTray(app);
    followTray(app);
  });
}

}  // namespace

void trayHostShows(Quillsnap& app, bool shown) {
  if (!app.tray) return;
  Tray& t = *app.tray;
  t.hosted = shown;
  if (!shown) {
    // Once hidden, the pending tick is cancelled and the id cleared, so a later show starts a
    // fresh chain.
    if (t.refreshTimer) app.host().cancelTimer(t.refreshTimer);
    t.refreshTimer = 0;
    return;
  }
  refreshTray(app);
  // A second show while following does not start a second chain.
  if (!t.refreshTimer) followTray(app);
}

}  // namespace qs::app
