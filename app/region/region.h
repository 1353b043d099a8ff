// Region translation: the full-display selector over a frozen screenshot, the overlay that
// paints the translation of the recognised paragraphs over the source (or copies the text),
// and the live window that keeps one region translated while its text changes. The windows
// are made hidden at start-up and kept; their state is touched on the UI thread only, and
// results of background work carry a generation that drops them once stale.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/requests.h"
#include "core/base/context.h"
#include "core/base/rect.h"
#include "platform/screen/shot.h"
#include "toolkit/host/host.h"
#include "toolkit/paint/bitmap.h"

namespace qs::app {

using platform::Block;
using platform::Shot;

enum RegionMode : int { regionTranslate = 0, regionCopyText = 1, regionLive = 2 };
enum InlinePhase : int { phaseRecognizing = 0, phaseTranslating = 1, phaseDone = 2, phaseFailed = 3 };

// "translate", "copy" or "live" (the tray's names); anything else translates.
RegionMode regionModeNamed(std::string_view name);
// The selector's hint line for a mode.
std::string_view regionHint(RegionMode mode);

// --- geometry and covers (pure)

inline constexpr double kBarW = 350, kBarH = 32;

struct InlineGeometry {
  core::Rect bar, frame;
};
// The toolbar beside the selection kept inside the display, and the window holding both.
InlineGeometry inlineLayout(const core::Rect& sel, const core::Rect& screen);
// The live window centred under (else above, else at the bottom of) the region.
core::Rect liveLayout(const core::Rect& sel, const core::Rect& display);
// The translation's paragraphs: pieces between blank lines, trimmed, empty ones dropped.
std::vector<std::string> paragraphs(std::string_view text);
// What to paint over the source: one cover per block while the paragraphs match the blocks,
// else one cover over all of them.
std::vector<Block> coversFor(const std::vector<Block>& blocks, std::string_view trText, InlinePhase phase);
// The font size of a cover's text: the largest candidate from the block's line height down
// whose wrapped text fits the padded box. UI thread (Pango).
float coverFontSize(std::string_view text, float w, float h, float lineH);
// Paints one cover at (x, y, w, h) in window coordinates, grown downward to hold its text but
// never past the bottom of `area`.
void paintCover(cairo_t* cr, float x, float y, float w, float h, const ui::Rect& area, const Block& b);

// A hidden frameless window of the three: a close request is refused, running onClose
// instead, unless the program quits.
std::unique_ptr<ui::Window> regionWindow(ui::Host& host, const ui::WindowSpec& spec, ui::ViewFn view,
                                         std::function<bool()> quitting, std::function<void()> onClose);

// --- the selector

class RegionSelector {
 public:
  struct Deps {
    ui::Host* host = nullptr;
    // The hooks' region-selecting flag (Escape then dismisses).
    std::function<void(bool)> setSelecting{};
    std::function<bool()> quitting{};
    // The drag ended on a large enough rectangle (screen DIP).
    std::function<void(const Shot&, const core::Rect&, RegionMode)> onDone{};
  };
  explicit RegionSelector(Deps d);
  RegionSelector(const RegionSelector&) = delete;
  RegionSelector& operator=(const RegionSelector&) = delete;

  void show(const Shot& shot, RegionMode mode);
  void cancel();
  bool visible() const { return visible_; }
  RegionMode mode() const { return mode_; }
  // The dragged rectangle, window-local DIP.
  ui::Rect selection() const;
  ui::Window& window() { return *win_; }

  // The window's view function.
  void view(ui::Frame& f);

 private:
  void later(std::function<void()> fn);

  Deps d_;
  std::unique_ptr<ui::Window> win_;
  Shot shot_;
  ui::Bitmap bitmap_;
  core::Rect frame_;
  bool visible_ = false;
  RegionMode mode_ = regionTranslate;
  bool dragging_ = false;
  bool fresh_ = false;  // shown, and no frame drawn since
  float x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// --- the overlay

class InlineView {
 public:
  struct Deps {
    ui::Host* host = nullptr;
    // Told after every open and close (the hooks then report presses and Escape).
    std::function<void()> visibilityChanged{};
    std::function<bool()> quitting{};
    // "持续翻译": the live window on the selection.
    std::function<void(const core::Rect&)> onLive{};
  };
  explicit InlineView(Deps d);
  InlineView(const InlineView&) = delete;
  InlineView& operator=(const InlineView&) = delete;

  uint64_t open(const Shot& shot, bool ocrOnly, const core::Rect& sel);
  void close();
  // Copy mode: the recognised text, put on the clipboard.
  void showText(uint64_t gen, std::vector<Block> blocks, std::string text);
  void fail(uint64_t gen, std::string text);
  void changed();
  // Inside the window, edges included.
  bool contains(double x, double y) const;
  ui::Rect local(const core::Rect& r) const;
  std::vector<Block> covers() const { return coversFor(blocks, trText, phase); }
  // Posts fn to the UI thread, then redraws; dropped once the view is gone.
  void later(std::function<void(InlineView&)> fn);
  ui::Window& window() { return *win_; }

