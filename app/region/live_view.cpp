// The live window: a small dark caption beside a watched region, kept translated while the
// region's text changes. One watch task per run; its own request slot.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "app/region/region.h"
#include "app/ui/style.h"
#include "core/base/log.h"
#include "core/base/trim.h"
#include "core/base/utf8.h"
#include "core/text/languages.h"
#include "core/text/similarity.h"
#include "toolkit/text/fonts.h"
#include "toolkit/text/text_paint.h"

namespace qs::app {

namespace {

using Clock = std::chrono::steady_clock;

// One line of text: every run of spaces and breaks becomes one space. The text's layout keeps
// to its lines only within one paragraph, so the Unicode line and paragraph separators and NEL
// must go too, or each would start lines beyond the window's edges.
std::string collapsed(std::string_view s) {
  std::string out;
  bool space = false;
  for (char32_t c : core::ToRunes(core::TrimSpace(s))) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == 0x85 ||
        c == 0x2028 || c == 0x2029) {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    core::AppendUtf8(out, c);
  }
  return out;
}

// Runes are cut, not bytes, so a CJK character is never split: 100 runes with n = 80 give the
// first 80 plus "…".
std::string cutRunes(const std::string& s, size_t n) {
  std::u32string r = core::ToRunes(s);
  if (r.size() <= n) return s;
  return core::FromRunes(std::u32string_view(r).substr(0, n)) + "…";
}

// A cancelled context counts as cancelled. An error that is also a deadline does not, so a
// timed-out request falls through to the failed state.
bool cancelled(const core::ContextPtr& ctx, const core::Error& e) {
  auto why = ctx->Err();
  if (why && why->Kind() == core::ErrorKind::Canceled) return true;
  return e.Is(core::ErrorKind::Canceled) && !e.Is(core::ErrorKind::DeadlineExceeded);
}

}  // namespace

// Rectangles are clipped to the shot and empty ones dropped. With none left, the shot comes back
// unchanged. Otherwise the pixels are copied once and the boxes painted opaque black in the copy,
// so the caller's buffer is left as it was.
Shot LiveWatch::blanked(const Shot& shot, const std::vector<core::Rect>& rects) {
  std::vector<platform::PixelBox> boxes;
  for (const auto& r : rects) {
    platform::PixelBox b = platform::PixelsOf(shot, r);
    if (b.X1 > b.X0 && b.Y1 > b.Y0) boxes.push_back(b);
  }
  if (boxes.empty() || !shot.Pix) return shot;
  auto pix = std::make_shared<std::vector<uint8_t>>(*shot.Pix);
  for (const auto& b : boxes)
    for (int y = b.Y0; y < b.Y1; ++y) {
      uint8_t* row = pix->data() + size_t(y) * size_t(shot.Stride);
      for (int x = b.X0; x < b.X1; ++x) {
        uint8_t* px = row + size_t(x) * 4;
        px[0] = px[1] = px[2] = 0;
        px[3] = 255;
      }
    }
  Shot out = shot;
  out.Pix = std::move(pix);
  return out;
}

bool LiveWatch::pass() {
  // While paused, no screenshot is taken, but the run goes on.
  if (d_.paused && d_.paused->load()) return true;
  std::vector<core::Rect> own;
  if (d_.ownWindows) {
    auto w = d_.ownWindows();
    // No list of windows means the program is quitting, which ends the run.
    if (!w) return false;
    own = std::move(*w);
  }
  auto shot = d_.grab(region_);
  if (!shot) {
    core::Log("[持续翻译] 截屏失败：{}", shot.error().Message());
    // A failed grab is logged and the pass skipped; the run itself goes on.
    return true;
  }
  // The caption window (and the popup) never reach the comparison or the recognition.
  Shot s = blanked(*shot, own);
  // Unchanged pixels skip recognition. prev_ is updated before recognising, so a failed
  // recognition is not tried again until the pixels change.
  if (prev_ && platform::Same(*prev_, s)) return true;
  prev_ = s;
  auto blocks = d_.recognize(s, region_);
  if (!blocks) return true;
  std::string text(core::TrimSpace(platform::BlocksText(*blocks)));
  // last_ changes only when text is handed on, so slow drift is measured against the last text
  // sent. "forms." against "forms!" is similar enough to be skipped.
  if (text.empty() || text == last_ || core::Similarity(core::ToRunes(text), core::ToRunes(last_)) >= 0.85)
    return true;
  if (!d_.handOn(text)) return false;
  last_ = text;
  return true;
}

