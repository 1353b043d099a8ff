// Recognised capture with a fake engine over a synthetic shot whose pixels encode their own
// position, so the fake knows which part of the screen it was handed.
#include "platform/capture/ocr_capture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/base/utf8.h"
#include "platform/text/word_picking.h"

namespace qs::platform {
namespace {

using namespace std::chrono_literals;

constexpr int kBias = 1024;

// A line of the fake screen, each rune 10 px wide, in the pixels of a lookup's 900x400 shot
// around the same point (a wider shot reaches to negative ones).
struct ScreenLine {
  std::string text;
  int x, y, h;
};

// The position an image's first pixel encodes, in the lookup shot's pixels.
std::pair<int, int> Origin(const ppocr::Image& img) {
  const uint8_t* p = img.Pix;
  if (img.Fmt == ppocr::Format::BGRA)
    return {(p[1] | ((p[2] & 15) << 8)) - kBias, (p[0] | ((p[2] >> 4) << 8)) - kBias};
  return {(p[1] | ((p[0] & 15) << 8)) - kBias, (p[2] | ((p[0] >> 4) << 8)) - kBias};
}

class FakeEngine : public TextRecognizer {
 public:
  std::vector<ScreenLine> screen;
  std::vector<std::pair<int, int>> sizes;  // the image sizes it was given
  std::vector<ppocr::Image> images;        // and the images, valid only during the call
  bool clip = false;                       // lines the image cuts at a side are read cut there
  Result<std::vector<ppocr::Line>> Recognize(const ppocr::Image& img) override {
    sizes.emplace_back(img.Width, img.Height);
    images.push_back(img);
    if (img.Width < 8 || img.Height < 8) return core::Fail("图片太小");
    auto [ox, oy] = Origin(img);
    std::vector<ppocr::Line> out;
    for (const auto& s : screen) {
      int n = static_cast<int>(core::RuneCount(s.text));
      ppocr::Line l;
      l.Text = s.text;
      l.Bounds = {s.x - ox, s.y - oy, s.x - ox + 10 * n, s.y - oy + s.h};
      if (l.Bounds.MinY < 0 || l.Bounds.MaxY > img.Height) continue;
      if (!clip && (l.Bounds.MinX < 0 || l.Bounds.MaxX > img.Width)) continue;
      int i = 0;
      std::u32string text;
      for (char32_t r : core::ToRunes(s.text)) {
        const int x0 = l.Bounds.MinX + 10 * i++;
        if (x0 < 0 || x0 + 10 > img.Width) continue;
        l.Chars.push_back({r, double(x0), double(x0 + 10)});
        text += r;
      }
      if (l.Chars.empty()) continue;
      l.Text = core::FromRunes(text);
      l.Bounds.MinX = static_cast<int>(l.Chars.front().X0),
      l.Bounds.MaxX = static_cast<int>(l.Chars.back().X1);
      out.push_back(std::move(l));
    }
    return out;
  }
};

// Each pixel holds its place in the lookup shot's pixels around the centre, plus kBias.
class FakeShots : public ShotSource {
 public:
  std::vector<std::array<double, 4>> calls;
  Result<Shot> Grab(double cx, double cy, double hw, double hh) override {
    calls.push_back({cx, cy, hw, hh});
    Shot s;
    s.Width = static_cast<int>(2 * hw), s.Height = static_cast<int>(2 * hh), s.Stride = s.Width * 4;
    auto pix = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(s.Stride) * s.Height);
    const int dx = kBias + 450 - s.Width / 2, dy = kBias + 200 - s.Height / 2;
    for (int sy = 0; sy < s.Height; ++sy)
      for (int sx = 0; sx < s.Width; ++sx) {
        uint8_t* p = pix->data() + static_cast<size_t>(sy) * s.Stride + 4 * sx;
        const int x = sx + dx, y = sy + dy;
        p[0] = y & 255, p[1] = x & 255, p[2] = static_cast<uint8_t>((x >> 8) | ((y >> 8) << 4)), p[3] = 255;
      }
    s.Pix = pix;
    s.Frame = {cx - hw, cy - hh, 2 * hw, 2 * hh};
    return s;
  }
};

struct Fixture {
  std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
  std::shared_ptr<FakeShots> shots = std::make_shared<FakeShots>();
  core::FakeClock clock{core::Clock::TimePoint(std::chrono::hours(1000))};
  int loads = 0;
  OCRCapture ocr{[this]() -> Result<std::shared_ptr<TextRecognizer>> {
                   ++loads;
                   return std::shared_ptr<TextRecognizer>(engine);
                 },
                 shots, clock};
};

TEST(OCRCapture, LookupReadsTheStripFirstThenRefines) {
  Fixture f;
  // Shot pixels = DIP here; the pointer (1000, 500) is at shot pixel (450, 200).
  f.engine->screen = {{"an earlier line of text", 300, 120, 20},
                      {"hello world again", 380, 190, 20},
                      {"a later line of text", 300, 260, 20}};
  auto r = f.ocr.RecognizeAt(core::Context::Background(), false, 1000, 500);
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(f.shots->calls.size(), 1u);
  // Wider at the sides than the 900x400 read, for lines running past it.
  EXPECT_EQ(f.shots->calls[0], (std::array<double, 4>{1000, 500, 960, 200}));
  EXPECT_EQ(f.engine->sizes[0], (std::pair<int, int>{720, 96}));  // 640..1360 x 452..548
  EXPECT_EQ(r->C.Token, "world");
  EXPECT_EQ(r->C.Method, "OCR");
  EXPECT_EQ(r->C.WordRect, (core::Rect{990, 490, 50, 20}));
  EXPECT_EQ(r->C.PrevLine, "");  // the strip holds one line only
  ASSERT_TRUE(r->Refinement);
  auto refined = r->Refinement();
  EXPECT_FALSE(refined.Err);
  // A band of the shot around the pointer's row first, the full width and a few lines each way.
  EXPECT_EQ(f.engine->sizes[1], (std::pair<int, int>{900, 192}));
  EXPECT_EQ(refined.C.Token, "world");
  EXPECT_EQ(refined.C.PrevLine, "an earlier line of text");
  EXPECT_EQ(refined.C.NextLine, "a later line of text");
}

// The same screen read box by box, as the real engine does: it counts the boxes it read.
class StagedEngine : public FakeEngine {
 public:
  std::vector<std::string> read;              // the text of each box read, in order
  std::vector<std::string> asked;             // those of them read as the box the capture is for
  std::vector<std::pair<int, int>> detected;  // the sizes of the areas detected
  bool Staged() const override { return true; }
  Result<ppocr::Line> ReadFor(const ppocr::Image& img, const ppocr::Box& box) override {
    auto l = Read(img, box);
    if (l) asked.push_back(l->Text);
    return l;
  }
  Result<std::vector<ppocr::Box>> Detect(const ppocr::Image& img) override {
    detected.emplace_back(img.Width, img.Height);
    auto lines = Recognize(img);
    if (!lines) return core::Fail(lines.error());
    std::vector<ppocr::Box> boxes;
    for (const auto& l : *lines) boxes.push_back(l.Bounds);
    return boxes;
  }
  Result<ppocr::Line> Read(const ppocr::Image& img, const ppocr::Box& box) override {
    auto lines = Recognize(img);
    if (!lines) return core::Fail(lines.error());
    for (auto& l : *lines) {
      if (l.Bounds == box) {
        read.push_back(l.Text);
        return l;
      }
      // A box the detection cut at its area's side: the part of the line inside it.
      if (clip && l.Bounds.MinY == box.MinY && l.Bounds.MaxY == box.MaxY && l.Bounds.MinX <= box.MinX &&
          l.Bounds.MaxX >= box.MaxX) {
        ppocr::Line part;
        std::u32string text;
        for (const auto& ch : l.Chars) {
          if (ch.X0 < box.MinX || ch.X1 > box.MaxX) continue;
          part.Chars.push_back(ch);
          text += ch.Rune;
        }
        part.Text = core::FromRunes(text);
        part.Bounds = box;
        read.push_back(part.Text);
        return part;
      }
    }
    return ppocr::Line{};
  }
};

struct StagedFixture {
  std::shared_ptr<StagedEngine> engine = std::make_shared<StagedEngine>();
  std::shared_ptr<FakeShots> shots = std::make_shared<FakeShots>();
  core::FakeClock clock{core::Clock::TimePoint(std::chrono::hours(1000))};
  OCRCapture ocr{[this]() -> Result<std::shared_ptr<TextRecognizer>> { return engine; }, shots, clock};
};

// A paragraph in shot pixels, rows of 20 px, 24 px apart, every row starting at x 445, and a
// second paragraph far below; shifted by dy. The pointer stands at shot pixel (450, 200).
std::vector<ScreenLine> Rows(int dy) {
  std::vector<ScreenLine> rows = {
      {"First heading", 445, 94, 20},
      {"The old sailor repaired his", 445, 142, 20},
      {"boat near the quiet harbour and", 445, 166, 20},
      {"then slept until noon. A gull", 445, 190, 20},
      {"watched him from the mast. He", 445, 214, 20},
      {"woke at last.", 445, 238, 20},
      {"Another paragraph starts here far below", 445, 330, 20},
      {"and goes on for a second row.", 445, 354, 20},
  };
  for (auto& r : rows) r.y += dy;
  return rows;
}

TEST(OCRCapture, LookupReadsOnlyThePointersRowFirst) {
  StagedFixture f;
  f.engine->screen = Rows(0);
  auto r = f.ocr.RecognizeAt(core::Context::Background(), false, 1000, 500);  // "then"
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->C.Token, "then");
  EXPECT_EQ(f.engine->read, (std::vector<std::string>{"then slept until noon. A gull"}));
  auto refined = r->Refinement();
  ASSERT_FALSE(refined.Err) << refined.Err->Message();
  EXPECT_EQ(refined.C.Sentence,
            "The old sailor repaired his boat near the quiet harbour and then slept until noon.");
  EXPECT_EQ(refined.C.PrevLine, "boat near the quiet harbour and");
  EXPECT_EQ(refined.C.NextLine, "watched him from the mast. He");
  // The pointer's row is read once.
  EXPECT_EQ(std::count(f.engine->read.begin(), f.engine->read.end(), "then slept until noon. A gull"), 1);
}

