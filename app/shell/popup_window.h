// The popup as the shell's road sees it: the record the event loop and the requests fill
// (`PopupState`), the stream a request feeds, and the window they drive (`PopupWindow`,
// app/popup's `Popup`; tests give a fake). Every field is read and written on the UI thread;
// background work reports only through update() and a stream.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dict/dict_file.h"
#include "core/text/capture.h"
#include "toolkit/host/host.h"

namespace qs::app {

enum PopupMode : int { modeWord = 0, modeSentence = 1, modeParagraph = 2, modeWrite = 3 };

enum AIState : int { aiIdle = 0, aiWaiting = 1, aiStreaming = 2, aiDone = 3, aiFailed = 4 };

inline bool running(AIState s) {
  return s == aiWaiting || s == aiStreaming;
}

// Where the window goes: x is its left edge; edgeY its top edge below the word, its bottom
// edge above it; height the most it may take there.
struct Placement {
  int x = 0;
  int edgeY = 0;
  bool above = false;
  int height = 0;
  bool operator==(const Placement&) const = default;
};

struct FollowUp {
  std::string label, question, answer;
  AIState state = aiIdle;
};

// What the popup shows and the callbacks its buttons call. Plain state, UI thread. A content
// is one lookup, translation, message or write; reset() begins the next.
struct PopupState {
  // The content: written by the event loop, the requests and the write assistant when they
  // begin one; read by every view and the report. reset() takes mode and capture and clears
  // the rest. capID counts captures (newCapture), shownCap is the one the view last drew;
  // ctxPending is the capture's (its context still read), set by whoever made the capture.
  std::string message;
  PopupMode mode = modeWord;
  core::Capture capture;
  int capID = 0;
  int shownCap = -1;
  bool ctxPending = false;
  int64_t elapsed = 0;
  // The generation of the content: bumped by the requests' beginContent; results and streams
  // of an older one are dropped.
  uint64_t gen = 0;

  // The translation (sentence, paragraph, write): written by the requests and the write
  // assistant, then by their streams; read by the translation view, the bars and the report;
  // cleared by reset().
  std::string source;
  std::string trSrc, trTgt;
  AIState tr = aiIdle;
  std::string trText, trProvider;
  bool copied = false;
  int writeKind = 0;

  // The word (word mode; the dictionary's entry also in sentence mode): written by the event
  // loop and the requests, then by their streams; read by the word view and the report;
  // cleared by reset().
  core::DictResult dict;
  bool dictUsed = false;
  std::string dictHint;
  AIState ai = aiIdle;
  std::string aiText;
  AIState ctxTr = aiIdle;
  std::string ctxTrText, ctxTrProvider;
  bool ctxTrOn = false;
  bool canAsk = false;
  std::vector<FollowUp> followUps;
  std::string question;

  // The book's record of the word: written by recording.cpp; read by the word view's bookmark;
  // cleared by reset().
  std::string vocabWord;
  int lookups = 0;
  bool inVocab = false;

  // The outcome of a problem report: written by the report; read by the more menu; cleared by
  // reset().
  std::string reportNote;

  // The buttons' callbacks: set once by the composition root; never cleared.
  std::function<void(PopupMode)> onMode;
  std::function<void()> onVocab;
  std::function<void(std::string label, std::string question)> onAsk;
  std::function<void(int)> onWriteKind;
  std::function<void()> onReplace;
  std::function<void()> onReport;
  std::function<void()> onOpenVocab;
  std::function<void()> onSettings;

  // The window: written by the popup itself (placement, measuring, showing) and the bars (the
  // pin); kept from one content to the next. pinned and keyed are cleared on hide.
  bool pinned = false;
  bool keyed = false;
  Placement place;
  ui::Rect cardBox;
  int height = 160;
  int cardMin = 0;
  std::pair<int, int> sizeKey{-1, -1};
  bool visible = false;
  uint64_t version = 0;
  uint64_t measured = 0;
  bool revealing = false;

  // A new content: its mode and capture, nothing of the content before.
  void reset(PopupMode m, core::Capture c);
  // ctxPending, or any request of the content still waiting or streaming.
  bool busy() const;
  // Whether a tab of the row can be chosen for this content.
  bool modeAvailable(PopupMode m) const;
};

// The capture's sentence trimmed of white space, or its trimmed line when that is empty.
std::string contextSentence(const core::Capture& c);

// The capture method as this system names it to the user.
std::string methodLabel(std::string_view method);

// Streamed text on its way from a worker thread to the popup: one worker adds fragments, then
// closes it; the popup takes in what gathered on its own frames.
class PopupStream {
 public:
  using Apply = std::function<void(PopupState&, const std::string& more)>;
  virtual ~PopupStream() = default;
  // Worker thread.
  virtual void add(std::string_view fragment) = 0;
  virtual void close() = 0;
};

// The card's window around a PopupState, as the event loop and the requests drive it. UI
// thread unless said otherwise.
class PopupWindow {
 public:
  virtual ~PopupWindow() = default;
  virtual PopupState& state() = 0;
  virtual const PopupState& state() const = 0;
  // Places the popup for the pointer and the word rectangle (empty when unknown) and shows it
  // without taking the focus, measured at its fitted height.
  virtual void show(double x, double y, const core::Rect& word) = 0;
  virtual void hide() = 0;
  // The screen point lies in the card grown by slack (edges included).
  virtual bool cardContains(double x, double y, double slack) const = 0;
  // The visible window is no longer where the popup last put it (the user dragged it).
  virtual bool moved() const = 0;
  // From any thread: runs fn on the UI thread when gen is still the content's, then redraws.
  virtual void update(uint64_t gen, std::function<void(PopupState&)> fn) = 0;
  virtual void changed() = 0;
  // A stream of text for the content of gen; apply adds each batch to the state.
  virtual std::shared_ptr<PopupStream> openStream(uint64_t gen, PopupStream::Apply apply) = 0;
  // A new capture: results of the one before are no longer its.
  virtual void newCapture() = 0;
};

}  // namespace qs::app
