// The operating-system services of one process: screen, input hooks, the worker thread that
// accessibility and speech share, speech, the capture readers and the German word forms. The
// application object makes one System and hands its parts down; tests and benches make their own.
// This is the one place where the X11, AT-SPI, espeak-ng and Hunspell bindings are wired into the
// logic that takes them as parameters. Its X connections are opened when it is made; other parts
// on first use; any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "core/dict/german_spelling.h"
#include "platform/capture/atspi_worker.h"
#include "platform/capture/capture_decision.h"
#include "platform/capture/frontmost_app.h"
#include "platform/input/input_hooks.h"
#include "platform/screen/screen.h"
#include "platform/speech/speech.h"

namespace qs::platform {

class System {
 public:
  // The bindings of this machine; a test may pass its own screen source.
  explicit System(std::shared_ptr<ScreenSource> screen = nullptr);
  ~System();
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  std::shared_ptr<ScreenSource> Screen() const { return screen_; }
  InputHooks& Input();
  AtspiWorker& Worker();
  Speaker& Speech();
  // The owners of this display's windows, opened at start: callers off the toolkit's thread use
  // these rather than a connection of their own (see OpenOwnDisplay).
  std::shared_ptr<WindowOwners> Owners() const { return owners_; }
  // Screenshots of this screen.
  std::shared_ptr<ShotSource> Shots() const { return shots_; }
  // The readers of this machine: the foreground program, the accessibility tree (asking isWord
  // for whole Chinese words) and the given recognition.
  CaptureReaders Readers(decltype(CaptureReaders::Recognition) recognition, WordCheck isWord = {});
  // Whether a word is a German word form as this machine's Hunspell dictionary has it; the
  // dictionary is read on the first question and kept.
  const core::HeadwordCheck& GermanForms() const { return germanForms_; }
  // Asks the accessibility bus to turn accessibility on.
  void EnableAccessibility();
  // The program's start is over: no X connection opens after this (see OpenOwnDisplay). Every
  // part opened its connection when the System was made.
  void StartFinished();

 private:
  std::shared_ptr<ScreenSource> screen_;
  std::shared_ptr<ShotSource> shots_;
  std::shared_ptr<WindowOwners> owners_;
  core::HeadwordCheck germanForms_;
  std::mutex mu_;
  std::unique_ptr<AtspiWorker> worker_;
  std::unique_ptr<InputHooks> input_;
  std::unique_ptr<Speaker> speech_;
};

}  // namespace qs::platform