// The sentence alone reads no row past it (the rest of the paragraph, the line beside it); the
// whole context after it gives the same sentence and reads no row, and detects no area, twice:
// also when the sentence was read on a wider shot, its row cut by the strip read first.
TEST(OCRCapture, TheSentenceAloneReadsOnlyItsRowsAndTheContextGoesOnFromThem) {
  struct Case {
    const char* what;
    std::vector<ScreenLine> screen;
    std::string sentence, after;  // after: a row past the sentence, read for the context only
  };
  const Case cases[] = {
      {"rows inside the shot", Rows(0),
       "The old sailor repaired his boat near the quiet harbour and then slept until noon.",
       "watched him from the mast. He"},
      {"the pointer's row cut by the strip",
       {{"then the quick brown fox jumps over the lazy dog and runs far away.", -100, 190, 20},
        {"The end came soon after that.", -100, 214, 20}},
       "then the quick brown fox jumps over the lazy dog and runs far away.",
       "The end came soon after that."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StagedFixture f;
    f.engine->clip = true;
    f.engine->screen = c.screen;
    auto r = f.ocr.RecognizeAt(core::Context::Background(), false, 1000, 500);
    ASSERT_TRUE(r) << r.error().Message();
    ASSERT_TRUE(r->Sentence);
    auto sentence = r->Sentence();
    ASSERT_FALSE(sentence.Err) << sentence.Err->Message();
    EXPECT_EQ(sentence.C.Sentence, c.sentence);
    EXPECT_EQ(std::count(f.engine->read.begin(), f.engine->read.end(), c.after), 0);
    auto context = r->Refinement();
    ASSERT_FALSE(context.Err) << context.Err->Message();
    EXPECT_EQ(context.C.Sentence, c.sentence);
    EXPECT_EQ(context.C.NextLine, c.after);
    std::vector<std::string> read = f.engine->read;
    std::sort(read.begin(), read.end());
    EXPECT_EQ(std::adjacent_find(read.begin(), read.end()), read.end());
    auto detected = f.engine->detected;
    std::sort(detected.begin(), detected.end());
    EXPECT_EQ(std::adjacent_find(detected.begin(), detected.end()), detected.end());
  }
}

// A double tap reads the row under the pointer as the one it is for (what read it best
// may stay for the next tap over the same text) and the rows around it, and a third tap's, as
// context only.
TEST(OCRCapture, AMultiTapReadsThePointersRowAsTheOneItIsFor) {
  StagedFixture f;
  f.engine->screen = Rows(0);
  auto r = f.ocr.RecognizeAt(core::Context::Background(), true, 1000, 500);  // "then"
  ASSERT_TRUE(r) << r.error().Message();
  const std::vector<std::string> pointers = {"then slept until noon. A gull"};
  EXPECT_EQ(f.engine->asked, pointers);
  EXPECT_GT(f.engine->read.size(), 1u);
  ASSERT_TRUE(r->Refinement);
  auto paragraph = r->Refinement();  // a third tap's
  ASSERT_FALSE(paragraph.Err) << paragraph.Err->Message();
  EXPECT_EQ(f.engine->asked, pointers);
}

// Reads only the part of a box's line around x, as the engine does on a long line: the word
// there and the next one, Bounds narrowed to them.
class PartEngine : public StagedEngine {
 public:
  std::vector<std::string> parts;
  Result<ppocr::Line> ReadAt(const ppocr::Image& img, const ppocr::Box& box, int x) override {
    auto lines = Recognize(img);
    if (!lines) return core::Fail(lines.error());
    for (auto& l : *lines) {
      if (!(l.Bounds == box)) continue;
      const auto& ch = l.Chars;
      size_t b = 0;
      while (b < ch.size() && ch[b].X1 <= x) ++b;
      while (b > 0 && ch[b - 1].Rune != U' ') --b;
      size_t e = b, words = 0;
      while (e < ch.size() && !(ch[e].Rune == U' ' && ++words == 2)) ++e;
      ppocr::Line part;
      part.Chars.assign(ch.begin() + static_cast<long>(b), ch.begin() + static_cast<long>(e));
      std::u32string text;
      for (const auto& c : part.Chars) text += c.Rune;
      part.Text = core::FromRunes(text);
      part.Bounds = {static_cast<int>(part.Chars.front().X0), box.MinY,
                     static_cast<int>(part.Chars.back().X1), box.MaxY};
      parts.push_back(part.Text);
      return part;
    }
    return ppocr::Line{};
  }
};

TEST(OCRCapture, ASingleTapReadsPartOfTheLineAndLaterStepsReadItWhole) {
  const std::string whole = "then slept until noon. A gull";
  const std::string sentence =
      "The old sailor repaired his boat near the quiet harbour and then slept until noon.";
  for (bool doubleTap : {false, true}) {
    SCOPED_TRACE(doubleTap ? "a double tap right after" : "the lookup's refinement");
    auto engine = std::make_shared<PartEngine>();
    auto shots = std::make_shared<FakeShots>();
    core::FakeClock clock{core::Clock::TimePoint(std::chrono::hours(1000))};
    OCRCapture ocr{[engine]() -> Result<std::shared_ptr<TextRecognizer>> { return engine; }, shots, clock};
    engine->screen = Rows(0);
    auto r = ocr.RecognizeAt(core::Context::Background(), false, 1000, 500);  // "then"
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->C.Token, "then");
    EXPECT_EQ(engine->parts, (std::vector<std::string>{"then slept"}));
    EXPECT_TRUE(engine->read.empty()) << engine->read.front();
    Capture c;
    if (doubleTap) {
      auto d = ocr.RecognizeAt(core::Context::Background(), true, 1000, 500);
      ASSERT_TRUE(d) << d.error().Message();
      c = d->C;
    } else {
      auto refined = r->Refinement();
      ASSERT_FALSE(refined.Err) << refined.Err->Message();
      c = refined.C;
    }
    EXPECT_EQ(c.Sentence, sentence);
    EXPECT_EQ(std::count(engine->read.begin(), engine->read.end(), whole), 1);
  }
}

