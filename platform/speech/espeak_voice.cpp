#include <espeak-ng/speak_lib.h>

#include <mutex>

#include "platform/speech/speech_engine.h"

namespace qs::platform {

namespace {

struct RenderJob {
  Pcm* out;
  const CancelledFn* cancelled;
};

int OnSamples(short* wav, int n, espeak_EVENT* events) {
  auto* job = static_cast<RenderJob*>(events ? events->user_data : nullptr);
  if (!job) return 0;
  if (wav && n > 0) job->out->Samples.insert(job->out->Samples.end(), wav, wav + n);
  return (*job->cancelled)() ? 1 : 0;
}

// espeak-ng keeps global state: one process-wide instance behind a mutex.
std::mutex g_mu;
int g_rate = 0;  // 0 before the first initialisation, -1 when it failed

class EspeakVoice : public SpeechVoice {
 public:
  core::Result<Pcm> Render(const std::string& markup, const CancelledFn& cancelled) override {
    std::lock_guard lock(g_mu);
    if (g_rate == 0) {
      // DONT_EXIT: a missing data folder must not end the program.
      int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
      g_rate = rate > 0 ? rate : -1;
      if (g_rate > 0) {
        espeak_SetSynthCallback(OnSamples);
        espeak_SetVoiceByName("en");
      }
    }
    if (g_rate < 0) return core::Fail("语音引擎不可用");
    Pcm pcm;
    pcm.SampleRate = g_rate;
    RenderJob job{&pcm, &cancelled};
    espeak_ERROR err = espeak_Synth(markup.c_str(), markup.size() + 1, 0, POS_CHARACTER, 0,
                                    espeakCHARS_UTF8 | espeakSSML, nullptr, &job);
    if (err != EE_OK) return core::Fail("语音合成失败");
    return pcm;
  }
};

}  // namespace

std::unique_ptr<SpeechVoice> NewEspeakVoice() {
  return std::make_unique<EspeakVoice>();
}

}  // namespace qs::platform