void LiveWatch::run(const core::ContextPtr& quit, std::chrono::milliseconds period) {
  auto next = Clock::now() + period;
  while (true) {
    auto wait = next - Clock::now();
    // WaitFor returns true once quit is done, which ends the run. A negative wait is clamped to
    // zero.
    if (quit->WaitFor(std::max(wait, Clock::duration::zero()))) return;
    if (!pass()) return;
    const auto now = Clock::now();
    // With a period of 700 and a pass running from 700 to 2300, next goes to 1400 and then 2100.
    // The tick at 1400 is dropped, and the one at 2100 runs at once.
    next += period;
    // One tick that fell due during the pass comes at once; the others are dropped.
    while (next + period <= now) next += period;
  }
}

LiveView::LiveView(Deps d) : d_(std::move(d)) {
  win_ = regionWindow(
      *d_.host,
      {.title = "Quillsnap 持续翻译",
       .w = 360,
       .h = 92,
       .titleBar = ui::TitleBar::Hidden,
       .centered = false,
       .panel = true},
      [this](ui::Frame& f) { view(f); }, d_.quitting, [this] { stop(); });
}

void LiveView::start(const core::Rect& rect) {
  // Stopping first ends any earlier run's watch, its request and its stale results before a new
  // run begins.
  stop();
  // The window is placed on the display nearest the region's centre.
  const core::Rect display = d_.displayAt(rect.X + rect.W / 2, rect.Y + rect.H / 2);
  sel = rect;
  frame = liveLayout(rect, display);
  source.clear();
  trText.clear();
  provider.clear();
  state = aiIdle;
  paused = false;
  win_->setFrame({float(std::trunc(frame.X)), float(std::trunc(frame.Y)), float(std::trunc(frame.W)),
                  float(std::trunc(frame.H))});
  win_->setOpacity(0.94f);
  win_->showInactive();
  visible = true;
  auto [quit, end] = core::Context::WithCancel(d_.parent ? d_.parent() : core::Context::Background());
  // quit_ names this run. current() compares against it, so an older watch's handOn returns false
  // and that watch ends.
  quit_ = quit;
  endRun_ = end;
  LiveWatch::Deps wd = d_.watchDeps();
  wd.paused = &paused;
  std::weak_ptr<bool> alive = alive_;
  // handOn blocks the watch thread until the UI thread has checked the run and started the
  // translation. Its result tells the watch whether to keep going.
  wd.handOn = [this, alive, quit = quit, host = d_.host](const std::string& text) {
    bool current = false;
    (void)host->runAndWait([&] {
      if (alive.expired() || !this->current(quit)) return;
      current = true;
      translate(text);
    });
    return current;
  };
  auto watch = std::make_shared<LiveWatch>(std::move(wd), rect);
  d_.start("持续翻译",
           [watch, quit = quit, period = d_.period](const core::ContextPtr&) { watch->run(quit, period); });
  if (d_.refreshTray) d_.refreshTray();
  core::Log("[持续翻译] 开始：{{X:{} Y:{} W:{} H:{}}}", rect.X, rect.Y, rect.W, rect.H);
}

void LiveView::stop() {
  if (!visible) return;
  visible = false;
  if (endRun_) endRun_();
  endRun_ = nullptr;
  if (cancel_) cancel_();
  cancel_ = nullptr;
  ++gen;
  win_->hide();
  if (d_.refreshTray) d_.refreshTray();
  // Closed, it holds none of the font pages its text touched.
  ui::ReleaseFontPages();
}

