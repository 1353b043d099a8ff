/*
 * Keeps a system clipboard in memory behind one mutex that every method takes, so the program and
 * the test's scripted other programs can call from different threads. held_ is what the clipboard
 * holds now. offer and a non-empty restore make us the owner, while otherCopies hands ownership to
 * another program. The counters and the offer log let a test check how often our text was fetched,
 * read and restored.
 */
#include "toolkit/testing/fake_clipboard.h"

namespace qs::ui {

namespace {

// Returns the first entry in the fake's text format, or an empty string when there is none, so an
// empty text and no text look the same.
std::string plainText(const ClipboardSnapshot& s) {
  for (const auto& [mime, bytes] : s.formats)
    if (mime == kFakeTextFormat) return bytes;
  return {};
}

}  // namespace

void FakeSystemClipboard::otherCopies(const std::string& text) {
  std::lock_guard lock(mu_);
  owner_ = Owner::Other;
  held_.formats = {{kFakeTextFormat, text}};
}

std::optional<std::string> FakeSystemClipboard::fetch() {
  std::lock_guard lock(mu_);
  if (owner_ != Owner::Us) return std::nullopt;
  ++fetches_;
  return plainText(held_);
}

void FakeSystemClipboard::refuseOffers(bool on) {
  std::lock_guard lock(mu_);
  refuse_ = on;
}

FakeSystemClipboard::Owner FakeSystemClipboard::owner() const {
  std::lock_guard lock(mu_);
  return owner_;
}

std::string FakeSystemClipboard::content() const {
  std::lock_guard lock(mu_);
  return plainText(held_);
}

int FakeSystemClipboard::reads() const {
  std::lock_guard lock(mu_);
  return reads_;
}

int FakeSystemClipboard::restores() const {
  std::lock_guard lock(mu_);
  return restores_;
}

std::vector<std::string> FakeSystemClipboard::offers() const {
  std::lock_guard lock(mu_);
  return offers_;
}

// A format that would push the running total past maxBytes is skipped rather than cut, and a
// later, smaller one may still fit. For example, a limit of 10 with sizes 8, 5 and 2 keeps the 8
// and the 2.
ClipboardSnapshot FakeSystemClipboard::snapshot(const SnapshotLimits& limits) {
  std::lock_guard lock(mu_);
  ClipboardSnapshot out;
  size_t total = 0;
  for (const auto& f : held_.formats) {
    if (total + f.second.size() > limits.maxBytes) continue;
    total += f.second.size();
    out.formats.push_back(f);
  }
  return out;
}

bool FakeSystemClipboard::offer(std::string_view text) {
  std::lock_guard lock(mu_);
  // The text is logged before the refusal check, so offers() also lists attempts that failed.
  offers_.emplace_back(text);
  if (refuse_) return false;
  owner_ = Owner::Us;
  held_.formats = {{kFakeTextFormat, std::string(text)}};
  // Resetting the count makes fetches() count only fetches of the latest offer.
  fetches_ = 0;
  return true;
}

int FakeSystemClipboard::fetches() {
  std::lock_guard lock(mu_);
  return fetches_;
}

bool FakeSystemClipboard::ownedByOther() {
  std::lock_guard lock(mu_);
  return owner_ == Owner::Other;
}

// The time limit is ignored. Every call counts as a read, whoever owns the clipboard.
std::string FakeSystemClipboard::text(std::chrono::milliseconds) {
  std::lock_guard lock(mu_);
  ++reads_;
  return plainText(held_);
}

void FakeSystemClipboard::restore(const ClipboardSnapshot& snap) {
  std::lock_guard lock(mu_);
  ++restores_;
  held_ = snap;
  // An empty snapshot leaves nobody as owner; anything else is held as ours.
  owner_ = snap.empty() ? Owner::None : Owner::Us;
}

}  // namespace qs::ui
