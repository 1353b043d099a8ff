/*
 * Exercises the text input in a headless window through a fixture. The fixture puts a 200-wide
 * input with a placeholder and a focus handle inside a padded column. It counts submits and
 * changes, and reads the stored TextInputState by the element's id. The tests cover rune-based
 * editing over multi-byte text, the order of keys and typed text within one frame, and that typing
 * needs the focus. They also cover password masking, the clipboard keys, composing text, and
 * placing the caret with the pointer while long text scrolls.
 */
#include "toolkit/widgets/text_input.h"

#include <gtest/gtest.h>

#include "toolkit/testing/test_window.h"

namespace qs::ui {
namespace {

struct InputFixture {
  HeadlessHost host;
  std::string text;
  TextInputOptions opts{.placeholder = "搜索词、意思或句子", .style = {.w = 200}};
  FocusHandle handle;
  int submits = 0, changes = 0;
  std::unique_ptr<TestWindow> w;

  InputFixture() {
    opts.handle = &handle;
    w = std::make_unique<TestWindow>(host, [this](Frame& f) {
      f.column({.pad = 10}, [&] {
        auto in = TextInput(f, "in", text, opts);
        if (in.submitted()) ++submits;
        if (in.changed()) ++changes;
      });
    });
  }
  TextInputState state() {
    auto* st = w->view().store().find<TextInputState>(w->find("in")->id, "input");
    return st ? *st : TextInputState{};
  }
  // Two frames are run, so the handle's request is taken up by a build and the resulting focused
  // state is reported back through the handle.
  void focus() {
    handle.focus();
    w->frame();
    w->frame();
  }
};

TEST(TextInput, EditingKeysWorkInRunesOverMultiByteText) {
  InputFixture t;
  t.focus();
  ASSERT_TRUE(t.handle.focused());
  struct Step {
    const char* typed;  // typed first, when not null
    Key key;            // then this key, when not 0
    uint32_t mods;
    const char* want;
    int caret;
  };
  // Carets count runes, not bytes: "héllo" puts the caret at 5 although it is 6 bytes.
  const Step steps[] = {
      {"héllo", 0, 0, "héllo", 5},
      {nullptr, keys::Left, 0, "héllo", 4},
      {nullptr, keys::Left, 0, "héllo", 3},
      {"中文", 0, 0, "hél中文lo", 5},
      {nullptr, keys::Backspace, 0, "hél中lo", 4},
      {nullptr, keys::Home, 0, "hél中lo", 0},
      {nullptr, keys::Delete, 0, "él中lo", 0},
      {nullptr, keys::Right, kShift, "él中lo", 1},  // selects "é"
      {"😀", 0, 0, "😀l中lo", 1},                     // replaces the selection
      {nullptr, keys::End, 0, "😀l中lo", 5},
      {nullptr, keys::Left, kShift, "😀l中lo", 4},
      {nullptr, keys::Left, kShift, "😀l中lo", 3},
      {nullptr, keys::Backspace, 0, "😀l中", 3},
      {"a\nb\tc", 0, 0, "😀l中a bc", 7},  // one line: breaks become spaces, controls go
      {nullptr, keys::A, kCtrl, "😀l中a bc", 7},
      {nullptr, keys::Backspace, 0, "", 0},
      {nullptr, keys::Backspace, 0, "", 0},
  };
  for (const auto& s : steps) {
    if (s.typed) t.w->type(s.typed);
    if (s.key) t.w->press(s.key, s.mods);
    SCOPED_TRACE(std::string(s.typed ? s.typed : "") + " key " + std::to_string(s.key));
    EXPECT_EQ(t.text, s.want);
    EXPECT_EQ(t.state().caret, s.caret);
  }
  EXPECT_EQ(t.submits, 0);
}

// The three events are pushed without a frame between them, so a single frame must apply them in
// their arrival order.
TEST(TextInput, KeysAndTypedTextKeepTheirOrderWithinOneFrame) {
  InputFixture t;
  t.focus();
  t.w->view().push({.type = InputEvent::Type::Text, .text = "ab"});
  t.w->view().push({.type = InputEvent::Type::KeyDown, .key = keys::Backspace});
  t.w->view().push({.type = InputEvent::Type::Text, .text = "中"});
  t.w->frame();
  EXPECT_EQ(t.text, "a中");
}

TEST(TextInput, TypingNeedsTheFocusAndEnterSubmits) {
  InputFixture t;
  // Text typed without the focus is dropped.
  t.w->type("lost");
  EXPECT_EQ(t.text, "");
  EXPECT_EQ(t.w->find("in")->text, "搜索词、意思或句子") << "placeholder while empty";
  ASSERT_TRUE(t.w->click("in"));
  EXPECT_TRUE(t.handle.focused()) << "a click focuses";
  t.w->type("词");
  EXPECT_EQ(t.w->find("in")->text, "词") << "the placeholder gives way";
  EXPECT_EQ(t.changes, 1);
  t.w->press(keys::Enter);
  EXPECT_EQ(t.submits, 1);
  EXPECT_EQ(t.text, "词");
  // Focus by the handle selects the text, so that typing replaces it.
  t.w->down({390, 290});
  t.w->up({390, 290});
  t.w->frame();
  ASSERT_FALSE(t.handle.focused());
  t.focus();
  ASSERT_TRUE(t.handle.focused());
  t.w->type("字");
  EXPECT_EQ(t.text, "字");
  // The caller may replace the text (cleared after sending): the caret follows.
  t.text = "";
  t.w->frame();
  EXPECT_EQ(t.state().caret, 0);
  t.opts.disabled = true;
  t.w->frame();
  t.w->type("x");
  EXPECT_EQ(t.text, "") << "disabled: no typing";
}

TEST(TextInput, PasswordIsMaskedAndNeverCopied) {
  InputFixture t;
  t.opts.password = true;
  t.focus();
  t.w->type("sk-密钥");
  EXPECT_EQ(t.text, "sk-密钥");
  // The mask shows one bullet for each of the five runes of "sk-密钥".
  EXPECT_EQ(t.w->find("in")->text, "•••••");
  t.w->press(keys::A, kCtrl);
  t.w->press(keys::C, kCtrl);
  t.w->press(keys::X, kCtrl);
  // With a masked input, Ctrl+C and Ctrl+X write nothing to the clipboard.
  EXPECT_TRUE(t.host.clipboardLog().empty());
  EXPECT_EQ(t.text, "sk-密钥") << "cut does nothing either";
  // Pasting into it works, as one line.
  t.host.setClipboardText("abc\n");
  t.w->press(keys::V, kCtrl);
  EXPECT_EQ(t.text, "abc");
}

TEST(TextInput, ClipboardKeysOnAPlainInput) {
  InputFixture t;
  t.focus();
  t.w->type("你好世界");
  t.w->press(keys::Left, kShift);
  t.w->press(keys::Left, kShift);
  t.w->press(keys::X, kCtrl);
  EXPECT_EQ(t.text, "你好");
  ASSERT_FALSE(t.host.clipboardLog().empty());
  EXPECT_EQ(t.host.clipboardLog().back(), "世界");
  t.w->press(keys::Home);
  t.w->press(keys::V, kCtrl);
  EXPECT_EQ(t.text, "世界你好");
}

TEST(TextInput, ComposingTextShowsAtTheCaretUntilCommitted) {
  InputFixture t;
  t.focus();
  t.w->type("ab");
  t.w->press(keys::Left);
  EXPECT_TRUE(t.w->view().textCaret().has_value()) << "the host learns where the caret is";
  // The composing text is inserted at the caret between "a" and "b" for display only.
  t.w->preedit("ni'hao", 6);
  EXPECT_EQ(t.w->find("in")->text, "ani'haob");
  EXPECT_EQ(t.text, "ab") << "composing is not in the bound text";
  t.w->preedit("", 0);
  t.w->type("你好");
  EXPECT_EQ(t.text, "a你好b");
  EXPECT_EQ(t.w->find("in")->text, "a你好b");
  // After "a" and the committed "你好", the caret stands at rune 3.
  EXPECT_EQ(t.state().caret, 3);
  // Without the focus nothing composes and no caret is reported.
  t.w->preedit("zhong", 5);
  t.w->down({390, 290});
  t.w->up({390, 290});
  t.w->frame();
  t.w->frame();
  EXPECT_FALSE(t.handle.focused());
  EXPECT_FALSE(t.w->view().textCaret().has_value());
  EXPECT_EQ(t.w->find("in")->text, "a你好b");
}

TEST(TextInput, ClickPlacesTheCaretAndLongTextScrollsToIt) {
  InputFixture t;
  t.focus();
  std::string longText;
  for (int i = 0; i < 40; ++i) longText += "词";
  t.w->type(longText);
  Rect b = t.w->find("in")->bounds;
  // Forty wide characters overflow the content width, so keeping the caret at the end forces a
  // scroll.
  EXPECT_GT(t.state().scrollX, 0) << "the caret at the end stays in view";
  t.w->press(keys::Home);
  EXPECT_EQ(t.state().scrollX, 0);
  // A click just inside the left padding puts the caret before the first character.
  Point p{b.x + 9, b.center().y};
  t.w->move({b.right() - 9, p.y});
  t.w->down({b.right() - 9, p.y});
  t.w->up({b.right() - 9, p.y});
  t.w->frame();
  int farRight = t.state().caret;
  // The far-right click lands on a visible rune: past the first few, but short of all 40, since
  // the text is not scrolled.
  EXPECT_GT(farRight, 5);
  EXPECT_LT(farRight, 40);
  t.w->move(p);
  t.w->down(p);
  t.w->up(p);
  t.w->frame();
  EXPECT_EQ(t.state().caret, 0);
}

}  // namespace
}  // namespace qs::ui
