/*
 * Speak hands markup to a worker job, which renders it and posts the clip to a one-slot mailbox in
 * Shared. PlayLoop, on the speaker's own thread, takes clips from there and plays them. Each job
 * bumps generation, which makes both the render and the play of any earlier request see themselves
 * cancelled. A newer clip also overwrites one not yet taken.
 */
#include "platform/speech/speech.h"

#include <string>

#include "platform/speech/speech_markup.h"

namespace qs::platform {

Speaker::Speaker(std::shared_ptr<JobRunner> worker, std::unique_ptr<SpeechVoice> voice,
                 std::unique_ptr<AudioPlayer> player)
    : worker_(std::move(worker)), shared_(std::make_shared<Shared>()), player_(std::move(player)) {
  shared_->voice = std::move(voice);
  playThread_ = std::thread([s = shared_, p = player_.get()] { PlayLoop(*s, *p); });
}

Speaker::~Speaker() {
  // Generation is bumped before stop, so a render or Play in progress stops early and join does
  // not wait for it to finish.
  shared_->generation++;
  {
    std::lock_guard lock(shared_->mu);
    shared_->stop = true;
  }
  shared_->cv.notify_all();
  playThread_.join();
}

void Speaker::Speak(std::string_view text, std::string_view localeTag) {
  // Empty text, or text containing a NUL, is dropped silently.
  if (text.empty() || text.find('\0') != std::string_view::npos) return;
  std::string markup = SpeechMarkup(text, localeTag);
  worker_->TryPost([s = shared_, markup = std::move(markup)] {
    uint64_t gen = ++s->generation;  // purges whatever is still sounding
    auto pcm = s->voice->Render(markup, [&s, gen] { return s->generation.load() != gen; });
    // A request overtaken during rendering posts nothing.
    if (!pcm || pcm->Samples.empty() || s->generation.load() != gen) return;
    {
      std::lock_guard lock(s->mu);
      if (s->stop) return;
      s->clip.emplace(gen, std::move(*pcm));
    }
    s->cv.notify_all();
  });
}

void Speaker::PlayLoop(Shared& s, AudioPlayer& player) {
  for (;;) {
    std::pair<uint64_t, Pcm> clip;
    {
      std::unique_lock lock(s.mu);
      s.cv.wait(lock, [&] { return s.stop || s.clip; });
      if (s.stop) return;
      clip = std::move(*s.clip);
      s.clip.reset();
    }
    uint64_t gen = clip.first;
    (void)player.Play(clip.second, [&s, gen] { return s.generation.load() != gen; });
  }
}

}  // namespace qs::platform