// A line running past the lookup's 900x400 part of its shot at a side is read whole from the
// rest of the shot taken at the tap (a shot taken later would show the popup over the text), as
// far as 960 DIP from the pointer.
TEST(OCRCapture, ALookupsContextReadsALineCutAtTheShotsSideFromTheShotTakenAtTheTap) {
  const std::string line = "the quick brown fox jumps over the lazy dog and runs far away.";
  const std::string longer =
      "the quick brown fox jumps over the lazy dog and then runs far away over the green hills.";
  struct Case {
    const char* what;
    // The pointer at (450, 200); the strip read first spans x 90..810, and a line that starts or
    // ends within its height of a side may have lost a word there.
    std::vector<ScreenLine> screen;
    std::string sentence;
    bool wider;          // the context detected on the wider shot
    bool pointerRowCut;  // by the strip read first
  };
  const Case cases[] = {
      {"the pointer's line starts left of the shot", {{line, -100, 190, 20}}, line, true, true},
      {"the pointer's line starts left of the shot, the letter its side cuts lost",
       {{line, -105, 190, 20}},
       line,
       true,
       true},
      {"the pointer's line ends right of the shot", {{line, 400, 190, 20}}, line, true, true},
      {"the pointer's line starts more than 630 DIP left of it",
       {{longer, -250, 190, 20}},
       longer,
       true,
       true},
      {"the pointer's line ends more than 630 DIP right of it", {{longer, 400, 190, 20}}, longer, true, true},
      {"a line above the pointer's, in its sentence, ends right of the shot",
       {{"The old sailor repaired his boat near the quiet harbour and then he slept until noon while", 130,
         166, 20},
        {"the gull sat on the mast of the boat in the warm sun.", 130, 190, 20}},
       "The old sailor repaired his boat near the quiet harbour and then he slept until noon while the gull "
       "sat on the mast of the boat in the warm sun.",
       true,
       false},
      {"the line stands inside the shot", {{line, 130, 190, 20}}, line, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    enum { Refinement, ThenDoubleTap, DoubleTapAtOnce };
    for (int mode : {Refinement, ThenDoubleTap, DoubleTapAtOnce}) {
      SCOPED_TRACE(mode == Refinement      ? "the lookup's refinement"
                   : mode == ThenDoubleTap ? "the refinement, then a double tap"
                                           : "a double tap at once");
      StagedFixture f;
      f.engine->clip = true;
      f.engine->screen = c.screen;
      auto r = f.ocr.RecognizeAt(core::Context::Background(), false, 1000, 500);
      ASSERT_TRUE(r) << r.error().Message();
      const std::string token = r->C.Token;
      if (mode != DoubleTapAtOnce) {
        auto refined = r->Refinement();
        ASSERT_FALSE(refined.Err) << refined.Err->Message();
        EXPECT_EQ(refined.C.Token, token);
        EXPECT_EQ(refined.C.Sentence, c.sentence);
        const bool wider = std::any_of(f.engine->sizes.begin(), f.engine->sizes.end(),
                                       [](const auto& s) { return s.first > 900; });
        EXPECT_EQ(wider, c.wider);
      }
      if (mode != Refinement) {
        f.clock.Advance(std::chrono::milliseconds(300));
        auto d = f.ocr.RecognizeAt(core::Context::Background(), true, 1000, 500);
        ASSERT_TRUE(d) << d.error().Message();
        EXPECT_EQ(d->C.Sentence, c.sentence);
      }
      // A pointer's row cut in the strip read first is detected on the wider shot only.
      const bool band = std::count(f.engine->sizes.begin(), f.engine->sizes.end(), std::pair{900, 192}) > 0;
      EXPECT_EQ(band, !c.pointerRowCut);
      EXPECT_EQ(f.shots->calls.size(), 1u);
    }
  }
}

// Lines running past the widest shot at both sides are read as far as it shows them: a double
// tap's sentence and a third tap's paragraph take no larger shot, which would be no wider.
TEST(OCRCapture, LinesPastTheWidestShotAtItsSidesTakeNoLargerShot) {
  std::string words;
  for (int i = 0; words.size() < 260; ++i) words += "word" + std::to_string(i) + " ";
  StagedFixture f;
  f.engine->clip = true;
  f.engine->screen = {{words + "ends here.", -1000, 190, 20}, {words + "and here.", -1000, 214, 20}};
  auto r = f.ocr.RecognizeAt(core::Context::Background(), false, 1000, 500);
  ASSERT_TRUE(r) << r.error().Message();
  f.clock.Advance(std::chrono::milliseconds(80));
  auto d = f.ocr.RecognizeAt(core::Context::Background(), true, 1000, 500);
  ASSERT_TRUE(d) << d.error().Message();
  EXPECT_FALSE(d->C.Sentence.empty());
  ASSERT_TRUE(d->Refinement);
  auto para = d->Refinement();
  ASSERT_FALSE(para.Err) << para.Err->Message();
  EXPECT_TRUE(para.C.Clipped);
  EXPECT_EQ(f.shots->calls.size(), 1u);
}

// The row above a sentence that starts a row is read to see whether the sentence goes on there;
// when it stands outside the paragraph it is the line before it, and nothing above it is read.
TEST(OCRCapture, TheContextReadsNoRowPastTheOneBesideTheParagraph) {
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "a double tap's paragraph" : "a lookup's context");
    StagedFixture f;
    f.engine->screen = {{"File Edit Options Search Help", 445, 118, 20},
                        {"harbour.txt", 445, 142, 20},
                        {"The old sailor repaired his boat.", 445, 190, 20},
                        {"Then he slept until noon.", 445, 214, 20}};
    auto r = f.ocr.RecognizeAt(core::Context::Background(), false, 1000, 500);  // "old"
    ASSERT_TRUE(r) << r.error().Message();
    Refined para;
    if (wide) {
      f.clock.Advance(std::chrono::milliseconds(80));
      auto d = f.ocr.RecognizeAt(core::Context::Background(), true, 1000, 500);
      ASSERT_TRUE(d) << d.error().Message();
      para = d->Refinement();
    } else {
      para = r->Refinement();
    }
    ASSERT_FALSE(para.Err) << para.Err->Message();
    EXPECT_EQ(para.C.Paragraph, "The old sailor repaired his boat. Then he slept until noon.");
    EXPECT_EQ(para.C.PrevLine, "harbour.txt");
    EXPECT_EQ(std::count(f.engine->read.begin(), f.engine->read.end(), "File Edit Options Search Help"), 0);
  }
}