  // State, UI thread.
  bool visible = false;
  uint64_t gen = 0;
  core::Rect frame, sel, bar;
  ui::Bitmap bg;
  std::vector<Block> blocks;
  std::string source;
  bool ocrOnly = false;
  InlinePhase phase = phaseRecognizing;
  std::string errText, trText, provider;
  bool original = false, copied = false;

  void view(ui::Frame& f);

 private:
  void toolbar(ui::Frame& f);

  Deps d_;
  std::unique_ptr<ui::Window> win_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// --- the live window

// One run's watch: every period a screenshot of the region with the program's own windows
// blanked out, skipped when the pixels did not change; recognised, and handed on when the
// text changed enough. Runs on its own background task.
class LiveWatch {
 public:
  struct Deps {
    std::function<core::Result<Shot>(const core::Rect&)> grab{};
    // The program's windows shown over the screen now (blanked before anything else); nothing
    // when the program is quitting.
    std::function<std::optional<std::vector<core::Rect>>()> ownWindows{};
    std::function<core::Result<std::vector<Block>>(const Shot&, const core::Rect&)> recognize{};
    // Hands a changed text on; false when the run has ended.
    std::function<bool(const std::string&)> handOn{};
    const std::atomic<bool>* paused = nullptr;
  };
  LiveWatch(Deps d, core::Rect region) : d_(std::move(d)), region_(region) {}

  // One pass; false when the run is over.
  bool pass();
  // Passes every period until quit is done; a pass that overruns gets one tick at once, the
  // other missed ticks are dropped.
  void run(const core::ContextPtr& quit, std::chrono::milliseconds period);

  // The screenshot with the rectangles painted over (DIP, clipped to the shot).
  static Shot blanked(const Shot& shot, const std::vector<core::Rect>& rects);

 private:
  Deps d_;
  core::Rect region_;
  std::optional<Shot> prev_;
  std::string last_;
};

class LiveView {
 public:
  struct Deps {
    ui::Host* host = nullptr;
    std::function<bool()> quitting{};
    // The display bounds nearest a point (DIP).
    std::function<core::Rect(double, double)> displayAt{};
    // Starts a named background task.
    std::function<void(std::string, std::function<void(const core::ContextPtr&)>)> start{};
    std::function<core::ContextPtr()> parent{};
    // The watch of one run (its handOn posts to translate).
    std::function<LiveWatch::Deps()> watchDeps{};
    std::function<Translator()> translator{};
    std::function<std::string()> targetLang{};
    std::function<void()> refreshTray{};
    std::chrono::milliseconds period{700};
    std::chrono::milliseconds deadline{30000};
  };
  explicit LiveView(Deps d);
  LiveView(const LiveView&) = delete;
  LiveView& operator=(const LiveView&) = delete;

  void start(const core::Rect& rect);
  void stop();
  void translate(const std::string& text);
  ui::Window& window() { return *win_; }
  // Whether the run of this quit token is still the window's current one.
  bool current(const core::ContextPtr& quit) const { return visible && quit == quit_; }

  // State, UI thread (paused is read by the watch).
  bool visible = false;
  std::atomic<bool> paused{false};
  core::Rect sel, frame;
  std::string source;
  AIState state = aiIdle;
  std::string trText, provider;
  uint64_t gen = 0;

  void view(ui::Frame& f);

 private:
  bool liveButton(ui::Frame& f, std::string_view key, std::string_view label);

  Deps d_;
  std::unique_ptr<ui::Window> win_;
  core::ContextPtr quit_;
  core::CancelFunc endRun_;
  core::CancelFunc cancel_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// --- the application's side (region_start.cpp)

class Quillsnap;
// Start-up: the selector, the inline overlay and the live window (hidden).
void makeRegionWindows(Quillsnap& app);
// Off the UI thread: hides what is shown, grabs the display under the point and shows the
// selector on it.
void startRegion(Quillsnap& app, RegionMode mode, double x, double y);
// A background task: recognises the selection into the overlay, then copies or translates.
void translateRegion(Quillsnap& app, const Shot& shot, const core::Rect& sel, bool ocrOnly);
// UI thread.
void startInlineTranslation(Quillsnap& app, uint64_t gen, std::vector<Block> blocks, std::string text);
// The hooks' popup-visible flag from the popup and the overlay together. UI thread.
void syncPopupVisible(Quillsnap& app);
// For the event loop: the overlay shown, closing it, a point in it, cancelling the selector.
bool inlineShown(Quillsnap& app);
void closeInline(Quillsnap& app);
bool inlineHolds(Quillsnap& app, double x, double y);
void cancelRegion(Quillsnap& app);
// The tray's entries: a selection in the named mode once the menu has closed (a task of its
// own waits for that), the live window shown, stopping it.
void startTrayRegion(Quillsnap& app, std::string_view mode, double x, double y);
bool liveShown(Quillsnap& app);
void stopLive(Quillsnap& app);

}  // namespace qs::app