void LiveView::translate(const std::string& text) {
  // Bumping gen first drops fragments from the request this one replaces.
  ++gen;
  if (cancel_) cancel_();
  cancel_ = nullptr;
  const Translator t = d_.translator();
  const auto [from, to] = core::TranslateLangs(text, d_.targetLang());
  const core::TranslateRequest req{.Text = text, .Context = "", .SourceLang = from, .TargetLang = to};
  source = text;
  // A cache hit finishes at once, without a background task.
  if (auto hit = t.cached(req)) {
    state = aiDone;
    trText = hit->Text;
    provider = hit->Provider;
    win_->redraw();
    return;
  }
  // trText is not cleared here, so the previous translation stays shown until the first fragment
  // arrives.
  state = aiWaiting;
  auto [ctx, cancel] =
      core::Context::WithTimeout(d_.parent ? d_.parent() : core::Context::Background(), d_.deadline);
  cancel_ = cancel;
  win_->redraw();
  const uint64_t g = gen;
  std::weak_ptr<bool> alive = alive_;
  ui::Host* host = d_.host;
  // Every posted update is dropped once the view is gone or a newer request has bumped gen.
  auto post = [this, alive, host, g](std::function<void(LiveView&)> fn) {
    host->post([this, alive, g, fn = std::move(fn)] {
      if (alive.expired() || g != gen) return;
      fn(*this);
      win_->redraw();
    });
  };
  d_.start("持续翻译请求", [t, req, ctx = ctx, post](const core::ContextPtr&) {
    std::string sofar;
    auto res = t.run(
        ctx,
        [&](std::string_view frag) {
          sofar += frag;
          // Each post carries the whole text so far, so the window always shows the latest
          // accumulated text.
          post([text = sofar](LiveView& v) {
            v.state = aiStreaming;
            v.trText = text;
          });
        },
        req);
    // A cancelled request posts nothing. A real failure shows its message in the failed state.
    if (!res && cancelled(ctx, res.error())) return;
    post([res](LiveView& v) {
      if (!res) {
        v.state = aiFailed;
        v.trText = res.error().Message();
        return;
      }
      v.state = aiDone;
      v.trText = res->Text;
      v.provider = res->Provider;
    });
  });
}

// Returns whether the button was clicked in this frame.
bool LiveView::liveButton(ui::Frame& f, std::string_view key, std::string_view label) {
  f.key(key);
  ui::Ref b = f.button({.padX = 9, .h = 22, .items = ui::Align::Center, .radius = 5}, [&] {
    f.text(label, {.size = 11.5f, .color = ui::Color{255, 255, 255, 217}, .lines = 1});
  });
  b.label(std::string(label));
  buttonFX(b, ui::Color{255, 255, 255, 26}, ui::Color{255, 255, 255, 51});
  return b.clicked();
}

void LiveView::view(ui::Frame& f) {
  const ui::Color dim{255, 255, 255, 140};
  f.key("live");
  ui::Ref row = f.row(
      {.axis = ui::Axis::Row,
       .padT = 10,
       .padR = 12,
       .padB = 10,
       .padL = 16,
       .gap = 10,
       .grow = 1,
       .items = ui::Align::Center,
       .bg = ui::Color{22, 22, 24, 255}},
      [&] {
        f.key("lines");
        f.column({.gap = 4, .minW = 0, .grow = 1, .justify = ui::Align::Center}, [&] {
          std::string main;
          ui::Color color = dim;
          // The texts go by priority: paused, then failure (cut to 80 runes, red), then the
          // waiting messages, then the translation in white.
          if (paused) {
            main = "已暂停";
          } else if (state == aiFailed) {
            main = "翻译失败：" + cutRunes(trText, 80);
            color = {255, 120, 110, 255};
          } else if (trText.empty() && source.empty()) {
            main = "等待区域里出现文字…";
          } else if (trText.empty()) {
            main = "正在翻译…";
          } else {
            main = trText;
            color = {255, 255, 255, 255};
          }
          f.key("main");
          f.text(collapsed(main), {.self = ui::Align::Center,
                                   .size = 17,
                                   .weight = 500,
                                   .color = color,
                                   .lines = 2,
                                   .textAlign = ui::Align::Center});
          // The source line is hidden while paused.
          if (!source.empty() && !paused) {
            f.key("source");
            f.text(collapsed(source), {.self = ui::Align::Center,
                                       .size = 11.5f,
                                       .color = ui::Color{255, 255, 255, 128},
                                       .lines = 1,
                                       .textAlign = ui::Align::Center});
          }
        });
        // A long line shrinks before the buttons do: each keeps its whole label.
        const std::string_view pauseLabel = paused ? "继续" : "暂停";
        // The column is as wide as the wider of the two labels plus 18, the button's two sides of
        // padX 9.
        const float buttonsW =
            std::max(ui::PaintText(pauseLabel, 11.5f).size().w, ui::PaintText("停止", 11.5f).size().w) + 18;
        f.key("buttons");
        f.column({.gap = 4, .minW = buttonsW}, [&] {
          if (liveButton(f, "pause", pauseLabel)) {
            // The watch reads the atomic at its next pass.
            paused = !paused;
            win_->redraw();
          }
          if (liveButton(f, "stop", "停止")) {
            std::weak_ptr<bool> alive = alive_;
            // Stop runs from a posted task rather than inside the view, and is dropped if the view
            // is gone.
            d_.host->post([this, alive] {
              if (alive.expired()) return;
              stop();
              win_->redraw();
            });
          }
        });
      });
  // Dragging the row moves the window.
  row.dragWindow();
}

}  // namespace qs::app