TEST(OCRCapture, ATapOverEmptySpaceReadsNothing) {
  StagedFixture f;
  f.engine->screen = Rows(-64);  // the pointer between the paragraphs
  auto r = f.ocr.RecognizeAt(core::Context::Background(), false, 1000, 500);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), kErrNoWordText);
  EXPECT_TRUE(f.engine->read.empty());
}

TEST(OCRCapture, TheTapsOfAMultiTapShareOneScreenshot) {
  StagedFixture f;
  f.engine->screen = Rows(-24);  // "watched" under the pointer
  auto first = f.ocr.RecognizeAt(core::Context::Background(), false, 1000, 500);
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(first->C.Token, "watched");
  f.clock.Advance(std::chrono::milliseconds(200));
  auto second = f.ocr.RecognizeAt(core::Context::Background(), true, 1000, 500);
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_EQ(second->C.Sentence, "A gull watched him from the mast.");
  f.clock.Advance(std::chrono::milliseconds(200));
  auto third = f.ocr.RecognizeAt(core::Context::Background(), true, 1000, 500);
  ASSERT_TRUE(third) << third.error().Message();
  EXPECT_EQ(f.shots->calls.size(), 1u);
  // Every row is read once across the three taps.
  std::vector<std::string> read = f.engine->read;
  std::sort(read.begin(), read.end());
  EXPECT_EQ(std::adjacent_find(read.begin(), read.end()), read.end());
  // Later, a capture takes its own screenshot.
  f.clock.Advance(std::chrono::seconds(5));
  (void)f.ocr.RecognizeAt(core::Context::Background(), true, 1000, 500);
  EXPECT_EQ(f.shots->calls.size(), 2u);
}

