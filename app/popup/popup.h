// The popup: the small always-on-top card beside the word under the pointer. Its record holds
// all the state the card's views draw from; the flows of the shell fill it. Every field is
// read and written on the UI thread; background work reports only through update().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ui/style.h"
#include "core/capture.h"
#include "core/dict_file.h"
#include "toolkit/host/host.h"

namespace qs::app {

enum PopupMode : int { modeWord = 0, modeSentence = 1, modeParagraph = 2, modeWrite = 3 };

enum AIState : int { aiIdle = 0, aiWaiting = 1, aiStreaming = 2, aiDone = 3, aiFailed = 4 };

inline bool running(AIState s) {
  return s == aiWaiting || s == aiStreaming;
}

inline constexpr float kPopupWidth = 440;
inline constexpr int kPopupMaxHeight = 520;

// Where the window goes: x is its left edge; edgeY its top edge below the word, its bottom
// edge above it; height the most it may take there.
struct Placement {
  int x = 0;
  int edgeY = 0;
  bool above = false;
  int height = 0;
  bool operator==(const Placement&) const = default;
};

// Below or above the word (or the pointer when the rectangle is empty or far from it), inside
// the work area. Pure.
Placement computePlacement(const ui::Rect& work, int maxHeight, double px, double py, const core::Rect& word);
// The window's frame for a placement at height h.
ui::Rect placementFrame(const Placement& p, int h);

struct FollowUp {
  std::string label, question, answer;
  AIState state = aiIdle;
};

// What the popup shows and the callbacks its buttons call. Plain state, UI thread.
struct PopupState {
  std::string message;
  PopupMode mode = modeWord;
  core::Capture capture;
  int capID = 0;
  int shownCap = -1;
  bool ctxPending = false;
  std::function<void(PopupMode)> onMode;
  std::string source;
  std::string trSrc, trTgt;
  AIState tr = aiIdle;
  std::string trText, trProvider;
  bool copied = false;
  AIState ctxTr = aiIdle;
  std::string ctxTrText, ctxTrProvider;
  bool ctxTrOn = false;
  core::DictResult dict;
  bool dictUsed = false;
  std::string dictHint;
  AIState ai = aiIdle;
  std::string aiText;
  std::string vocabWord;
  int lookups = 0;
  bool inVocab = false;
  std::function<void()> onVocab;
  bool pinned = false;
  bool canAsk = false;
  std::vector<FollowUp> followUps;
  std::string question;
  bool keyed = false;
  std::function<void(std::string label, std::string question)> onAsk;
  int writeKind = 0;
  std::function<void(int)> onWriteKind;
  std::function<void()> onReplace;
  std::function<void()> onReport;
  std::string reportNote;
  std::function<void()> onOpenVocab;
  std::function<void()> onSettings;
  int64_t elapsed = 0;
  uint64_t gen = 0;
  Placement place;
  ui::Rect cardBox;
  int height = 160;
  int cardMin = 0;
  std::pair<int, int> sizeKey{-1, -1};
  bool visible = false;
  uint64_t version = 0;
  uint64_t measured = 0;
  bool revealing = false;

  // ctxPending, or any request of the content still waiting or streaming.
  bool busy() const;
  // Whether a tab of the row can be chosen for this content.
  bool modeAvailable(PopupMode m) const;
};

// The capture's sentence trimmed of white space, or its trimmed line when that is empty.
std::string contextSentence(const core::Capture& c);

class Popup;

// Streamed text on its way from a worker thread to the popup. Fragments gather here; the UI
// thread takes in what gathered at most once per frame, however fast they come, so a stream
// never floods the UI thread's queue. Made by Popup::openStream on the UI thread, fed by one
// worker; the update at the stream's end carries the whole text, so close() drops the rest.
class TextStream {
 public:
  using Apply = std::function<void(PopupState&, const std::string& more)>;
  TextStream(Popup& popup, uint64_t gen, Apply apply);
  // Worker thread.
  void add(std::string_view fragment);
  void close();

 private:
  friend class Popup;
  // UI thread: a new frame may take in text again; asks for it when some is waiting.
  void frameBegan();
  // UI thread: applies what gathered; false once the stream is closed or stale.
  bool drain(PopupState& s, bool& applied);
  void ask();

  Popup* popup_;  // used on the UI thread only, while alive_ holds
  ui::Host* host_;
  const uint64_t gen_;
  Apply apply_;
  std::weak_ptr<bool> alive_;
  std::mutex mu_;
  std::string pending_;
  bool asked_ = false, closed_ = false;
};

// The card's window around a PopupState. Created hidden and kept for the process.
class Popup {
 public:
  struct Deps {
    ui::Host* host = nullptr;
    // Told on every show and hide (the input hooks then report moves and presses).
    std::function<void(bool)> setVisible{};
    // True once the application quits: a close request then closes instead of hiding.
    std::function<bool()> quitting{};
    // Where the speak buttons send their text.
    SpeakFn speak{};
  };
  explicit Popup(Deps deps);
  ~Popup();
  Popup(const Popup&) = delete;
  Popup& operator=(const Popup&) = delete;

  PopupState& state() { return s_; }
  const PopupState& state() const { return s_; }
  ui::Window& window() { return *win_; }
  ui::Host& host() { return *d_.host; }
  const SpeakFn& speak() const { return d_.speak; }

  // Places the popup for the pointer and the word rectangle (empty when unknown) and shows it
  // without taking the focus, measured at its fitted height.
  void show(double x, double y, const core::Rect& word);
  void hide();
  // The screen point lies in the card grown by slack (edges included).
  bool cardContains(double x, double y, double slack) const;
  // The visible window is no longer where the popup last put it (the user dragged it).
  bool moved() const;
  // From any thread: runs fn on the UI thread when gen is still the content's, then redraws.
  void update(uint64_t gen, std::function<void(PopupState&)> fn);
  void changed();
  // Runs fn on the UI thread after the current frame, then redraws.
  void post(std::function<void()> fn);
  // UI thread: a stream of text for the content of gen; apply adds each batch to the state.
  std::shared_ptr<TextStream> openStream(uint64_t gen, TextStream::Apply apply);
  void newCapture() { ++s_.capID; }
  // Gives the window the keyboard for the follow-up field (undone by hide).
  void takeKeyboard();

  void view(ui::Frame& f);
  void fitHeight(ui::Frame& f);

 private:
  void setFrameFor(int h);
  void measureBeforeMap();
  void drainStreams();

  Deps d_;
  PopupState s_;
  std::unique_ptr<ui::Window> win_;
  // Where the window stood after the last move the popup asked for.
  ui::Rect placedFrame_, observedFrame_;
  bool placedObserved_ = false;
  bool beganMeasured_ = false;
  ui::Ref card_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  ui::TimerId revealTimer_ = 0;
  std::vector<std::shared_ptr<TextStream>> streams_;

  friend class TextStream;
};

}  // namespace qs::app
