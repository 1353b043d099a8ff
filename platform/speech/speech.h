// Pronunciation. Speak returns at once: the markup is rendered as a job on the speech worker
// and played on a player thread of its own; each new request cuts off the one still
// sounding. Failures are silent.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/job_runner.h"
#include "platform/speech/speech_engine.h"

namespace qs::platform {

class Speaker {
 public:
  Speaker(std::shared_ptr<JobRunner> worker, std::unique_ptr<SpeechVoice> voice,
          std::unique_ptr<AudioPlayer> player);
  ~Speaker();
  void Speak(std::string_view text, std::string_view localeTag);

 private:
  // Shared with the worker's jobs, which may outlive the speaker.
  struct Shared {
    std::unique_ptr<SpeechVoice> voice;   // used only inside worker jobs
    std::atomic<uint64_t> generation{0};  // bumped by each request that reaches the worker
    std::mutex mu;
    std::condition_variable cv;
    std::optional<std::pair<uint64_t, Pcm>> clip;
    bool stop = false;
  };
  static void PlayLoop(Shared& s, AudioPlayer& player);

  std::shared_ptr<JobRunner> worker_;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<AudioPlayer> player_;
  std::thread playThread_;
};

}  // namespace qs::platform
