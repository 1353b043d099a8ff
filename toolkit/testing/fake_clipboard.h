// A system clipboard in memory for tests: it records what the program did to it, and the test
// plays the other programs (one takes the clipboard with its text, one fetches ours). Any
// thread.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/host/clipboard.h"

namespace qs::ui {

class FakeSystemClipboard : public SystemClipboard {
 public:
  enum class Owner { None, Us, Other };

  // --- other programs
  // A program copies: it owns the clipboard with this text.
  void otherCopies(const std::string& text);
  // The paste target asks for our text; nothing when another program owns it.
  std::optional<std::string> fetch();
  // The clipboard cannot be taken (another client holds a newer time stamp).
  void refuseOffers(bool on);

  // --- what the test reads
  Owner owner() const;
  std::string content() const;  // the plain text held now, whoever owns it
  // Calls of text(): a read of an owner's content.
  int reads() const;
  int restores() const;
  // Every offered text, in order ("" for a clear).
  std::vector<std::string> offers() const;

  // SystemClipboard
  ClipboardSnapshot snapshot(const SnapshotLimits& limits) override;
  bool offer(std::string_view text) override;
  int fetches() override;
  bool ownedByOther() override;
  std::string text(std::chrono::milliseconds limit) override;
  void restore(const ClipboardSnapshot& snap) override;

 private:
  mutable std::mutex mu_;
  Owner owner_ = Owner::None;
  ClipboardSnapshot held_;
  int fetches_ = 0, reads_ = 0, restores_ = 0;
  bool refuse_ = false;
  std::vector<std::string> offers_;
};

// The plain-text format the fakes use.
inline constexpr const char* kFakeTextFormat = "text/plain;charset=utf-8";

}  // namespace qs::ui
