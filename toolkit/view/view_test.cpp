/*
 * Exercises View through a headless TestWindow. Each test builds a small tree of keyed elements,
 * feeds pointer, wheel and key events, lets frames run, and reads back elements, store, tooltip,
 * cursor and clipboard. They cover click ownership, press and release matching, disabled controls,
 * hover and drag, dropped state and fresh keys, scroll clamping, shortcuts, posted work, copying a
 * selection, drag areas, frame requests, after-frame hooks and duplicate-key warnings.
 */
#include "toolkit/view/view.h"

#include <gtest/gtest.h>

#include "core/base/log.h"
#include "toolkit/testing/test_window.h"
#include "toolkit/view/layout.h"

namespace qs::ui {
namespace {

TEST(View, ClickFoundByKeyTogglesState) {
  HeadlessHost host;
  bool on = false;
  int cardClicks = 0;
  TestWindow w(host, [&](Frame& f) {
    f.key("card");
    auto card = f.box({.pad = 10}, [&] {
      f.key("toggle");
      auto b = f.button({.padX = 8, .bg = on ? Color::hex(0x28a745) : Color::hex(0xd70015)},
                        [&] { f.text(on ? "开" : "关"); });
      if (b.clicked()) on = !on;
    });
    if (card.clicked()) ++cardClicks;
  });
  auto before = w.find("toggle");
  ASSERT_TRUE(before);
  EXPECT_EQ(before->text, "关");
  EXPECT_EQ(before->bg, Color::hex(0xd70015));
  ASSERT_TRUE(w.click("toggle"));
  EXPECT_TRUE(on);
  EXPECT_EQ(w.find("toggle")->text, "开");
  EXPECT_EQ(w.find("toggle")->bg, Color::hex(0x28a745));
  EXPECT_EQ(cardClicks, 0) << "the button takes the click from its ancestors";
  // The card itself (its padding) still gets clicks of its own.
  Rect card = w.find("card")->bounds;
  // Two DIP inside the card's corner falls in its 10 DIP padding, outside the button, so no button
  // owns the press and the card itself is clicked.
  w.move({card.x + 2, card.y + 2});
  w.down({card.x + 2, card.y + 2});
  w.up({card.x + 2, card.y + 2});
  // down and up only queue events; the frame applies them, and the view function then reads the
  // click.
  w.frame();
  EXPECT_EQ(cardClicks, 1);
  EXPECT_TRUE(on);
}

TEST(View, PressAndReleaseMustLandOnTheSameElement) {
  HeadlessHost host;
  int a = 0, b = 0;
  TestWindow w(host, [&](Frame& f) {
    f.row({.gap = 10}, [&] {
      f.key("a");
      if (f.button({.w = 50, .h = 30}).clicked()) ++a;
      f.key("b");
      if (f.button({.w = 50, .h = 30}).clicked()) ++b;
    });
  });
  Point pa = w.find("a")->bounds.center(), pb = w.find("b")->bounds.center();
  w.down(pa);
  w.up(pb);
  // a lies only on the press path and b only on the release path, so neither is clicked.
  w.frame();
  EXPECT_EQ(a + b, 0);
  EXPECT_TRUE(w.click("b"));
  EXPECT_EQ(b, 1);
}

TEST(View, DisabledButtonTakesNoClickOrHover) {
  HeadlessHost host;
  int clicks = 0;
  bool hovered = false;
  TestWindow w(host, [&](Frame& f) {
    f.key("b");
    auto b = f.button({.w = 40, .h = 20});
    b.disabled().label("保存");
    hovered = b.hovered();
    if (b.clicked()) ++clicks;
  });
  // The button is disabled in the frame it is built, so neither hover nor the click reaches it.
  w.hover("b");
  EXPECT_FALSE(hovered);
  w.click("b");
  EXPECT_EQ(clicks, 0);
  EXPECT_TRUE(w.find("b")->disabled);
  EXPECT_EQ(w.find("b")->label, "保存");
}

TEST(View, HoverPressRightClickAndDrag) {
  HeadlessHost host;
  bool hovered = false, pressed = false, right = false, dragging = false;
  Point delta;
  TestWindow w(host, [&](Frame& f) {
    f.key("t");
    auto b = f.button({.w = 100, .h = 100});
    hovered = b.hovered();
    pressed = b.pressed();
    dragging = b.dragging();
    delta = b.dragDelta();
    if (b.rightClicked()) right = true;
  });
  w.hover("t");
  EXPECT_TRUE(hovered);
  w.leave();
  w.frame();
  EXPECT_FALSE(hovered);
  w.down({10, 10});
  w.frame();
  EXPECT_TRUE(pressed);
  EXPECT_FALSE(dragging);
  // A move of (20,4) from the press is about 20.4 DIP, past the 3 DIP threshold, so the press
  // becomes a drag with that delta.
  w.move({30, 14});
  w.frame();
  EXPECT_TRUE(dragging);
  EXPECT_EQ(delta, (Point{20, 4}));
  w.up({30, 14});
  w.frame();
  EXPECT_FALSE(pressed);
  w.rightClick("t");
  EXPECT_TRUE(right);
}

TEST(View, IdentitiesAbsentFromAFrameAreDropped) {
  HeadlessHost host;
  bool showB = true;
  TestWindow w(host, [&](Frame& f) {
    for (const char* k : {"a", "b"}) {
      if (std::string_view(k) == "b" && !showB) continue;
      f.key(k);
      auto r = f.box({.w = 10, .h = 10});
      // animate keeps its state in the store, so each keyed box gets an entry there.
      r.animate("x", 1, Anim::timed(100));
    }
  });
  Id a = w.find("a")->id, b = w.find("b")->id;
  EXPECT_TRUE(w.view().store().has(a));
  EXPECT_TRUE(w.view().store().has(b));
  showB = false;
  // The frame without b never stamps b's identity, so the sweep removes it together with its
  // animation.
  w.frame();
  EXPECT_TRUE(w.view().store().has(a));
  EXPECT_FALSE(w.view().store().has(b));
  showB = true;
  w.frame();
  EXPECT_TRUE(w.view().store().has(b)) << "a returning key starts afresh";
}

TEST(View, KeyChainsGiveDistinctIdentities) {
  HeadlessHost host;
  TestWindow w(host, [&](Frame& f) {
    for (const char* parent : {"p1", "p2"}) {
      f.key(parent);
      f.box({}, [&] {
        f.key("same");
        f.box({});
        f.box({});  // unkeyed: identified by position
      });
    }
  });
  // The same own key under differently keyed parents yields two elements with different ids.
  auto all = w.findAll("same");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_NE(all[0].id, all[1].id);
}

TEST(View, ScrollOffsetsResetWithANewKey) {
  HeadlessHost host;
  int gen = 1;
  TestWindow w(host, [&](Frame& f) {
    f.key("body", gen);
    f.scroll({.maxH = 100}, [&] {
      for (int i = 0; i < 20; ++i) {
        f.key("item", i);
        f.box({.h = 20});
      }
    });
  });
  auto body = w.find("body1");
  ASSERT_TRUE(body);
  EXPECT_EQ(body->bounds.h, 100);
  EXPECT_EQ(w.find("item0")->bounds.y, 0);
  w.wheel("body1", 50);
  EXPECT_EQ(w.find("item0")->bounds.y, -50);
  w.wheel("body1", 10000);
  // Twenty items of 20 DIP make 400 DIP of content in a 100 DIP viewport, so the offset stops at
  // 300.
  EXPECT_EQ(w.find("item0")->bounds.y, -300) << "clamped to the content";
  gen = 2;
  // The new key is a new identity and the old scroll state is swept, so the offset starts again at
  // 0.
  w.frame();
  ASSERT_TRUE(w.find("body2"));
  EXPECT_EQ(w.find("item0")->bounds.y, 0);
  // Items scrolled out of view are not hit.
  w.wheel("body2", 100);
  // After scrolling 100, item5 spans 0 to 20, so the point at y=10 ends in it, while items 0
  // through 4 lie above the viewport.
  EXPECT_FALSE(w.view().hitPath({10, 10}).empty());
  auto path = w.view().hitPath({10, 10});
  EXPECT_EQ(w.view().elements()[path.back()].key, "item5");
}

TEST(View, ShortcutsAndKeys) {
  HeadlessHost host;
  int closes = 0, finds = 0, escapes = 0;
  std::string typed;
  TestWindow w(host, [&](Frame& f) {
    if (f.shortcut(keys::W, kCtrl)) ++closes;
    if (f.shortcut(keys::F, kCtrl)) ++finds;
    if (f.keyPressed(keys::Escape)) ++escapes;
    typed += f.typed();
  });
  w.press(keys::W, kCtrl);
  w.press(keys::W);  // no Ctrl: not the shortcut
  // Ctrl+Shift+F does not trigger the Ctrl+F shortcut; the modifiers must match exactly.
  w.press(keys::F, kCtrl | kShift);
  w.press(keys::Escape);
  w.type("你好");
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(finds, 0);
  EXPECT_EQ(escapes, 1);
  EXPECT_EQ(typed, "你好");
}

TEST(View, ClickWorkPostedRunsAfterTheFrame) {
  HeadlessHost host;
  std::vector<std::string> order;
  TestWindow w(host, [&](Frame& f) {
    f.key("go");
    if (f.button({.w = 20, .h = 20}).clicked()) {
      f.host()->post([&] { order.push_back("work"); });
      order.push_back("frame");
    }
  });
  w.click("go");
  // The posted work runs only after the view function has returned.
  EXPECT_EQ(order, (std::vector<std::string>{"frame", "work"}));
}

TEST(View, SelectableTextCopiesTheSelection) {
  HeadlessHost host;
  TestWindow w(host, [&](Frame& f) {
    f.key("t");
    f.text("hello world", {.size = 14, .selectable = true});
  });
  Rect r = w.find("t")->bounds;
  // Pressing one DIP inside the left edge and releasing one inside the right selects the whole
  // text, and the later Ctrl+C copies it.
  w.down({r.x + 1, r.center().y});
  w.move({r.right() - 1, r.center().y});
  w.up({r.right() - 1, r.center().y});
  w.frame();
  w.press(keys::C, kCtrl);
  ASSERT_EQ(host.clipboardLog().size(), 1u);
  EXPECT_EQ(host.clipboardLog()[0], "hello world");
}

TEST(View, TooltipCursorAndDragArea) {
  HeadlessHost host;
  TestWindow w(host, [&](Frame& f) {
    f.key("bar");
    f.row({.h = 30}, [&] {
       f.key("tip");
       f.button({.w = 30, .h = 30}).tooltip("朗读").cursor(Cursor::Pointer);
     }).dragWindow();
  });
  w.hover("tip");
  EXPECT_EQ(w.view().tooltip(), "朗读");
  EXPECT_EQ(w.view().cursor(), Cursor::Pointer);
  // A press on the button is the button's; a press on the bar beside it drags the window.
  Point tip = w.find("tip")->bounds.center();
  w.down(tip);
  w.up(tip);
  w.frame();
  EXPECT_FALSE(w.view().takeDragWindow());
  // (200,10) lies on the bar beside the button, so no button owns the press and the row's
  // dragWindow flag is reached.
  w.down({200, 10});
  w.frame();
  EXPECT_TRUE(w.view().takeDragWindow());
  // takeDragWindow cleared the flag, so a second call reports nothing.
  EXPECT_FALSE(w.view().takeDragWindow());
}

TEST(View, RedrawAfterAndPaintersAskForFrames) {
  HeadlessHost host;
  bool animate = true;
  TestWindow w(host, [&](Frame& f) {
    f.redrawAfter(500);
    f.box({.w = 10, .h = 10}).paint([&](const Canvas& c) {
      c.fillRect(c.bounds, 2, Color::hex(0xff0000));
      if (animate) c.requestFrame();
    });
  });
  // redrawAfter(500) becomes an absolute time on the host clock.
  EXPECT_EQ(w.lastResult().redrawAtMs, host.nowMs() + 500);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 20);
  cairo_t* cr = cairo_create(s);
  // The painter's requestFrame makes paint return true. Once animate is false and a new frame is
  // built, paint returns false.
  EXPECT_TRUE(w.view().paint(cr));
  animate = false;
  w.frame();
  EXPECT_FALSE(w.view().paint(cr));
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

TEST(View, AfterFrameHooksSeeThisFramesBounds) {
  HeadlessHost host;
  float h = 0;
  int rows = 2;
  TestWindow w(host, [&](Frame& f) {
    f.key("card");
    f.column({}, [&] {
      for (int i = 0; i < rows; ++i) f.box({.h = 10});
    });
  });
  // The hook runs after layout in every frame, so it reads the card's current height: 2 rows of 10
  // give 20, and 5 rows give 50.
  w.window().afterFrame([&](Frame& f) { h = f.view().boundsOf(f.view().find("card")->id)->h; });
  w.frame();
  EXPECT_EQ(h, 20);
  rows = 5;
  w.frame();
  EXPECT_EQ(h, 50);
}

TEST(View, ButtonBodyGetsItsOwnReferenceAndFrameItsWindow) {
  HeadlessHost host;
  Window* seen = nullptr;
  TestWindow w(host, [&](Frame& f) {
    seen = f.window();
    f.key("btn");
    // The body receives a Ref to its own button, so the label follows the button's hover.
    f.button({.pad = 6}, [&](Ref self) {
      f.key("label");
      f.text(self.hovered() ? "悬停" : "静止");
    });
  });
  EXPECT_EQ(seen, &w.window());
  EXPECT_EQ(w.find("label")->text, "静止");
  ASSERT_TRUE(w.hover("btn"));
  EXPECT_EQ(w.find("label")->text, "悬停");
}

TEST(View, TestWindowsWarnOnceWhenSiblingsShareAKey) {
  std::vector<std::string> log;
  // The log sink is swapped to capture warnings and restored before the assertions.
  core::LogSink old = core::SetLogSink([&](std::string_view line) { log.emplace_back(line); });
  HeadlessHost host;
  TestWindow w(host, [&](Frame& f) {
    f.column({}, [&] {
      for (const char* k : {"a", "a", "b"}) {
        f.key(k);
        f.box({.h = 10});
      }
    });
    // The same key under other parents is another identity.
    for (const char* parent : {"p1", "p2"}) {
      f.key(parent);
      f.box({}, [&] {
        f.key("c");
        f.box({});
      });
    }
  });
  w.frame();
  core::SetLogSink(old);
  // Exactly one line is logged, for the repeated sibling key "a"; nothing else warns.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("「a」"), std::string::npos) << log[0];
}

}  // namespace
}  // namespace qs::ui
