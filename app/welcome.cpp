/*
 * Draws the onboarding window and manages the lifetimes of the onboarding and notices windows.
 * WelcomeWindows creates each window at most once and gives it a frame callback. When a window
 * closes, its owning pointer is posted to the host, so the window is destroyed only after its
 * close has returned. OnboardingView::view runs every frame: it re-reads the palette, settings,
 * dictionary status and model status from the app, then lays out a header, an optional session
 * notice, the try step, the setup step and a footer. The try step's only state is the first
 * non-empty token given to noteTry, which lasts as long as the view.
 */
#include "app/welcome.h"

#include <fmt/format.h>

#include "app/notices.h"
#include "app/settings/settings_view.h"
#include "app/ui/icons.h"
#include "platform/input/key_names.h"
#include "toolkit/widgets/progress.h"

namespace qs::app {

using ui::Align;

// Draws the retry, download, model and footer buttons below; each action runs only when its
// clicked() result is true.
ui::Ref settingsButton(ui::Frame& f, std::string_view key, std::string_view text, const Palette& p,
                       bool disabled, bool primary);

void OnboardingView::noteTry(std::string_view token) {
  // Only the first non-empty token counts. Later lookups, and a trigger that read nothing, leave
  // tried_ alone, so the success line keeps naming the first word.
  if (!tried_.empty() || token.empty()) return;
  tried_ = std::string(token);
  // win_ stays null until attach, so a token noted before then is stored without a redraw.
  if (win_) win_->redraw();
}

// Puts a badge (the step number in an accent circle, or a check once done) beside a column holding
// the title and the optional body.
void OnboardingView::stepCard(ui::Frame& f, int n, bool done, std::string_view title, const Content& body,
                              const Palette& p) {
  f.key("step", n);
  f.row({.gap = 12, .items = Align::Start}, [&] {
    if (done) {
      f.box({.w = 24, .h = 24, .justify = Align::Center, .items = Align::Center, .radius = 12}, [&] {
        // The footer button shares the key "done", so counting "done" gives one plus the number of
        // finished steps.
        f.key("done");
        f.icon(icon(Icon::CircleCheck), {.size = 22, .color = p.success}).enter(ui::Anim::spring(500, 0.3f));
      });
    } else {
      f.box({.w = 24,
             .h = 24,
             .justify = Align::Center,
             .items = Align::Center,
             .bg = p.accent.alphaTimes(0.12f),
             .radius = 12},
            [&] { f.text(fmt::format("{}", n), {.size = 12, .weight = 650, .color = p.accent}); });
    }
    f.column({.gap = 8, .minW = 0, .grow = 1}, [&] {
      f.text(title, {.padY = 3, .size = 14, .weight = 650, .color = p.text});
      // The body may be empty; the card then shows only its title.
      if (body) body();
    });
  });
}

// The step counts as done as soon as tried_ holds a word, so the badge and the success lines
// appear together.
void OnboardingView::tryStep(ui::Frame& f, int n, const Palette& p, const core::Settings& s) {
  stepCard(
      f, n, !tried_.empty(), "试一下",
      [&] {
        f.row({.gap = 4, .items = Align::Center, .wrap = true}, [&] {
          f.text("把鼠标指到下面的 idempotent 上，按一下", {.size = 12.5f, .color = p.secondary});
          // The hotkey from the current settings is drawn as keycaps, and any prefix text follows
          // them.
          auto caps = platform::HotkeyCaps(s.Hotkey);
          for (const auto& c : caps.Caps) keycap(f, c, 11.5f, p);
          if (!caps.Prefix.empty()) f.text(caps.Prefix, {.size = 12.5f, .color = p.secondary});
        });
        f.key("sample");
        auto c = f.box({.padT = 14, .padR = 16, .padB = 14, .padL = 16}, [&] {
          f.text("Make the migration idempotent so re-running it is safe.", {.size = 17, .color = p.text});
        });
        card(c, 10, p);
        if (!tried_.empty()) {
          f.key("tried");
          statusLabel(f, icon(Icon::CircleCheck), fmt::format("成功取到「{}」。", tried_), p.success);
          // The other hotkey labels come from the same settings snapshot as the keycaps, so
          // changing a hotkey changes this line on the next frame.
          f.text("连按两下翻译整句，三下翻译整段；" + platform::HotkeyLabel(s.RegionHotkey) +
                     " 框选翻译屏幕上的一块，" + platform::HotkeyLabel(s.WriteHotkey) +
                     " 翻译或润色输入框里选中的文字。",
                 {.size = 12, .color = p.secondary, .lineHeight = 1.4f});
        }
      },
      p);
}

// The step counts as done only when the model is usable and at least one en→target dictionary is
// installed.
void OnboardingView::setupStep(ui::Frame& f, int n, const Palette& p, const core::Settings& s) {
  DictsSource& m = a_.dicts();
  size_t installed = m.candidateCount("en", s.TargetLang);
  LLMDecision llm = a_.llm();
  auto rec = m.recommended("en", s.TargetLang);
  auto detail = [&](const std::string& text) {
    f.text(text, {.size = 11, .color = p.secondary, .lineHeight = 1.4f});
  };
  auto [loading, err] = m.catalogStatus();
  // A fetch that failed with no catalogue at all is not a catalogue without this language pair.
  auto split = m.byTarget(s.TargetLang);
  // The catalogue counts as unreadable only when the fetch has ended with an error and nothing at
  // all is known. For example, the error "Could not resolve host" together with an older catalogue
  // holding only a ja→en dictionary leaves split.others non-empty, so the row shows "dict-none"
  // rather than the error.
  const bool unreadable =
      installed == 0 && !rec && !loading && !err.empty() && split.matching.empty() && split.others.empty();
  stepCard(
      f, n, llm.usable() && installed > 0, "词典和语境解释（可选）",
      [&] {
        section(f, "", "",
                {[&] {
                   std::string d = "查词时先显示离线释义，不联网也能用";
                   // With ecdict's 52428800 bytes, formatSize gives "50.0 MB" in front of the
                   // usual description.
                   if (rec) d = "「" + rec->Info.Name + "」，约 " + formatSize(rec->Size) + "。" + d;
                   rowWith(
                       f, "离线词典",
                       [&] {
                         if (!unreadable) return detail(d);
                         f.key("dict-error");
                         f.text("无法获取词典列表：" + err,
                                {.size = 11, .color = p.danger, .lineHeight = 1.4f});
                       },
                       [&] {
                         auto dl = rec ? m.download(rec->Info.ID) : std::nullopt;
                         // The branches are tried in order: retry, installed, progress, spinner,
                         // none, and finally the download button.
                         if (unreadable) {
                           if (settingsButton(f, "dict-retry", "重试", p, false, false).clicked())
                             m.refreshCatalog(true);
                         } else if (installed > 0) {
                           f.key("dict-installed");
                           statusLabel(f, icon(Icon::CircleCheck), "已安装", p.success);
                         } else if (dl && dl->err.empty() && dl->total > 0) {
                           f.key("dict-progress");
                           f.text(fmt::format("下载中 {}%", dl->done * 100 / dl->total),
                                  {.size = 12, .color = p.secondary, .lines = 1});
                         } else if ((dl && dl->err.empty()) || (!rec && loading)) {
                           f.key("dict-spinner");
                           ui::Spinner(f, 12);
                         } else if (!rec) {
                           // The fetch has ended and offers nothing for this language pair.
                           f.key("dict-none");
                           f.text("暂时没有这种语言的词典", {.size = 12, .color = p.secondary, .lines = 1});
                         } else if (settingsButton(f, "dict", "下载", p, false, true).clicked()) {
                           m.startDownload(*rec);
                           a_.updateSettings([](core::Settings& st) { st.DictPrompted = true; });
                         }
                       },
                       p);
                 },
                 [&] {
                   // When the model is unusable, llm.reason is shown inside the description.
                   std::string d = llm.usable() ? "正在使用 " + llm.config.Model
                                                : "解释这个词在这句话里的意思（" + llm.reason + "）";
                   rowWith(
                       f, "语境解释", [&] { detail(d); },
                       [&] {
                         if (llm.usable()) {
                           f.key("ai-ok");
                           statusLabel(f, icon(Icon::CircleCheck), "可以使用", p.success);
                         } else if (settingsButton(f, "ai", "去设置…", p, false, false).clicked()) {
                           a_.openSettingsTab("模型");
                         }
                       },
                       p);
                 }},
                p);
      },
      p);
}

void OnboardingView::view(ui::Frame& f) {
  // Ctrl+W and the footer button both post the close rather than close at once. onClosed resets
  // the OnboardingView, which would otherwise be destroyed while its own view() is still running.
  if (f.shortcut(ui::keys::W, ui::kCtrl) && win_) {
    ui::Window* w = win_;
    a_.host().post([w] { w->close(); });
  }
  const Palette p = paletteFor(f.theme());
  const core::Settings s = a_.snapshot();
  // The one-second redraw keeps catalogue and download progress moving even when no input arrives.
  f.redrawAfter(1000);
  f.column({.grow = 1, .bg = p.window}, [&] {
    f.box({.h = 28}).dragWindow();
    f.key("steps");
    f.scroll({.padT = 0, .padR = 28, .padB = 20, .padL = 28, .gap = 18, .grow = 1}, [&] {
      f.row({.gap = 14, .items = Align::Center}, [&] {
        f.image(appLogo(), {.w = 56, .h = 56});
        f.column({.gap = 3, .minW = 0, .grow = 1}, [&] {
          f.text("欢迎使用 Quillsnap", {.size = 20, .weight = 700, .color = p.text});
          f.text("按一下触发键，翻译鼠标下面的词。三步就能用起来。", {.size = 12.5f, .color = p.secondary});
        });
      });
      if (const std::string notice = a_.sessionNotice(); !notice.empty())
        warningNote(f, "session", notice, p);
      tryStep(f, 1, p, s);
      setupStep(f, 2, p, s);
    });
    f.row({.padT = 12,
           .padR = 28,
           .padB = 16,
           .padL = 28,
           .gap = 10,
           .items = Align::Center,
           .border = p.separator,
           .borderT = 1},
          [&] {
            f.text("Quillsnap 在系统托盘（通知区域）里，图标是一个带指针的「文」字。",
                   {.minW = 0, .grow = 1, .size = 11, .color = p.secondary});
            if (settingsButton(f, "done", "开始使用", p, false, true).clicked() && win_) {
              ui::Window* w = win_;
              a_.host().post([w] { w->close(); });
            }
          });
  });
}

// The windows are released before onboarding_, whose view the onboarding window's frame callback
// points to.
WelcomeWindows::~WelcomeWindows() {
  onboardingWin_.reset();
  licensesWin_.reset();
}

void WelcomeWindows::openOnboarding() {
  if (onboardingWin_) {
    onboardingWin_->show();
    return;
  }
  // A fresh view is made for each opening, so tried_ starts empty.
  onboarding_ = std::make_unique<OnboardingView>(a_);
  OnboardingView* v = onboarding_.get();
  onboardingWin_ =
      a_.host().createWindow({.title = "欢迎使用 Quillsnap", .w = 560, .h = 640, .resizable = false},
                             [v](ui::Frame& f) { v->view(f); });
  v->attach(onboardingWin_.get());
  // onboardingWin_ is emptied inside the handler, so a later openOnboarding makes a new window.
  // The posted task holds the only owner, and drops it once it has run.
  onboardingWin_->onClosed([this] {
    onboarding_.reset();
    // The window is inside its own close: let it go once that has returned.
    a_.host().post([w = std::shared_ptr<ui::Window>(std::move(onboardingWin_))] {});
  });
  onboardingWin_->show();
  // A non-forced refresh (false) runs once per opening; only the retry button forces one.
  a_.dicts().refreshCatalog(false);
}

void WelcomeWindows::openLicenses() {
  if (licensesWin_) {
    licensesWin_->show();
    return;
  }
  // The view function is set after creation because it needs the window's own pointer.
  licensesWin_ = a_.host().createWindow({.title = "开源许可", .w = 640, .h = 560}, {});
  ui::Window* w = licensesWin_.get();
  w->view().setViewFn([w](ui::Frame& f) { noticesView(f, w); });
  licensesWin_->onClosed(
      [this] { a_.host().post([w = std::shared_ptr<ui::Window>(std::move(licensesWin_))] {}); });
  licensesWin_->show();
}

void WelcomeWindows::noteTry(std::string_view token) {
  // A word noted while no onboarding view exists is dropped.
  if (onboarding_) onboarding_->noteTry(token);
}

void WelcomeWindows::redraw() {
  if (onboardingWin_) onboardingWin_->redraw();
}

}  // namespace qs::app
