/*
 * Borrows the system clipboard for a synthetic copy or paste. Each call snapshots the user's
 * content, puts our content on the board (empty for a copy) and sends the keystroke through the
 * caller's function. It then polls using the caller's sleep and writes the snapshot back, unless a
 * paste's text should stay.
 */
#include "toolkit/host/clipboard.h"

namespace qs::ui {

std::string copySelection(SystemClipboard& board, const SendKeysFn& sendCopy, const SleepFn& sleep,
                          const CopyTiming& t) {
  ClipboardSnapshot saved = board.snapshot(t.snapshot);
  // Without the clipboard emptied, the old owner's content would pass for the selection.
  if (!board.offer("")) return {};
  std::string text;
  if (sendCopy()) {
    // Stops at the first poll whose new owner gives text; with the default 20 x 25 ms that is at
    // most 500 ms.
    for (int i = 0; i < t.polls && text.empty(); ++i) {
      sleep(t.poll);
      if (board.ownedByOther()) text = board.text(t.read);
    }
  }
  board.restore(saved);
  return text;
}

PasteOutcome pasteText(SystemClipboard& board, std::string_view text, const SendKeysFn& sendPaste,
                       const SleepFn& sleep, const PasteTiming& t) {
  ClipboardSnapshot saved = board.snapshot(t.snapshot);
  if (!board.offer(text)) return PasteOutcome::NotSent;
  if (!sendPaste()) {
    board.restore(saved);
    return PasteOutcome::NotSent;
  }
  using std::chrono::milliseconds;
  milliseconds waited{0}, lastFetch{-1};
  int seen = 0;
  while (true) {
    sleep(t.poll);
    waited += t.poll;
    // The user (or a clipboard manager) put something else there: that stays.
    if (board.ownedByOther()) return PasteOutcome::Kept;
    int n = board.fetches();
    if (n != seen) {
      seen = n;
      lastFetch = waited;
    }
    // With the defaults, a fetch at 25 ms restores at 400 ms (settle). A fetch at 900 ms restores
    // once 100 ms pass without another, at 1000 ms.
    bool settled = waited >= t.settle && waited - lastFetch >= t.quiet;
    if (seen > 0 && (settled || waited >= t.limit)) break;
    // With no fetch by the limit, our text is left on the clipboard.
    if (seen == 0 && waited >= t.limit) return PasteOutcome::Kept;
  }
  board.restore(saved);
  return PasteOutcome::Restored;
}

}  // namespace qs::ui