TEST(OCRCapture, ANewerRequestStopsACaptureBetweenLines) {
  StagedFixture f;
  f.engine->screen = Rows(0);
  {
    auto [stopped, cancel] = core::Context::WithCancel(core::Context::Background());
    cancel();
    auto r = f.ocr.RecognizeAt(stopped, false, 1000, 500);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(core::ErrorKind::Canceled));
    EXPECT_EQ(r.error().Message(), kErrSupersededText);
  }
  EXPECT_TRUE(f.engine->read.empty());
  f.clock.Advance(std::chrono::seconds(5));
  // A refinement overtaken by a newer capture hands back the first pick without reading on.
  auto r = f.ocr.RecognizeAt(core::Context::Background(), false, 1000, 500);
  ASSERT_TRUE(r);
  f.clock.Advance(std::chrono::seconds(5));
  ASSERT_TRUE(f.ocr.RecognizeAt(core::Context::Background(), false, 1200, 300));
  const size_t before = f.engine->read.size();
  auto refined = r->Refinement();
  ASSERT_TRUE(refined.Err);
  EXPECT_TRUE(refined.Err->Is(core::ErrorKind::Canceled));
  EXPECT_EQ(refined.Err->Message(), kErrSupersededText);
  EXPECT_EQ(refined.C.Token, "then");
  EXPECT_EQ(f.engine->read.size(), before);
}

// A capture told to stop before it detected anything hands no image to the engine: a detection
// once begun runs to its end and would hold the engine from the capture that replaced it.
TEST(OCRCapture, AStoppedCaptureStartsNoDetection) {
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide" : "lookup");
    StagedFixture f;
    f.engine->screen = Rows(0);
    auto [stopped, cancel] = core::Context::WithCancel(core::Context::Background());
    cancel();
    auto r = f.ocr.RecognizeAt(stopped, wide, 1000, 500);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(core::ErrorKind::Canceled));
    EXPECT_EQ(r.error().Message(), kErrSupersededText);
    EXPECT_TRUE(f.engine->sizes.empty());
  }
}

