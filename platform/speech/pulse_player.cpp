/*
 * Plays a Pcm through the PulseAudio simple API, opening a new stream for each call. Samples are
 * written in 50 ms chunks, with cancelled checked before each one. A cancelled stream is flushed,
 * dropping buffered sound; otherwise it is drained until played. Example at 22050 Hz: chunks of
 * 1102 samples, and a target buffer of 2205 samples, or 4410 bytes.
 */
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>

#include "platform/speech/speech_engine.h"

namespace qs::platform {

namespace {

// Small writes so a purge stops the sound within about 50 ms.
constexpr double kChunkSeconds = 0.05;

class PulsePlayer : public AudioPlayer {
 public:
  core::Status Play(const Pcm& pcm, const CancelledFn& cancelled) override {
    if (pcm.Samples.empty() || pcm.SampleRate <= 0) return {};
    pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(pcm.SampleRate), 1};
    // A short server buffer, so the final drain after a purge is short as well.
    uint32_t bytes = uint32_t(pcm.SampleRate * 0.1) * sizeof(int16_t);
    // Only tlength is set; the other fields, at -1, take the server's defaults.
    pa_buffer_attr attr{uint32_t(-1), bytes, uint32_t(-1), uint32_t(-1), uint32_t(-1)};
    int err = 0;
    pa_simple* s = pa_simple_new(nullptr, "Quillsnap", PA_STREAM_PLAYBACK, nullptr, "speech", &spec, nullptr,
                                 &attr, &err);
    if (!s) return core::Fail(std::string("无法打开声音服务：") + pa_strerror(err));
    size_t chunk = std::max<size_t>(1, size_t(pcm.SampleRate * kChunkSeconds));
    bool stopped = false;
    for (size_t at = 0; at < pcm.Samples.size(); at += chunk) {
      if (cancelled()) {
        stopped = true;
        break;
      }
      size_t n = std::min(chunk, pcm.Samples.size() - at);
      // A failed write ends the loop and falls through to the drain; Play still returns success.
      if (pa_simple_write(s, pcm.Samples.data() + at, n * sizeof(int16_t), &err) < 0) break;
    }
    if (stopped)
      pa_simple_flush(s, &err);
    else
      pa_simple_drain(s, &err);
    pa_simple_free(s);
    return {};
  }
};

}  // namespace

std::unique_ptr<AudioPlayer> NewPulsePlayer() {
  return std::make_unique<PulsePlayer>();
}

}  // namespace qs::platform
