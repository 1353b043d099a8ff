// The write assistant: the write hotkey copies the selection of the foreground program, the
// popup's write mode translates or polishes it, and its replace button pastes the result back
// over the selection. The user's clipboard is borrowed for the copy and the paste and given
// back. startWrite and copySelection run on the event loop's task; everything else on the UI
// thread. Requests report through the popup's generation-checked update.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/popup/popup.h"
#include "app/shell/event_loop.h"
#include "app/shell/requests.h"
#include "core/base/context.h"
#include "core/base/error.h"
#include "core/net/llm_client.h"
#include "core/text/capture.h"
#include "platform/capture/app_names.h"
#include "toolkit/host/clipboard.h"

namespace qs::app {

inline constexpr const char* kNoSelectionText = "没有选中的文字：先在输入框里选中要翻译或润色的文字，再按 ";
inline constexpr const char* kPolishNeedsModelText =
    "润色要用大模型：在 设置 → 模型 里填写 API key，或连接本机的 Ollama";
// The capture method of a copied selection.
inline constexpr const char* kClipboardMethod = "剪贴板";

// Write kinds; an automatic choice is asked for with kindAuto.
inline constexpr int kindTranslate = 0, kindPolish = 1, kindAuto = -1;

using PolishFn =
    std::function<core::Status(const core::ContextPtr&, const core::LLMConfig&, std::string_view text,
                               std::string_view lang, const core::DeltaFn&)>;

class WriteAssist : public WriteWindow {
 public:
  struct Deps {
    ui::Host* host = nullptr;
    Popup* popup = nullptr;
    Requests* requests = nullptr;
    RoadServices* services = nullptr;
    // Loop task: hides what is shown and empties the request slot (as before a capture).
    std::function<void()> prepare{};
    // UI thread: a one-line message in the popup at the point.
    std::function<void(const std::string&, double, double)> showMessage{};
    std::function<platform::AppNames()> frontmost{};
    ui::SystemClipboard* board = nullptr;
    // Sends the copy (paste false) or paste keystroke, with Shift for terminals.
    std::function<core::Status(bool paste, bool terminal)> keys{};
    ui::SleepFn sleep{};
    PolishFn polish{};
    double* anchorX = nullptr;
    double* anchorY = nullptr;
    ui::CopyTiming copyTiming{};
    ui::PasteTiming pasteTiming{};
  };
  explicit WriteAssist(Deps d);

  // --- loop task
  void startWrite(double x, double y) override;
  // The selected text of the foreground program, or empty.
  std::string copySelection(bool terminal);
  // The foreground program, whose selection is copied (both names empty when unknown).
  platform::AppNames frontmost();

  // --- UI thread
  void showWrite(const std::string& text, int kind, double x, double y, const core::Capture& c);
  void switchWriteKind(int kind);
  void replaceWrite();

 private:
  void onUi(std::function<void()> fn);
  void startPolish(const core::ContextPtr& ctx, uint64_t gen, const core::LLMConfig& cfg,
                   const std::string& text, const std::string& lang);
  void startTranslate(const core::ContextPtr& ctx, uint64_t gen, const Translator& t,
                      const core::TranslateRequest& r);

  Deps d_;
  bool terminal_ = false;  // UI thread: the selection's program is a terminal
};

class Quillsnap;
// Makes the assistant over the lookup road's popup, requests, services and loop and hands the
// popup its tab and replace callbacks; the loop starts it for the write hotkey.
std::shared_ptr<WriteAssist> makeWriteAssist(Quillsnap& app, Popup& popup, Requests& requests,
                                             RoadServices& services, EventLoop& loop);

}  // namespace qs::app