// The second tap of a double tap reads the rows its sentence needs and no more; the paragraph
// comes with its refinement (a third tap), which reads only the rows still missing.
TEST(OCRCapture, ADoubleTapReadsTheSentenceAndLeavesTheParagraphForLater) {
  StagedFixture f;
  f.engine->screen = Rows(-24);  // "watched" under the pointer
  ASSERT_TRUE(f.ocr.RecognizeAt(core::Context::Background(), false, 1000, 500));
  f.clock.Advance(std::chrono::milliseconds(80));
  auto second = f.ocr.RecognizeAt(core::Context::Background(), true, 1000, 500);
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_EQ(second->C.Sentence, "A gull watched him from the mast.");
  std::vector<std::string> read = f.engine->read;
  std::sort(read.begin(), read.end());
  EXPECT_EQ(read,
            (std::vector<std::string>{"then slept until noon. A gull", "watched him from the mast. He"}));
  ASSERT_TRUE(second->Refinement);
  auto para = second->Refinement();
  ASSERT_FALSE(para.Err) << para.Err->Message();
  EXPECT_EQ(para.C.Sentence, "A gull watched him from the mast.");
  EXPECT_EQ(
      para.C.Paragraph,
      "The old sailor repaired his boat near the quiet harbour and then slept until noon. A gull watched "
      "him from the mast. He woke at last.");
  read = f.engine->read;
  std::sort(read.begin(), read.end());
  EXPECT_EQ(std::adjacent_find(read.begin(), read.end()), read.end());
  EXPECT_EQ(f.shots->calls.size(), 1u);
}

// The popup over the screen: shots taken while it shows have its line painted in (a colour
// no position is encoded as), and the engine reads that line only where it is painted.
struct PopupOverScreen {
  ScreenLine line{"Popup translation shown here", 445, 420, 40};
  bool shown = false;
  bool paintedAt(const ppocr::Image& img) const {
    auto [ox, oy] = Origin(img);
    const int x = line.x - ox + 2, y = line.y - oy + 2;
    if (x < 0 || y < 0 || x >= img.Width || y >= img.Height) return false;
    const uint8_t* q = img.Pix + static_cast<size_t>(y) * img.Stride + 4 * x;
    return q[0] == 7 && q[1] == 7 && q[2] == 7;
  }
};

class PopupShots : public FakeShots {
 public:
  explicit PopupShots(const PopupOverScreen& popup) : popup_(popup) {}
  Result<Shot> Grab(double cx, double cy, double hw, double hh) override {
    auto s = FakeShots::Grab(cx, cy, hw, hh);
    if (!s || !popup_.shown) return s;
    auto pix = std::make_shared<std::vector<uint8_t>>(*s->Pix);
    const ScreenLine& l = popup_.line;
    const int x0 = l.x - 450 + s->Width / 2, y0 = l.y - 200 + s->Height / 2;
    const int w = 10 * static_cast<int>(core::RuneCount(l.text));
    for (int y = std::max(0, y0); y < std::min(s->Height, y0 + l.h); ++y)
      for (int x = std::max(0, x0); x < std::min(s->Width, x0 + w); ++x)
        std::fill_n(pix->data() + static_cast<size_t>(y) * s->Stride + 4 * x, 3, uint8_t{7});
    s->Pix = pix;
    return s;
  }

 private:
  const PopupOverScreen& popup_;
};

class PopupEngine : public StagedEngine {
 public:
  explicit PopupEngine(const PopupOverScreen& popup) : popup_(popup) {}
  Result<std::vector<ppocr::Line>> Recognize(const ppocr::Image& img) override {
    if (!popup_.paintedAt(img)) return StagedEngine::Recognize(img);
    screen.push_back(popup_.line);
    auto lines = StagedEngine::Recognize(img);
    screen.pop_back();
    return lines;
  }

 private:
  const PopupOverScreen& popup_;
};

