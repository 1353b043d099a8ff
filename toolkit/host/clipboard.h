// The system clipboard as a synthetic copy or paste borrows it from the user. What the user
// had on it is saved within a size and time budget and given back; the selection is taken only
// from a program that took the clipboard after we emptied it, so old content (a password) is
// never read as the selection; after a paste the saved content comes back only once the
// target fetched our text, so a late fetch never pastes the old content.
// Board calls block for at most their limit: background tasks only, never the UI thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"

namespace qs::ui {

// Every format the clipboard held, as (MIME type, bytes).
struct ClipboardSnapshot {
  std::vector<std::pair<std::string, std::string>> formats;
  bool empty() const { return formats.empty(); }
};

struct SnapshotLimits {
  size_t maxBytes = size_t(16) << 20;   // a format that would pass this total is left out
  std::chrono::milliseconds time{300};  // formats not given by then are left out
};

// The program's side of the system clipboard; any thread but the UI thread.
class SystemClipboard {
 public:
  virtual ~SystemClipboard() = default;
  virtual ClipboardSnapshot snapshot(const SnapshotLimits& limits) = 0;
  // Puts the text on the clipboard (we own it then); false when the clipboard was not taken.
  // Each fetch of it by a program is counted from here on. An empty text clears the
  // clipboard: on X11 only the owner can empty it, so clearing means owning it empty.
  virtual bool offer(std::string_view text) = 0;
  // Text fetches served since the last offer.
  virtual int fetches() = 0;
  // Whether another program took the clipboard since our last offer or restore.
  virtual bool ownedByOther() = 0;
  // The owner's text; empty when it has none or gives none within the limit.
  virtual std::string text(std::chrono::milliseconds limit) = 0;
  // Puts the saved formats back (an empty snapshot leaves the clipboard empty).
  virtual void restore(const ClipboardSnapshot& snap) = 0;
};

using SleepFn = std::function<void(std::chrono::milliseconds)>;
// Sends the keystroke to the foreground program.
using SendKeysFn = std::function<core::Status()>;

struct CopyTiming {
  int polls = 20;  // at most polls x poll for a new owner (500 ms)
  std::chrono::milliseconds poll{25};
  std::chrono::milliseconds read{200};  // for the new owner's text
  SnapshotLimits snapshot{};
};

// Saves the clipboard, empties it, sends the copy keystroke and waits for a new owner; returns
// its text, or empty when none came (the old content is never returned). The saved content is
// written back whatever happened.
std::string copySelection(SystemClipboard& board, const SendKeysFn& sendCopy, const SleepFn& sleep,
                          const CopyTiming& t = {});

struct PasteTiming {
  std::chrono::milliseconds settle{400};  // the earliest restore after the keystroke
  std::chrono::milliseconds quiet{100};   // no fetch for this long before restoring
  std::chrono::milliseconds limit{2000};  // no fetch by then: our text stays
  std::chrono::milliseconds poll{25};
  SnapshotLimits snapshot{};
};

enum class PasteOutcome {
  Restored,  // fetched, and the saved content is back
  Kept,      // never fetched (or another program took the clipboard): our text stays
  NotSent,   // the clipboard was not taken or the keystroke not sent; the content is as it was
};

// Saves the clipboard, puts the text on it, sends the paste keystroke and restores the saved
// content once the target fetched the text.
PasteOutcome pasteText(SystemClipboard& board, std::string_view text, const SendKeysFn& sendPaste,
                       const SleepFn& sleep, const PasteTiming& t = {});

}  // namespace qs::ui
