/*
 * Shows the update progress window and turns the user's cancel into a call. set stores the new
 * state, opens the window on first use and asks for a redraw, and view draws whatever state is
 * stored at that moment. Cancel can arrive through the window's close request or through the
 * button; both check the state's cancellable flag before calling onCancel_. The window stays in
 * win_ until close or the destructor.
 */
#include "app/update/progress_window.h"

#include "app/ui/style.h"
#include "toolkit/widgets/progress.h"

namespace qs::app {

UpdateProgress::UpdateProgress(ui::Host& host, std::function<void()> onCancel)
    : host_(host), onCancel_(std::move(onCancel)) {}

UpdateProgress::~UpdateProgress() {
  close();
}

void UpdateProgress::set(ProgressState s) {
  // The state is stored before the window is made, so the first view already draws it.
  s_ = std::move(s);
  if (!win_) {
    win_ = host_.createWindow(
        ui::WindowSpec{.title = "软件更新", .w = 360, .h = 130, .minW = 0, .minH = 0, .resizable = false},
        [this](ui::Frame& f) { view(f); });
    // Returning false refuses the close while the step cannot be stopped. When cancellable,
    // onCancel_ runs and the window may close.
    win_->onCloseRequest([this] {
      if (s_.cancellable && onCancel_) onCancel_();
      return s_.cancellable;
    });
    win_->show();
  }
  win_->redraw();
}

void UpdateProgress::close() {
  if (!win_) return;
  // win_ is emptied before the window closes, so a second close, including the destructor's,
  // returns at once.
  auto w = std::move(win_);
  w->close();
}

void UpdateProgress::view(ui::Frame& f) {
  const Palette p = paletteFor(f.theme());
  f.column({.padT = 18, .padR = 20, .padB = 16, .padL = 20, .gap = 8, .grow = 1, .bg = p.window}, [&] {
    f.text(s_.status, {.size = 14, .weight = 600, .color = p.text, .lines = 1});
    f.key("update-detail");
    f.text(s_.detail, {.size = 12, .color = p.secondary, .lines = 1});
    if (s_.bar) {
      f.key("update-bar");
      ui::ProgressBar(f, s_.fraction, {.style = {.h = 6}});
    }
    f.spacer();
    f.row({.justify = ui::Align::End}, [&] {
      f.key("update-cancel");
      ui::Ref b;
      b = f.button({.padX = 14,
                    .h = 26,
                    .justify = ui::Align::Center,
                    .items = ui::Align::Center,
                    .radius = 7,
                    .border = p.separator,
                    .borderW = 1},
                   [&] {
                     b = f.current();
                     f.text("取消", {.size = 12.5f, .color = p.text, .lines = 1});
                   });
      hoverFill(b, p.group, p.groupHover);
      // A step that cannot be stopped leaves the button visible but disabled and dimmed to 45%
      // opacity.
      b.disabled(!s_.cancellable);
      if (!s_.cancellable) b.style().opacity = 0.45f;
      // The callback is posted to the host rather than run inside the drawing pass, and only while
      // cancelling is allowed.
      if (b.clicked() && s_.cancellable && onCancel_) host_.post(onCancel_);
    });
  });
}

}  // namespace qs::app