// A double tap's paragraph is read once the popup shows: never from a new shot, which would
// hold the popup's own text. A triple tap, read before anything shows, takes a larger one.
TEST(OCRCapture, ADoubleTapsParagraphNeverReadsThePopup) {
  PopupOverScreen popup;
  auto engine = std::make_shared<PopupEngine>(popup);
  auto shots = std::make_shared<PopupShots>(popup);
  core::FakeClock clock{core::Clock::TimePoint(std::chrono::hours(1000))};
  OCRCapture ocr{[engine]() -> Result<std::shared_ptr<TextRecognizer>> { return engine; }, shots, clock};
  // Large type: the paragraph runs past the top and bottom of the lookup's shot, and the popup
  // sits under the word, on a row only a larger shot reaches.
  engine->screen = {
      {"Alpha beta gamma delta", 445, -60, 40}, {"epsilon zeta eta theta", 445, -12, 40},
      {"iota kappa lambda mu", 445, 36, 40},    {"nu xi omicron pi rho.", 445, 84, 40},
      {"Sigma tau upsilon phi.", 445, 132, 40}, {"Wind rose at dusk.", 445, 180, 40},
      {"Chi psi omega and then", 445, 228, 40}, {"more words go on here", 445, 276, 40},
      {"and on and on until it", 445, 324, 40}, {"ends right about here", 445, 372, 40},
  };
  ASSERT_TRUE(ocr.RecognizeAt(core::Context::Background(), false, 1000, 500));  // "Wind"
  clock.Advance(std::chrono::milliseconds(80));
  auto second = ocr.RecognizeAt(core::Context::Background(), true, 1000, 500);
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_EQ(second->C.Sentence, "Wind rose at dusk.");
  ASSERT_TRUE(second->Refinement);
  const size_t shotsBefore = shots->calls.size();
  popup.shown = true;
  auto para = second->Refinement();
  ASSERT_FALSE(para.Err) << para.Err->Message();
  EXPECT_EQ(para.C.Paragraph.find("Popup"), std::string::npos) << para.C.Paragraph;
  EXPECT_NE(para.C.Paragraph.find("Wind rose at dusk."), std::string::npos) << para.C.Paragraph;
  EXPECT_EQ(shots->calls.size(), shotsBefore);
  auto readPopup = [&] { return std::count(engine->read.begin(), engine->read.end(), popup.line.text) > 0; };
  EXPECT_FALSE(readPopup());

  // The third tap hides the popup first and reads the paragraph before showing anything.
  popup.shown = false;
  clock.Advance(std::chrono::milliseconds(80));
  Capture third;
  {
    ScreenClear clear;
    auto r = ocr.RecognizeAt(core::Context::Background(), true, 1000, 500);
    ASSERT_TRUE(r) << r.error().Message();
    ASSERT_TRUE(r->Refinement);
    auto more = r->Refinement();
    ASSERT_FALSE(more.Err) << more.Err->Message();
    third = more.C;
  }
  EXPECT_EQ(third.Paragraph.find("Popup"), std::string::npos) << third.Paragraph;
  EXPECT_NE(third.Paragraph.find("Alpha beta gamma delta"), std::string::npos) << third.Paragraph;
  EXPECT_NE(third.Paragraph.find("ends right about here"), std::string::npos) << third.Paragraph;
  EXPECT_GT(shots->calls.size(), shotsBefore);
  EXPECT_FALSE(readPopup());
}

// A forgotten page is not gone on from: the next tap at the same point takes its own shot.
TEST(OCRCapture, AForgottenPageIsNotReusedByTheNextTap) {
  StagedFixture f;
  f.engine->screen = Rows(-24);
  ASSERT_TRUE(f.ocr.RecognizeAt(core::Context::Background(), false, 1000, 500));
  ASSERT_EQ(f.shots->calls.size(), 1u);
  f.ocr.ForgetPage();
  f.clock.Advance(std::chrono::milliseconds(80));
  auto again = f.ocr.RecognizeAt(core::Context::Background(), true, 1000, 500);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(again->C.Sentence, "A gull watched him from the mast.");
  EXPECT_EQ(f.shots->calls.size(), 2u);
}

// Shots cut at the top of the screen (y 0), as the screen source cuts them.
class ScreenTopShots : public FakeShots {
 public:
  std::vector<std::array<double, 4>> asked;
  Result<Shot> Grab(double cx, double cy, double hw, double hh) override {
    asked.push_back({cx, cy, hw, hh});
    const double top = std::max(0.0, cy - hh), bottom = cy + hh;
    return FakeShots::Grab(cx, (top + bottom) / 2, hw, (bottom - top) / 2);
  }
};

// A sentence on the screen's top row is whole there: the top of the shot is the screen's, so
// no larger shot is taken for text above it.
TEST(OCRCapture, NoTextGoesOnPastTheScreensEdge) {
  auto engine = std::make_shared<StagedEngine>();
  auto shots = std::make_shared<ScreenTopShots>();
  core::FakeClock clock{core::Clock::TimePoint(std::chrono::hours(1000))};
  OCRCapture ocr{[engine]() -> Result<std::shared_ptr<TextRecognizer>> { return engine; }, shots, clock};
  engine->screen = {{"The old sailor repaired his boat.", 445, 6, 20}};
  auto r = ocr.RecognizeAt(core::Context::Background(), true, 1000, 16);  // on "The"
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->C.Sentence, "The old sailor repaired his boat.");
  EXPECT_EQ(shots->asked.size(), 1u);
  EXPECT_EQ(engine->sizes.size(), 2u);  // the band detected and the row read
}

TEST(OCRCapture, RefineKeepsTheFirstOnADifferentToken) {
  Fixture f;
  f.engine->screen = {{"hello world", 380, 190, 20}};
  auto r = f.ocr.RecognizeAt(core::Context::Background(), false, 1000, 500);
  ASSERT_TRUE(r);
  f.engine->screen = {{"xxxxxxxxxxxxxxxxx", 380, 190, 20}};
  auto refined = r->Refinement();
  EXPECT_FALSE(refined.Err);
  EXPECT_EQ(refined.C.Token, "world");
}

TEST(OCRCapture, NoWordAndLastRecognition) {
  Fixture f;
  std::vector<OCRDebug> seen;
  f.ocr.SetOCRDebug([&](const OCRDebug& d) { seen.push_back(d); });
  auto r = f.ocr.RecognizeAt(core::Context::Background(), false, 1000, 500);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "光标处没有识别到可以查的词");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].Err);
  EXPECT_EQ(seen[0].Image.Fmt, ppocr::Format::RGBA);
  EXPECT_TRUE(f.ocr.LastOCR(1min));
  f.clock.Advance(2min);
  EXPECT_FALSE(f.ocr.LastOCR(1min));
  f.ocr.SetOCRDebug(nullptr);
  (void)f.ocr.RecognizeAt(core::Context::Background(), false, 1000, 500);
  EXPECT_EQ(seen.size(), 1u);
}

