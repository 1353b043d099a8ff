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

#include "app/shell/popup_window.h"
#include "app/ui/style.h"
#include "core/dict/dict_file.h"
#include "core/text/capture.h"
#include "toolkit/host/host.h"

namespace qs::app {

inline constexpr float kPopupWidth = 440;
inline constexpr int kPopupMaxHeight = 520;

// Below or above the word (or the pointer when the rectangle is empty or far from it), inside
// the work area. Pure.
Placement computePlacement(const ui::Rect& work, int maxHeight, double px, double py, const core::Rect& word);
// The window's frame for a placement at height h.
ui::Rect placementFrame(const Placement& p, int h);

class Popup;

// Streamed text on its way from a worker thread to the popup. Fragments gather here; the UI
// thread takes in what gathered at most once per frame, however fast they come, so a stream
// never floods the UI thread's queue. Made by Popup::openStream on the UI thread, fed by one
// worker; the update at the stream's end carries the whole text, so close() drops the rest.
class TextStream : public PopupStream {
 public:
  TextStream(Popup& popup, uint64_t gen, Apply apply);
  // Worker thread.
  void add(std::string_view fragment) override;
  void close() override;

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
class Popup : public PopupWindow {
 public:
  struct Deps {
    ui::Host* host = nullptr;
    // Told on every show and hide (the input hooks then report moves and presses).
    std::function<void(bool)> setVisible{};
    // True once the application quits: a close request then closes instead of hiding.
    std::function<bool()> quitting{};
    // Where the speak buttons send their text.
    SpeakFn speak{};
    // Run when a card left hidden gives its memory back: others' memory kept for the next lookup.
    std::function<void()> gaveBack{};
  };
  explicit Popup(Deps deps);
  ~Popup() override;
  Popup(const Popup&) = delete;
  Popup& operator=(const Popup&) = delete;

  PopupState& state() override { return s_; }
  const PopupState& state() const override { return s_; }
  ui::Window& window() { return *win_; }
  ui::Host& host() { return *d_.host; }
  const SpeakFn& speak() const { return d_.speak; }

  // Places the popup for the pointer and the word rectangle (empty when unknown) and shows it
  // without taking the focus, measured at its fitted height.
  void show(double x, double y, const core::Rect& word) override;
  void hide() override;
  // The screen point lies in the card grown by slack (edges included).
  bool cardContains(double x, double y, double slack) const override;
  // The visible window is no longer where the popup last put it (the user dragged it).
  bool moved() const override;
  // From any thread: runs fn on the UI thread when gen is still the content's, then redraws.
  void update(uint64_t gen, std::function<void(PopupState&)> fn) override;
  void changed() override;
  // Runs fn on the UI thread after the current frame, then redraws.
  void post(std::function<void()> fn);
  // UI thread: a stream of text for the content of gen; apply adds each batch to the state.
  std::shared_ptr<PopupStream> openStream(uint64_t gen, PopupStream::Apply apply) override;
  void newCapture() override { ++s_.capID; }
  // The streams the popup still keeps (tests).
  size_t streamCount() const { return streams_.size(); }
  // Gives the window the keyboard for the follow-up field (undone by hide).
  void takeKeyboard();

  void view(ui::Frame& f);
  void fitHeight(ui::Frame& f);

 private:
  void setFrameFor(int h);
  void measureBeforeMap();
  void drainStreams();
  // Gives back the font pages and the heap's free pages the card's text touched.
  void giveBack();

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
  ui::TimerId giveBackTimer_ = 0;
  std::vector<std::shared_ptr<TextStream>> streams_;

  friend class TextStream;
};

}  // namespace qs::app
