/*
 * Tests the word-lookup popup: where it is placed, how its window shows, hides and resizes, and
 * what each view draws for a given PopupState. Most tests build a Card, fill its state with a
 * sample word lookup, and then either call Popup methods directly or draw a frame on a headless
 * test window and inspect the elements by key. Results that arrive later, such as updates, streams
 * and reveal timers, only land after the host is pumped or advanced. Each of these carries the
 * state's gen, so content that has since been replaced is dropped. Two tests compare against the
 * process's real font mappings or golden pictures rather than headless state.
 */
#include "app/popup/popup.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/popup/views.h"
#include "toolkit/testing/test_window.h"
#include "toolkit/text/text.h"

namespace qs::app {
namespace {

// The popup's record drawn on a test window; the popup's own window is headless too.
struct Card {
  ui::HeadlessHost host;
  // Each setVisible call the popup makes, in order, so tests can check that show and hide report
  // exactly once each.
  std::vector<bool> told;
  Popup popup{{.host = &host, .setVisible = [this](bool v) { told.push_back(v); }}};
  ui::TestWindow w{host, [this](ui::Frame& f) { popup.view(f); }, {.w = kPopupWidth, .h = 520}};
  Card() {
    // Refitting after every test frame keeps state().height in step with what the last frame
    // measured, as the height tests expect.
    w.window().afterFrame([this](ui::Frame& f) { popup.fitHeight(f); });
  }
  PopupState& s() { return popup.state(); }
  // A missing key yields a readable placeholder instead of dereferencing nothing, so a failed
  // lookup shows up as a plain string mismatch.
  std::string text(std::string_view key) {
    auto f = w.find(key);
    return f ? f->text : "<missing " + std::string(key) + ">";
  }
};

core::Capture wordCapture() {
  core::Capture c;
  c.Token = "take";
  c.Line = "Please take the second road on the left.";
  // Sentence equals Line here, while Paragraph holds one more sentence, so the paragraph tab
  // starts enabled.
  c.Sentence = c.Line;
  c.Paragraph = "Turn at the bank. Please take the second road on the left.";
  c.Method = "UIA";
  c.AppName = "gedit";
  c.Lang = "en";
  c.WordRect = {100, 200, 40, 20};
  return c;
}

core::Entry takeEntry() {
  core::Entry e;
  e.Word = "take";
  e.Phonetic = "teɪk";
  // Six senses and five tags, more than the word view shows, so the view's cut-off can be tested;
  // the first senses also cover the part-of-speech and bracket forms.
  e.Senses = {"vt. [口] to take", "[美] color", "n.dog", "v. four", "v. five", "v. six"};
  e.Tags = {"cet4", "gk", "xy", "ky", "zk"};
  return e;
}

void fillWord(PopupState& s) {
  s.mode = modeWord;
  s.capture = wordCapture();
  s.dict.Main = takeEntry();
  s.dictUsed = true;
  // Turns the sentence translation on and sets a target different from the capture language, so
  // the word view shows its sentence block and the bar shows an arrow label.
  s.ctxTrOn = true;
  s.trTgt = "zh-Hans";
  s.elapsed = 120;
}

// The expected y is the anchor edge: below the word it is the popup's top, and with above set it
// is the popup's bottom, as placementFrame below shows.
TEST(Placement, ClampsAndSides) {
  struct Case {
    const char* name;
    ui::Rect work;
    double px, py;
    core::Rect word;
    Placement want;
  };
  const ui::Rect hd{0, 0, 1920, 1080};
  // In the first case the word's top at 1000 gives the anchor 994, six above it, and there the
  // popup grows upward. In the second, 319 is the room below the anchor at 230 in a 557-high area,
  // against 200 above, so it stays below.
  const Case cases[] = {
      {"near the bottom goes above", hd, 510, 1010, {500, 1000, 40, 20}, {488, 994, true, 520}},
      {"319 below and 200 above stays below",
       {0, 0, 1920, 557},
       510,
       219,
       {500, 214, 40, 10},
       {488, 230, false, 319}},
      {"left edge", hd, 5, 300, {5, 290, 30, 20}, {8, 316, false, 520}},
      {"right edge", hd, 1900, 300, {1890, 290, 30, 20}, {1472, 316, false, 520}},
      {"far pointer ignores the rectangle", hd, 700, 300, {600, 290, 10, 10}, {688, 316, false, 520}},
      {"no room either way keeps 32", {0, 0, 1920, 50}, 600, 20, {}, {588, 36, false, 32}},
      {"work area offset", {100, 50, 800, 600}, 150, 100, {}, {138, 116, false, 520}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(computePlacement(c.work, kPopupMaxHeight, c.px, c.py, c.word), c.want);
  }
  // Above-placement grows upward from the anchor: a 300-high frame at anchor 994 starts at 994 -
  // 300 = 694.
  EXPECT_EQ(placementFrame({488, 994, true, 520}, 300), (ui::Rect{488, 694, kPopupWidth, 300}));
}

TEST(PopupWindow, ShowsWithoutFocusAtTheFittedHeightAndHides) {
  Card c;
  fillWord(c.s());
  // The pointer at 110,210 lies inside the word rectangle {100,200,40,20}, so placement uses the
  // rectangle: x 100 - 12 = 88 and y = 200 + 20 + 6 = 226.
  c.popup.show(110, 210, c.s().capture.WordRect);
  auto& win = static_cast<ui::HeadlessWindow&>(c.popup.window());
  EXPECT_TRUE(win.visible());
  EXPECT_FALSE(win.activated());
  EXPECT_EQ(c.told, std::vector<bool>{true});
  // Measured before it was mapped: the frame already has the card's height.
  ui::Rect fr = win.frame();
  EXPECT_EQ(fr.x, 88);
  EXPECT_EQ(fr.y, 226);
  EXPECT_EQ(fr.w, kPopupWidth);
  EXPECT_GT(fr.h, 160);
  EXPECT_EQ(fr.h, c.s().height);
  EXPECT_TRUE(win.spec().panel);

  // Hide must clear pin and keyboard, bump gen once and report false; a second hide of a hidden
  // popup must leave gen alone.
  uint64_t gen = c.s().gen;
  c.s().pinned = true;
  c.popup.takeKeyboard();
  EXPECT_TRUE(win.keyboard());
  c.popup.hide();
  EXPECT_FALSE(win.visible());
  EXPECT_FALSE(win.keyboard());
  EXPECT_FALSE(c.s().pinned);
  EXPECT_EQ(c.s().gen, gen + 1);
  EXPECT_EQ(c.told, (std::vector<bool>{true, false}));
  c.popup.hide();
  EXPECT_EQ(c.s().gen, gen + 1);
}

TEST(PopupWindow, CloseRequestHidesUntilQuitting) {
  ui::HeadlessHost host;
  bool quitting = false;
  Popup popup({.host = &host, .quitting = [&] { return quitting; }});
  popup.show(100, 100, {});
  auto& win = static_cast<ui::HeadlessWindow&>(popup.window());
  // A close request is refused, returning false, but still hides the popup; only once quitting
  // reports true is the close allowed.
  EXPECT_FALSE(win.requestClose());
  EXPECT_FALSE(popup.state().visible);
  quitting = true;
  EXPECT_TRUE(win.requestClose());
}

TEST(PopupWindow, MovedCountsADragNotTheWindowManagersNudge) {
  Card c;
  fillWord(c.s());
  c.popup.show(110, 210, c.s().capture.WordRect);
  auto& win = c.popup.window();
  ui::Rect asked = win.frame();
  // The window manager puts it 5 DIP lower; the next frame observes where it stands.
  win.setFrame({asked.x, asked.y + 5, asked.w, asked.h});
  win.view().frame(c.host.nowMs(), {asked.w, asked.h}, c.host.theme());
  EXPECT_FALSE(c.popup.moved());
  win.setFrame({asked.x + 30, asked.y + 5, asked.w, asked.h});
  // A 30 DIP horizontal shift from the observed position counts as the user's drag, unlike the 5
  // DIP nudge; hide clears the flag.
  EXPECT_TRUE(c.popup.moved());
  c.popup.hide();
  EXPECT_FALSE(c.popup.moved());
}

TEST(PopupWindow, CardContainsWithSlack) {
  Card c;
  fillWord(c.s());
  c.popup.show(110, 210, c.s().capture.WordRect);
  ui::Rect fr = c.popup.window().frame();
  ui::Rect card = c.s().cardBox;
  ASSERT_GT(card.h, 0);
  // The card's right edge is inclusive. The third argument widens the box, so with 24 of slack
  // right + 24 is inside and right + 25 is not.
  double right = fr.x + card.x + card.w;
  EXPECT_TRUE(c.popup.cardContains(right, fr.y + 10, 0));
  EXPECT_FALSE(c.popup.cardContains(right + 1, fr.y + 10, 0));
  EXPECT_TRUE(c.popup.cardContains(right + 24, fr.y + 10, 24));
  EXPECT_FALSE(c.popup.cardContains(right + 25, fr.y + 10, 24));
}

TEST(PopupWindow, UpdateDropsResultsOfOldContent) {
  Card c;
  uint64_t gen = c.s().gen;
  c.popup.update(gen, [](PopupState& s) { s.aiText = "new"; });
  // An update is applied only if its gen equals the state's gen when it runs; a newer gen is
  // dropped just like an older one.
  c.popup.update(gen + 1, [](PopupState& s) { s.aiText = "stale"; });
  c.host.pump();
  EXPECT_EQ(c.s().aiText, "new");
  ++c.s().gen;
  // Queued under the gen that was current before the bump, so the pump discards it.
  c.popup.update(gen, [](PopupState& s) { s.aiText = "late"; });
  c.host.pump();
  EXPECT_EQ(c.s().aiText, "new");
}

// A stream is let go once it ends, whether text came through it or not.
TEST(PopupWindow, EndedStreamsAreLetGo) {
  Card c;
  auto apply = [](PopupState& s, const std::string& more) { s.aiText += more; };
  auto silent = c.popup.openStream(c.s().gen, apply);
  auto talking = c.popup.openStream(c.s().gen, apply);
  auto stale = c.popup.openStream(c.s().gen, apply);
  talking->add("text");
  c.host.pump();
  EXPECT_EQ(c.s().aiText, "text");
  // Open streams are counted until they close, whether or not they delivered text.
  EXPECT_EQ(c.popup.streamCount(), 3u);
  silent->close();
  talking->close();
  c.host.pump();
  EXPECT_EQ(c.popup.streamCount(), 1u);
  // One of an earlier content, ended after the next began.
  ++c.s().gen;
  // Closed after gen moved on, yet it is still released; the count reaches zero.
  stale->close();
  c.host.pump();
  EXPECT_EQ(c.popup.streamCount(), 0u);
}

// A report's note under a card at its tallest stays inside the window.
TEST(PopupWindow, TheReportNoteIsNotCutAtTheBottom) {
  Card c;
  fillWord(c.s());
  c.s().ai = aiDone;
  std::string longText;
  // About 2000 characters of explanation push the card past 480 of the 520 window height, close to
  // the tallest it can grow.
  for (int i = 0; i < 400; ++i) longText += "word ";
  c.s().aiText = "MEANING: 拿\nEXPLANATION: " + longText;
  c.popup.show(110, 210, c.s().capture.WordRect);
  c.w.advance(100);
  ASSERT_GT(c.s().height, 480);
  c.s().reportNote =
      "已保存问题报告：/home/someone/.local/share/quillsnap/reports/report-20261216-021500.json";
  c.popup.changed();
  c.w.advance(100);
  auto note = c.w.find("report-note");
  ASSERT_TRUE(note);
  // The half-pixel allows for float rounding of the note's bounds against the integer height.
  EXPECT_LE(note->bounds.y + note->bounds.h, float(c.s().height) + 0.5f) << c.s().height;
}

TEST(PopupWindow, NeverShrinksWhileStreamingThenFits) {
  Card c;
  fillWord(c.s());
  c.s().ai = aiStreaming;
  std::string longText;
  for (int i = 0; i < 120; ++i) longText += "word ";
  c.s().aiText = "MEANING: 拿\nEXPLANATION: " + longText;
  c.popup.show(110, 210, c.s().capture.WordRect);
  // Height measured while streaming the long text; shorter text must not shrink the card until the
  // answer is done.
  int tall = c.s().height;
  c.s().aiText = "MEANING: 拿";
  c.popup.changed();
  c.w.advance(100);
  EXPECT_EQ(c.s().height, tall);
  c.s().ai = aiDone;
  c.popup.changed();
  c.w.advance(100);
  EXPECT_LT(c.s().height, tall);
}

TEST(PopupWindow, RevealTimerOfAnEarlierShowDoesNothing) {
  Card c;
  c.s().message = "没有取到词：光标处没有识别到可以查的词";
  c.popup.show(100, 100, {});
  auto& win = static_cast<ui::HeadlessWindow&>(c.popup.window());
  // A shown popup starts fully transparent and is revealed later by a timer.
  EXPECT_EQ(win.opacity(), 0);
  c.popup.hide();
  c.host.advance(100);
  c.popup.show(100, 100, {});
  // The timing puts the reveal delay above 200 ms and at most 300 ms after a show. At 300 ms the
  // first show's timer fires but carries the old gen, while the second show's timer, only 200 ms
  // old, has not fired.
  c.host.advance(200);  // the first timer's time has come; its gen is stale
  EXPECT_EQ(win.opacity(), 0);
  c.host.advance(100);
  EXPECT_EQ(win.opacity(), 1);
}

// Resident kilobytes of this process's mappings of the CJK font files.
long residentCjkFontKB() {
  // Each mapping in smaps starts with a header line whose address range, hex digits around a dash,
  // comes before the first space. The Rss lines that follow belong to that mapping.
  std::ifstream in("/proc/self/smaps");
  std::string line;
  bool inFont = false;
  long kb = 0;
  while (std::getline(in, line)) {
    // A header line resets inFont, so only Rss lines of the font's own mappings are added up.
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
        line.find('-') < line.find(' ')) {
      inFont = line.find("NotoSansCJK") != std::string::npos;
      continue;
    }
    long v = 0;
    // Every other line of a font mapping fails this scan and adds nothing.
    if (inFont && std::sscanf(line.c_str(), "Rss: %ld kB", &v) == 1) kb += v;
  }
  return kb;
}

// Han text drawn as the card draws it, so that its glyphs touch the font files' pages.
void drawHan() {
  // An 8-bit alpha surface is enough, since only the glyph rasterising matters here, not the
  // picture.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 800, 60);
  cairo_t* cr = cairo_create(s);
  PangoLayout* l = ui::NewLayout("谢谢你们的帮助，我们明天见。漢字の読み方", 20, 400);
  pango_cairo_show_layout(cr, l);
  // Released in reverse order of creation: layout, then context, then surface.
  g_object_unref(l);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

// A card left hidden gives back the font pages its text touched, a little after the hide; one
// shown again before then (the next lookup of a row) keeps them, and gives them back once it is
// left hidden.
TEST(PopupWindow, AHiddenCardGivesItsFontPagesBackUnlessShownAgainSoon) {
  struct Case {
    const char* name;
    // A negative value means the second show is skipped and the card stays hidden.
    double showAgainAfterMs;  // < 0: left hidden
  };
  for (const Case& k :
       {Case{"left hidden", -1}, Case{"shown again soon", 300}, Case{"shown again at once", 0}}) {
    SCOPED_TRACE(k.name);
    Card c;
    fillWord(c.s());
    c.popup.show(110, 210, c.s().capture.WordRect);
    drawHan();
    ASSERT_GT(residentCjkFontKB(), 0) << "drawing Han text touched no page of the CJK fonts";
    c.popup.hide();
    // The pages must outlast the hide itself, so a quick second lookup does not reload them.
    EXPECT_GT(residentCjkFontKB(), 0) << "the hide itself gave the pages back";
    if (k.showAgainAfterMs >= 0) {
      c.host.advance(k.showAgainAfterMs);
      c.popup.show(110, 210, c.s().capture.WordRect);
      // Five seconds while shown again must not give the pages back, though a hidden card would
      // have by then.
      c.host.advance(5000);
      EXPECT_GT(residentCjkFontKB(), 0) << "a card shown again gave its pages back while shown";
      c.popup.hide();
    }
    c.host.advance(5000);
    EXPECT_EQ(residentCjkFontKB(), 0) << "a card left hidden kept its font pages";
  }
}

TEST(WordView, SensesTagsAndCount) {
  Card c;
  fillWord(c.s());
  c.s().vocabWord = "take";
  c.s().lookups = 2;
  c.w.frame();
  // Only four of the six senses and three of the five tags are drawn. Known tags get display
  // names, while the unrecognised xy is simply upper-cased.
  EXPECT_EQ(c.w.findAll("sense-").size(), 4u);
  EXPECT_EQ(c.w.findAll("tag-").size(), 3u);
  EXPECT_EQ(c.text("tag-0"), "CET4");
  EXPECT_EQ(c.text("tag-1"), "高考");
  EXPECT_EQ(c.text("tag-2"), "XY");
  EXPECT_EQ(c.text("phonetic"), "/teɪk/");
  // The lookup count is shown from the second lookup on; with lookups at 1 the element is gone.
  EXPECT_EQ(c.text("lookups"), "第 2 次查");
  EXPECT_EQ(c.w.find("vocab")->label, "加入生词本");
  EXPECT_FALSE(c.w.has("base-form"));
  c.s().lookups = 1;
  c.s().inVocab = true;
  c.w.frame();
  EXPECT_FALSE(c.w.has("lookups"));
  EXPECT_EQ(c.w.find("vocab")->label, "已在生词本里，点一下移出");
  int clicks = 0;
  c.s().onVocab = [&] { ++clicks; };
  c.w.click("vocab");
  EXPECT_EQ(clicks, 1);
  c.s().vocabWord.clear();
  c.w.frame();
  // With no vocabWord there is nothing to add, so the vocabulary button is not drawn.
  EXPECT_FALSE(c.w.has("vocab"));
}

TEST(WordView, SenseParts) {
  struct Case {
    const char* sense;
    SenseParts want;
  };
  const Case cases[] = {
      {"vt. [口] to take", {"vt.", "口", "to take"}},
      {"[美] color", {"", "美", "color"}},
      {"n.dog", {"n.", "", "dog"}},
      {"plain words", {"", "", "plain words"}},
      {"N. upper", {"", "", "N. upper"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitSense(c.sense), c.want) << c.sense;
}

TEST(WordView, BaseFormLine) {
  struct Case {
    const char* token;
    const char* word;
    const char* reading;
    const char* inflectedFrom;
    const char* want;  // nullptr: no line
  };
  const Case cases[] = {
      {"-ing", "ing", "", "", nullptr},
      {"went", "go", "", "went", "went 的原形是 go"},
      {"went", "go", "gou", "went", "went 的原形是 go（gou）"},
      {"Colour", "color", "", "", "词条：color"},
      {"TAKE", "take", "", "", nullptr},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.token);
    Card c;
    fillWord(c.s());
    c.s().capture.Token = k.token;
    core::Entry e;
    e.Word = k.word;
    e.Reading = k.reading;
    e.Senses = {"x"};
    c.s().dict.Main = e;
    c.s().dict.InflectedFrom = k.inflectedFrom;
    c.w.frame();
    if (k.want)
      EXPECT_EQ(c.text("base-form"), k.want);
    else
      EXPECT_FALSE(c.w.has("base-form"));
  }
}

TEST(WordView, ContextByState) {
  Card c;
  fillWord(c.s());
  c.s().ai = aiWaiting;
  c.w.frame();
  EXPECT_TRUE(c.w.has("senses"));
  // While the context answer is awaited, its placeholder shows alongside the dictionary senses,
  // and the sentence placeholder only if sentence translation is on.
  EXPECT_TRUE(c.w.has("ai-waiting"));
  EXPECT_TRUE(c.w.has("sentence-waiting"));
  c.s().ctxTrOn = false;
  c.w.frame();
  EXPECT_FALSE(c.w.has("sentence-waiting"));

  c.s().ctxTrOn = true;
  c.s().ai = aiStreaming;
  // Labelled lines are split out of the streamed answer even before it is done: MEANING becomes
  // the first line, and SENTENCE feeds the sentence translation.
  c.s().aiText = "MEANING: 拿\nEXPLANATION: 这里是选路\nSENTENCE: 请走左边第二条路。";
  c.w.frame();
  EXPECT_EQ(c.text("ai-line-0"), "拿");
  EXPECT_EQ(c.text("sentence-tr"), "请走左边第二条路。");

  c.s().ai = aiFailed;
  c.s().aiText = std::string(200, 'e');
  c.w.frame();
  // Error text is cut to 160 characters and an ellipsis appended.
  EXPECT_EQ(c.text("ai-error"), "语境解释失败：" + std::string(160, 'e') + "…");

  // No usable model, a dictionary: senses, the sentence and the note, no 语境 section.
  c.s().ai = aiIdle;
  c.s().aiText = "语境解释已关闭";
  c.s().ctxTr = aiFailed;
  c.s().ctxTrText = "连不上";
  c.w.frame();
  EXPECT_FALSE(c.w.has("context"));
  EXPECT_EQ(c.text("ai-note"), "语境解释已关闭");
  EXPECT_EQ(c.text("sentence-error"), "这句没翻译出来：连不上");

  // Without a dictionary lookup, the context section shows and the hint replaces the not-found
  // line. Once a lookup was made but found nothing, the not-found line appears.
  c.s().dict = {};
  c.s().dictUsed = false;
  c.s().dictHint = "可以在 设置 → 词典 下载「英汉」，查词时显示离线释义";
  c.w.frame();
  EXPECT_TRUE(c.w.has("context"));
  EXPECT_FALSE(c.w.has("not-found"));
  EXPECT_TRUE(c.w.has("dict-hint"));
  c.s().dictUsed = true;
  c.w.frame();
  EXPECT_EQ(c.text("not-found"), "离线词典未收录");

  // A one-word capture shows no sentence block.
  c.s().capture.Sentence = c.s().capture.Line = "take";
  c.w.frame();
  EXPECT_FALSE(c.w.has("sentence-block"));
}

TEST(WordView, FollowUps) {
  Card c;
  fillWord(c.s());
  c.s().canAsk = true;
  std::vector<std::pair<std::string, std::string>> asked;
  c.s().onAsk = [&](std::string l, std::string q) { asked.emplace_back(l, q); };
  c.w.frame();
  // A suggestion chip passes its label as both the label and the question.
  ASSERT_TRUE(c.w.click("ask-更多例句"));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].first, "更多例句");

  ASSERT_TRUE(c.w.click("question"));
  // A blank question is not sent and is left as typed. Focusing the field takes the window's
  // keyboard and sets keyed.
  c.w.type("   ");
  c.w.press(ui::keys::Enter);
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(c.s().question, "   ");
  EXPECT_TRUE(c.s().keyed);
  EXPECT_TRUE(static_cast<ui::HeadlessWindow&>(c.popup.window()).keyboard());

  c.s().question = " why here? ";
  c.w.press(ui::keys::Enter);
  ASSERT_EQ(asked.size(), 2u);
  // A typed question is trimmed, sent as both label and question, and the field is cleared.
  EXPECT_EQ(asked[1], (std::pair<std::string, std::string>{"why here?", "why here?"}));
  EXPECT_EQ(c.s().question, "");

  c.s().followUps = {{"近义词辨析", "q", "", aiWaiting}};
  c.w.frame();
  // While any follow-up is still waiting, the chips are disabled and clicks on them do nothing.
  EXPECT_TRUE(c.w.find("ask-更多例句")->disabled);
  c.w.click("ask-更多例句");
  EXPECT_EQ(asked.size(), 2u);
  c.s().followUps[0] = {"近义词辨析", "q", std::string(130, 'x'), aiFailed};
  c.w.frame();
  // A follow-up's error is cut to 120 characters plus an ellipsis, after the label.
  EXPECT_EQ(c.text("follow-up-0"), "近义词辨析 没有回答：" + std::string(120, 'x') + "…");
}

TEST(Bars, LanguageLabelAndStatusLine) {
  struct Case {
    PopupMode mode;
    const char* lang;
    const char* trSrc;
    const char* trTgt;
    const char* want;
  };
  const Case cases[] = {
      {modeWord, "en", "", "en", "英语"},
      {modeWord, "en", "", "zh-Hans", "英语 → 简体中文"},
      {modeSentence, "en", "zh-Hans", "zh-Hant", "简体中文 → 繁体中文"},
      {modeWord, "en", "", "", ""},
      {modeWord, "xx", "", "en", "英语 → 英语"},
  };
  for (const auto& k : cases) {
    PopupState s;
    s.mode = k.mode;
    s.capture.Lang = k.lang;
    s.trSrc = k.trSrc;
    s.trTgt = k.trTgt;
    EXPECT_EQ(langLabel(s), k.want) << k.lang << " " << k.trTgt;
  }
  PopupState s;
  s.capture.Method = "UIA";
  s.elapsed = 120;
  s.trProvider = "gpt-x";
  // An empty app name is shown as unknown and the method is shown under its own display name. Word
  // mode leaves out the provider.
  EXPECT_EQ(statusLine(s), "未知应用 · AT-SPI · 120 ms");
  s.mode = modeSentence;
  s.capture.AppName = "kitty";
  s.capture.Method = "OCR";
  EXPECT_EQ(statusLine(s), "kitty · OCR · 120 ms · gpt-x");
  s.mode = modeWrite;
  // Write mode drops the elapsed time and names the selection with its method in brackets.
  EXPECT_EQ(statusLine(s), "kitty · 选中的文字（OCR） · gpt-x");
}

TEST(Bars, TabsPinCloseAndCopy) {
  Card c;
  fillWord(c.s());
  std::vector<PopupMode> modes;
  c.s().onMode = [&](PopupMode m) { modes.push_back(m); };
  c.w.frame();
  EXPECT_FALSE(c.w.find("mode-句子")->disabled);
  EXPECT_FALSE(c.w.find("mode-段落")->disabled);
  // Clicking the tab of the current mode reports nothing; only the change to paragraph does.
  c.w.click("mode-单词");
  c.w.click("mode-段落");
  EXPECT_EQ(modes, std::vector<PopupMode>{modeParagraph});
  c.s().capture.Paragraph = c.s().capture.Sentence;
  c.w.frame();
  // A paragraph no longer than its sentence adds nothing, so that tab is disabled and ignores
  // clicks.
  EXPECT_TRUE(c.w.find("mode-段落")->disabled);
  c.w.click("mode-段落");
  EXPECT_EQ(modes.size(), 1u);

  // The close button only appears once the card is pinned.
  EXPECT_FALSE(c.w.has("close"));
  c.w.click("pin");
  EXPECT_TRUE(c.s().pinned);
  c.popup.show(110, 210, c.s().capture.WordRect);
  c.w.frame();
  EXPECT_EQ(c.w.find("pin")->label, "已钉住，点一下取消");
  c.w.click("close");
  EXPECT_FALSE(c.s().visible);

  c.s().mode = modeSentence;
  c.s().source = c.s().capture.Sentence;
  c.s().tr = aiStreaming;
  c.s().trText = "请走";
  c.w.frame();
  // Copy is offered only for a finished translation, not a partial stream.
  EXPECT_FALSE(c.w.has("copy"));
  c.s().tr = aiDone;
  c.s().trText = "请走左边第二条路。";
  c.w.frame();
  EXPECT_EQ(c.text("copy"), "复制译文");
  c.w.click("copy");
  EXPECT_EQ(c.host.clipboardLog().back(), "请走左边第二条路。");
  // After a click the button's text changes to confirm the copy.
  EXPECT_EQ(c.text("copy"), "已复制");

  c.s().tr = aiFailed;
  c.s().trText = std::string(250, 'e');
  c.w.frame();
  // Translation errors are cut to 200 characters plus an ellipsis.
  EXPECT_NE(c.text("translation").find("翻译失败：" + std::string(200, 'e') + "…"), std::string::npos);
}

// The write assistant's view: both tabs, the rewrite, replace only once it is done.
TEST(Bars, WriteMode) {
  Card c;
  c.s().mode = modeWrite;
  c.s().capture.Method = "剪贴板";
  c.s().capture.AppName = "gedit";
  c.s().source = "I has a apple.";
  c.s().writeKind = 1;
  c.s().trSrc = c.s().trTgt = "en";
  c.s().tr = aiWaiting;
  std::vector<int> kinds;
  int replaced = 0;
  c.s().onWriteKind = [&](int k) { kinds.push_back(k); };
  c.s().onReplace = [&] { ++replaced; };
  c.w.frame();
  EXPECT_NE(c.text("translation").find("正在润色…"), std::string::npos);
  EXPECT_EQ(c.text("status"), "gedit · 选中的文字（剪贴板）");
  EXPECT_EQ(c.text("source"), "I has a apple.");
  EXPECT_FALSE(c.w.has("replace"));
  EXPECT_FALSE(c.w.has("copy"));
  // writeKind 1 is the current tab, so only the other tab's click reports, with kind 0, once the
  // host is pumped.
  c.w.click("mode-润色");
  c.w.click("mode-翻译");
  c.host.pump();
  EXPECT_EQ(kinds, std::vector<int>{0});

  c.s().tr = aiDone;
  c.s().trText = "I have an apple.";
  c.w.frame();
  EXPECT_EQ(c.text("copy"), "复制");
  c.w.click("replace");
  c.host.pump();
  EXPECT_EQ(replaced, 1);
  c.s().onReplace = nullptr;
  c.w.frame();
  // Replace needs both a finished rewrite and a handler; clearing onReplace removes the button.
  EXPECT_FALSE(c.w.has("replace"));

  c.s().tr = aiFailed;
  c.s().trText = "连不上";
  c.w.frame();
  EXPECT_NE(c.text("translation").find("连不上"), std::string::npos);
  // In write mode a failure shows the raw error without the translation-failed prefix.
  EXPECT_EQ(c.text("translation").find("翻译失败"), std::string::npos);
}

TEST(Bars, WordMeaningInSentenceMode) {
  Card c;
  fillWord(c.s());
  c.s().mode = modeSentence;
  c.s().source = c.s().capture.Sentence;
  c.s().tr = aiWaiting;
  c.s().ai = aiWaiting;
  c.w.frame();
  EXPECT_TRUE(c.w.has("meaning-waiting"));
  c.s().ai = aiFailed;
  c.w.frame();
  // A failed context answer hides the word-meaning block instead of showing an error.
  EXPECT_FALSE(c.w.has("word-meaning"));
  c.s().ai = aiIdle;
  c.w.frame();
  // With no context answer the first dictionary sense stands in as the meaning.
  EXPECT_EQ(c.text("meaning"), "vt. [口] to take");
  c.s().ai = aiDone;
  // Chinese labels are parsed like the English MEANING and EXPLANATION ones.
  c.s().aiText = "语境义：拿\n解释：选一条路";
  c.w.frame();
  EXPECT_EQ(c.text("meaning"), "拿");
  EXPECT_EQ(c.text("meaning-explanation"), "选一条路");
}

TEST(MoreMenu, EntriesPerState) {
  auto labels = [](const ui::Menu& m) {
    std::vector<std::string> out;
    for (const auto& e : m.entries())
      out.push_back(e.type == ui::MenuEntry::Type::Separator ? "-" : e.label + (e.enabled ? "" : " (off)"));
    return out;
  };
  Card c;
  fillWord(c.s());
  {
    ui::Menu m;
    buildMoreMenu(m, c.popup);
    // The report entry is off while no onReport handler is set.
    EXPECT_EQ(labels(m),
              (std::vector<std::string>{"复制单词", "复制所在的句子", "-", "结果不对… (off)", "设置…"}));
  }
  int opened = 0, reports = 0;
  c.s().onOpenVocab = [&] { ++opened; };
  c.s().onReport = [&] { ++reports; };
  // With no sentence the copy-sentence entry disappears; with onOpenVocab set, the vocabulary
  // entry appears.
  c.s().capture.Sentence = c.s().capture.Line = "";
  {
    ui::Menu m;
    buildMoreMenu(m, c.popup);
    EXPECT_EQ(labels(m), (std::vector<std::string>{"复制单词", "打开生词本", "-", "结果不对…", "设置…"}));
    m.choose(size_t(m.indexOf("复制单词")));
    m.choose(size_t(m.indexOf("打开生词本")));
    // Settings has no handler here, so choosing it must be harmless.
    m.choose(size_t(m.indexOf("设置…")));  // not set: skipped
    c.host.pump();
    EXPECT_EQ(c.host.clipboardLog().back(), "take");
    EXPECT_EQ(opened, 1);
  }
  c.s().reportNote = "已保存问题报告";
  c.s().mode = modeParagraph;
  c.s().source = "Turn at the bank.";
  {
    ui::Menu m;
    buildMoreMenu(m, c.popup);
    // Once a report note exists, reporting is off again. Paragraph mode offers to copy the source
    // text instead of the word.
    EXPECT_EQ(labels(m), (std::vector<std::string>{"复制原文", "-", "结果不对… (off)", "设置…"}));
    m.choose(0);
    EXPECT_EQ(c.host.clipboardLog().back(), "Turn at the bank.");
  }
  c.w.frame();
  ASSERT_TRUE(c.w.click("more"));
  EXPECT_TRUE(c.w.window().openMenu().has_value());
}

TEST(Message, OneLineOnly) {
  Card c;
  c.s().message = "没有取到词：光标处没有识别到可以查的词";
  c.w.frame();
  EXPECT_EQ(c.text("message"), "没有取到词：光标处没有识别到可以查的词");
  // A message card is a single line, drawn without the top and bottom bars.
  EXPECT_FALSE(c.w.has("top-bar"));
  EXPECT_FALSE(c.w.has("bottom-bar"));
}

TEST(PopupGolden, CardInBothThemes) {
  const char* src = std::getenv("QS_SOURCE_DIR");
  if (!src) GTEST_SKIP() << "QS_SOURCE_DIR unset";
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    Card c;
    c.host.setTheme({.dark = dark});
    fillWord(c.s());
    c.s().capture.Token = "take";
    c.s().ai = aiDone;
    c.s().aiText = "MEANING: 选（路）\nEXPLANATION: 这里指选择走哪条路。\nSENTENCE: 请走左边第二条路。";
    c.s().vocabWord = "take";
    c.s().lookups = 3;
    c.s().canAsk = true;
    // A fixed placement keeps the picture independent of pointer position.
    c.s().place = {0, 0, false, 520};
    c.w.advance(400);
    ui::Rect card = c.s().cardBox;
    ASSERT_GT(card.h, 100);
    std::string name = std::string("popup-word-") + (dark ? "dark" : "light") + ".png";
    std::string golden = std::string(src) + "/app/popup/testdata/" + name;
    std::string out = (std::filesystem::temp_directory_path() / ("qs-app-" + name)).string();
    // With QS_UPDATE_GOLDENS set, the goldens are rewritten instead of compared.
    if (std::getenv("QS_UPDATE_GOLDENS")) {
      ASSERT_TRUE(c.w.renderPng(golden).has_value());
      continue;
    }
    auto diff = c.w.differingPixels(golden, out, 40);
    ASSERT_TRUE(diff.has_value()) << golden;
    // Allows differing pixels up to one in 500 of a kPopupWidth by 520 area; the rendered picture
    // is written to out for inspection.
    EXPECT_LE(*diff, int(kPopupWidth) * 520 / 500) << "picture: " << out << " golden: " << golden;
  }
}

}  // namespace
}  // namespace qs::app
