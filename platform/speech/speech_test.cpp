/*
 * Tests the speech markup helpers, the espeak-ng voice, the Speaker's cut-off of a sounding clip
 * and the single-slot worker's refusal. The Speaker test wires together an inline runner, a fake
 * voice whose samples encode the markup's length, and a fake player that blocks until cancelled or
 * finished. Together they let the test read back which clip is sounding and how each clip ended.
 * Waits poll with millisecond sleeps for up to about two seconds rather than blocking.
 */
#include "platform/speech/speech.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/speech/speech_markup.h"

namespace qs::platform {
namespace {

TEST(SpeechMarkup, EscapesAndWrapsKnownLocales) {
  EXPECT_EQ(XmlEscape("a<b & \"c\" > d'"), "a&lt;b &amp; &quot;c&quot; &gt; d'");
  EXPECT_EQ(SpeechMarkup("a<b", "en-US"), "<speak xml:lang=\"en-US\">a&lt;b</speak>");
  // An unknown tag such as "xx-YY" yields the escaped text alone, with no speak wrapper.
  EXPECT_EQ(SpeechMarkup("a<b", "xx-YY"), "a&lt;b");
  EXPECT_EQ(SpeechMarkup("你好", "zh-TW"), "<speak xml:lang=\"zh-TW\">你好</speak>");
}

TEST(EspeakVoice, RendersEnglishAndChinese) {
  auto voice = NewEspeakVoice();
  auto never = [] { return false; };
  auto en = voice->Render(SpeechMarkup("Hello, this is a test & <more>.", "en-US"), never);
  ASSERT_TRUE(en) << en.error().Message();
  EXPECT_GT(en->SampleRate, 0);
  // Requires more than a quarter second of audio, that is more than SampleRate / 4 samples.
  EXPECT_GT(en->Samples.size(), size_t(en->SampleRate / 4));
  auto zh = voice->Render(SpeechMarkup("今天天气很好。", "zh-CN"), never);
  ASSERT_TRUE(zh) << zh.error().Message();
  EXPECT_GT(zh->Samples.size(), size_t(zh->SampleRate / 4));

  // Cancelling stops the rendering early.
  auto cut = voice->Render(SpeechMarkup("Hello, this is a test & <more>.", "en-US"), [] { return true; });
  ASSERT_TRUE(cut);
  // The cancel check answers true from the start, so the cut render must come out shorter than the
  // full one.
  EXPECT_LT(cut->Samples.size(), en->Samples.size());
}

// Runs each job at once on the caller's thread.
class InlineRunner : public JobRunner {
 public:
  bool TryPost(std::function<void()> job) override {
    job();
    return true;
  }
};

class FakeVoice : public SpeechVoice {
 public:
  core::Result<Pcm> Render(const std::string& markup, const CancelledFn&) override {
    // The clip holds as many samples as the markup has characters, each equal to that count. "xyz"
    // gives three samples of 3, so the player tells clips apart by Samples[0].
    return Pcm{8000, std::vector<int16_t>(markup.size(), int16_t(markup.size()))};
  }
};

// Plays until cancelled or told to finish; notes how each clip ended.
class FakePlayer : public AudioPlayer {
 public:
  core::Status Play(const Pcm& pcm, const CancelledFn& cancelled) override {
    bool wasCancelled = false;
    {
      std::lock_guard lock(mu);
      // Samples[0] is written under mu so that Playing can read it from the test thread.
      playing = pcm.Samples[0];
    }
    // Polls every millisecond. Setting finish ends the clip uncancelled; a true cancel check ends
    // it cancelled.
    while (!finish.load()) {
      if (cancelled()) {
        wasCancelled = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard lock(mu);
    // Each entry pairs the clip's value with whether it was cancelled.
    ended.push_back({pcm.Samples[0], wasCancelled});
    playing = 0;
    return {};
  }
  int Playing() {
    std::lock_guard lock(mu);
    return playing;
  }
  std::mutex mu;
  int playing = 0;
  std::vector<std::pair<int, bool>> ended;
  std::atomic<bool> finish{false};
};

TEST(Speaker, NewRequestCutsOffTheOneSounding) {
  auto* player = new FakePlayer();
  {
    Speaker s(std::make_shared<InlineRunner>(), std::make_unique<FakeVoice>(),
              std::unique_ptr<AudioPlayer>(player));
    s.Speak("", "en-US");   // nothing
    s.Speak("x", "xx-YY");  // markup "x": one sample of value 1
    for (int i = 0; i < 2000 && player->Playing() != 1; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(player->Playing(), 1);
    // finish is still false, so clip 1 is still sounding; this request must cancel it, and clip 1
    // ends with true.
    s.Speak("xyz", "xx-YY");
    for (int i = 0; i < 2000 && player->Playing() != 3; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(player->Playing(), 3);
    // Releases clip 3, which then ends uncancelled.
    player->finish = true;
    for (int i = 0; i < 2000 && player->Playing() != 0; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard lock(player->mu);
    // The empty request left no entry. Clip 1 was cut off and clip 3 ran to its end, in that
    // order.
    EXPECT_EQ(player->ended, (std::vector<std::pair<int, bool>>{{1, true}, {3, false}}));
  }
}

TEST(SingleSlotWorker, RefusesWhileAJobWaits) {
  SingleSlotWorker w;
  std::mutex gate;
  gate.lock();
  std::atomic<int> ran{0};
  std::atomic<bool> started{false};
  // The first job marks itself started and then blocks on gate, which keeps the worker busy.
  ASSERT_TRUE(w.TryPost([&] {
    started = true;
    std::lock_guard lock(gate);
    ran++;
  }));
  while (!started) std::this_thread::yield();
  EXPECT_TRUE(w.TryPost([&] { ran++; }));   // waits in the slot
  EXPECT_FALSE(w.TryPost([&] { ran++; }));  // slot taken: refused
  gate.unlock();
  for (int i = 0; i < 2000 && ran != 2; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Both the first job and the slotted job ran; the refused job did not.
  EXPECT_EQ(ran, 2);
}

}  // namespace
}  // namespace qs::platform