TEST(OCRCapture, RegionsClampAndTooSmall) {
  Fixture f;
  auto shot = f.shots->Grab(500, 500, 100, 100);  // frame 400..600
  ASSERT_TRUE(shot);
  auto part = f.ocr.recognizeIn(*shot, {550, 550, 200, 200});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->Area, (core::Rect{550, 550, 50, 50}));
  auto outside = f.ocr.recognizeIn(*shot, {900, 900, 50, 50});
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().Message(), "图片太小");
}

// A region is read in the shot's own rows where they hold it whole, and copied only where its
// last row would end past the shot's pixels (a region reaching the bottom from inside).
TEST(OCRCapture, ARegionIsReadInTheShotsOwnPixels) {
  struct Case {
    core::Rect region;
    int x0, y0, w, h;
    bool own;  // read in the shot's rows
  };
  const Case cases[] = {{{400, 400, 100, 100}, 0, 0, 100, 100, true},
                        {{450, 420, 100, 100}, 50, 20, 100, 100, true},
                        {{400, 500, 200, 100}, 0, 100, 200, 100, true},
                        {{550, 550, 200, 200}, 150, 150, 50, 50, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0);
    Fixture f;
    auto shot = f.shots->Grab(500, 500, 100, 100);  // frame 400..600
    ASSERT_TRUE(shot);
    auto read = f.ocr.recognizeIn(*shot, c.region);
    ASSERT_TRUE(read) << read.error().Message();
    ASSERT_EQ(f.engine->images.size(), 1u);
    const ppocr::Image& img = f.engine->images[0];
    EXPECT_EQ(img.Width, c.w);
    EXPECT_EQ(img.Height, c.h);
    const uint8_t* at = shot->Pix->data() + static_cast<size_t>(c.y0) * shot->Stride + 4 * c.x0;
    if (c.own) {
      EXPECT_EQ(img.Pix, at);
      EXPECT_EQ(img.Stride, shot->Stride);
      EXPECT_LE(img.Pix + img.Size, shot->Pix->data() + shot->Pix->size());
    } else {
      EXPECT_EQ(img.Stride, 4 * c.w);
    }
    EXPECT_GE(img.Size, static_cast<size_t>(img.Height) * img.Stride);
    EXPECT_EQ(read->Area, (core::Rect{c.region.X, c.region.Y, double(c.w), double(c.h)}));
  }
}

TEST(OCRCapture, FailedLoadIsKept) {
  int loads = 0;
  OCRCapture ocr(
      [&]() -> Result<std::shared_ptr<TextRecognizer>> {
        ++loads;
        return core::Fail("加载 ncnn：没有这个文件");
      },
      std::make_shared<FakeShots>());
  for (int i = 0; i < 2; ++i) {
    auto r = ocr.RecognizeAt(core::Context::Background(), false, 100, 100);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "加载 ncnn：没有这个文件");
  }
  EXPECT_FALSE(ocr.WarmUpOCR());
  EXPECT_EQ(loads, 1);
}

TEST(OCRCapture, MapLinesScalesToDIP) {
  ppocr::Line l;
  l.Text = "ab cd";
  l.Bounds = {20, 10, 120, 50};
  for (int i = 0; i < 5; ++i) l.Chars.push_back({U"ab cd"[i], 20.0 + 20 * i, 40.0 + 20 * i});
  auto m = MapLines({l}, 2, 2, 100, 200);  // a 200% screen
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].R, (core::Rect{110, 205, 50, 20}));
  ASSERT_EQ(m[0].Words.size(), 2u);
  EXPECT_EQ(m[0].Words[1].Text, "cd");
  EXPECT_EQ(m[0].Words[1].R, (core::Rect{140, 205, 20, 20}));
  EXPECT_EQ(m[0].Runes.size(), 5u);
}

TEST(OCRCapture, ASentenceRunTogetherSplitsAtItsPeriod) {
  ppocr::Line l;
  l.Text = "lazy dog.Pack my box.";
  std::u32string runes = core::ToRunes(l.Text);
  l.Bounds = {0, 0, 10 * static_cast<int>(runes.size()), 20};
  for (size_t i = 0; i < runes.size(); ++i) l.Chars.push_back({runes[i], 10.0 * i, 10.0 * i + 9});
  auto m = MapLines({l}, 1, 1, 0, 0);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].Text, "lazy dog. Pack my box.");
  EXPECT_EQ(m[0].Runes.size(), core::ToRunes(m[0].Text).size());
  std::vector<std::string> words;
  for (const auto& w : m[0].Words) words.push_back(w.Text);
  EXPECT_EQ(words, (std::vector<std::string>{"lazy", "dog", "Pack", "my", "box"}));
  EXPECT_EQ(m[0].Words[2].R, (core::Rect{90, 0, 39, 20}));  // where "Pack" stands

  auto p = pickWordAt(m, 100, 10);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->C.Token, "Pack");
  EXPECT_EQ(p->C.Sentence, "Pack my box.");
}

}  // namespace
}  // namespace qs::platform
