// Drives a view on a headless window as a user would, for tests: build frames from state,
// find elements by key, click, type, press keys, scroll, advance the fake clock (frames run
// every 16 ms meanwhile) and render to PNG. Each action runs the frame that sees it, then
// the posted work, then one more frame so the tree shows the new state.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/testing/headless_host.h"

namespace qs::ui {

// What a test can see of one element of the last frame.
struct Found {
  Id id = 0;
  Kind kind = Kind::Box;
  std::string text;  // its text; for boxes and buttons the texts inside, joined
  Rect bounds;
  Color bg, color, border;
  float opacity = 1;
  bool disabled = false;
  std::string label, tooltip;
};

class TestWindow {
 public:
  TestWindow(HeadlessHost& host, ViewFn view, WindowSpec spec = {.w = 400, .h = 300});

  HeadlessHost& host() { return host_; }
  HeadlessWindow& window() { return *window_; }
  View& view() { return window_->view(); }
  Size size() const;

  // One frame at the host's current time, then posted work. Returns what the frame asked.
  FrameResult frame();
  const FrameResult& lastResult() const { return last_; }

  std::optional<Found> find(std::string_view key) const;
  bool has(std::string_view key) const { return find(key).has_value(); }
  // Every element of the last frame whose key starts with the prefix, in tree order.
  std::vector<Found> findAll(std::string_view keyPrefix) const;

  // Pointer at the centre of the element, then left press and release. False when the key is
  // not in the last frame.
  bool click(std::string_view key);
  bool rightClick(std::string_view key);
  bool hover(std::string_view key);
  void move(Point p);
  void down(Point p, Button b = Button::Left);
  void up(Point p, Button b = Button::Left);
  void leave();
  bool wheel(std::string_view key, float dy);
  void type(std::string_view text);
  // The input method's composing text as it changes (empty ends it), cursor in runes.
  void preedit(std::string_view text, int cursor);
  void press(Key key, uint32_t mods = kNoMods);
  // Chooses an entry of the open element menu by its label (see HeadlessWindow::chooseMenu).
  bool chooseMenu(std::string_view label);

  // Advances the clock in steps of stepMs, running a frame at each step.
  void advance(double ms, double stepMs = 16);

  // Paints the last frame into a PNG at the given pixel scale.
  core::Status renderPng(const std::string& path, float scale = 1) const;
  // Paints the last frame into out (a PNG) and counts its pixels that differ from the golden
  // PNG by more than tolerance in some channel; fails when a picture cannot be read or the
  // sizes differ.
  core::Result<int> differingPixels(const std::string& golden, const std::string& out, int tolerance) const;

 private:
  void act(InputEvent e);
  bool clickWith(std::string_view key, Button b);
  Found describe(const Element& el) const;

  HeadlessHost& host_;
  std::unique_ptr<HeadlessWindow> window_;
  FrameResult last_;
};

}  // namespace qs::ui
