// Text to sound: the voice renders speech markup to 16-bit mono PCM, and the player plays it.
// Both are interfaces so speech is tested without a sound device.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/error.h"

namespace qs::platform {

struct Pcm {
  int SampleRate = 0;
  std::vector<int16_t> Samples;  // mono
};

using CancelledFn = std::function<bool()>;

class SpeechVoice {
 public:
  virtual ~SpeechVoice() = default;
  // Stops early, with what was rendered so far, once cancelled says so.
  virtual core::Result<Pcm> Render(const std::string& markup, const CancelledFn& cancelled) = 0;
};

class AudioPlayer {
 public:
  virtual ~AudioPlayer() = default;
  // Blocks until played or cancelled.
  virtual core::Status Play(const Pcm& pcm, const CancelledFn& cancelled) = 0;
};

// espeak-ng in synchronous (retrieval) mode. Serialised internally: espeak-ng is not
// thread-safe.
std::unique_ptr<SpeechVoice> NewEspeakVoice();
// The sound server (PulseAudio or PipeWire's PulseAudio service).
std::unique_ptr<AudioPlayer> NewPulsePlayer();

}  // namespace qs::platform
