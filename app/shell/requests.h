// The popup's background requests: the word's explanation, follow-up questions, the free
// translation of the word's sentence and the sentence or paragraph translation, with the
// shared request slot (one cancel stops the popup's explanation and translation) and the
// follow-up slot. Also the translator every translation of the shell goes through.
// Methods run on the UI thread unless marked; each request runs in a background task of its
// own and reports through the popup's generation-checked update, so results for content
// that changed are dropped. A cancelled request shows nothing and caches nothing.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/shell/dict_manager.h"
#include "app/shell/popup_window.h"
#include "core/base/context.h"
#include "core/net/free_translate.h"
#include "core/net/llm_client.h"
#include "core/store/cache.h"
#include "core/store/settings.h"
#include "core/store/vocab.h"

namespace qs::app {

// The model's configuration and, when it cannot be used, why not.
struct LLMUse {
  core::LLMConfig cfg;
  std::string reason;
};

// What the application object gives the road (the requests and the event loop): a copy of the
// settings, the model's use and its one way to start a background task. Any thread.
class RoadServices {
 public:
  virtual ~RoadServices() = default;
  virtual core::Settings settings() const = 0;
  virtual LLMUse llm() const = 0;
  virtual void startTask(std::string name, std::function<void()> fn) = 0;
};

// The free engines, as a value every Translator copies into the tasks it runs in.
using FreeTranslateFn = std::function<core::Result<core::FreeTranslation>(
    const core::ContextPtr&, std::string_view text, std::string_view from, std::string_view to)>;

inline constexpr std::chrono::milliseconds kRequestDeadline{60000};

// A streamed answer (explanation, follow-up, translation) is kept to a length no reader
// reaches; past it the stream is stopped and the answer ends with this line.
inline constexpr size_t kAnswerLimit = 32 * 1024;
inline constexpr std::string_view kAnswerCut = "\n（回答过长，已停止接收）";

// The text of one streamed answer, up to its limit. One thread at a time.
class BoundedAnswer {
 public:
  explicit BoundedAnswer(size_t limit = kAnswerLimit) : limit_(limit) {}
  // The part of the fragment that still fits, cut before a character that would not; empty
  // once the answer is full.
  std::string_view add(std::string_view fragment);
  bool full() const { return full_; }
  const std::string& text() const { return text_; }
  // The text, followed by kAnswerCut when the limit stopped it.
  std::string shown() const;

 private:
  size_t limit_;
  std::string text_;
  bool full_ = false;
};

// Why a translation in local-only mode did not go to the free engines.
inline constexpr std::string_view kLocalOnlyNoModelText =
    "纯本地模式不用在线翻译：没有可用的本机大模型（在 设置 → 模型 里连接本机的 Ollama）";
inline constexpr std::string_view kLocalOnlyFreeText =
    "纯本地模式不用在线翻译：选的是免费翻译，它要把原文发到网上（在 设置 → 模型 "
    "里把翻译服务换成「自动」，就用本机的大模型翻译）";

// One way to translate: the model when it is usable and chosen, else the free engines.
class Translator {
 public:
  Translator(core::LLMConfig cfg, bool useLLM, bool local, core::Cache* cache, FreeTranslateFn free)
      : cfg_(std::move(cfg)), useLLM_(useLLM), local_(local), cache_(cache), free_(std::move(free)) {}

  bool useLLM() const { return useLLM_; }
  std::string engineTag() const;
  // The model's name when the model translates, else empty.
  std::string provider() const;
  std::vector<std::string> key(const core::TranslateRequest& r) const;
  // The same translator without the model.
  Translator free() const;

  // Any thread.
  std::optional<core::CacheEntry> cached(const core::TranslateRequest& r) const;
  // Background task: translates and caches a success. Fragments reach onDelta as they come
  // (the free engines give the text whole, without fragments).
  core::Result<core::CacheEntry> run(const core::ContextPtr& ctx, const core::DeltaFn& onDelta,
                                     const core::TranslateRequest& r) const;
  // The model's stream stops at kAnswerLimit (cut is then set, and the text ends with
  // kAnswerCut).
  core::Result<core::CacheEntry> translate(const core::ContextPtr& ctx, const core::DeltaFn& onDelta,
                                           const core::TranslateRequest& r, bool* cut = nullptr) const;

 private:
  core::LLMConfig cfg_;
  bool useLLM_, local_;
  core::Cache* cache_;
  FreeTranslateFn free_;
};

// The explanation cache key of a capture.
std::vector<std::string> explainKey(const core::Capture& c, const core::Settings& s);

struct ExplainPlan {
  AIState state = aiIdle;
  std::string text;
};

class Requests {
 public:
  struct Deps {
    ui::Host* host = nullptr;
    PopupWindow* popup = nullptr;
    core::Cache* aiCache = nullptr;
    core::Cache* trCache = nullptr;
    core::Vocab* vocab = nullptr;
    RoadServices* services = nullptr;
    FreeTranslateFn freeTranslate{};
    // None: every lookup is empty.
    const Dictionaries* dicts = nullptr;
    // The shared slot's and the follow-up slot's cancel functions (the application object's).
    core::CancelFunc* cancelAI = nullptr;
    core::CancelFunc* cancelAsk = nullptr;
    // The pointer position the popup was last shown for (the application object's anchor).
    double* anchorX = nullptr;
    double* anchorY = nullptr;
    // Cancelled when the program quits.
    core::ContextPtr parent = core::Context::Background();
    std::chrono::milliseconds deadline = kRequestDeadline;
  };
  explicit Requests(Deps d);

  // Cancels the shared slot and opens it anew with a 60-second deadline.
  core::ContextPtr requestContext();
  // Cancels and empties the shared slot.
  void emptySlot();
  // New content of the mode and capture: a new generation, both slots emptied, the popup's
  // state reset.
  void beginContent(PopupMode mode, core::Capture capture);

  ExplainPlan explainPlan(const std::string& reason, bool dictUsed, bool quiet, const core::Capture& c,
                          const core::Settings& s);
  void startExplain(const core::ContextPtr& ctx, uint64_t gen, const core::LLMConfig& cfg,
                    const core::Capture& c, const core::Settings& s);
  void askFollowUp(const std::string& label, const std::string& question);
  void startContextTranslate(const core::ContextPtr& ctx, uint64_t gen, const std::string& sentence,
                             const core::Settings& s);
  void showTranslation(PopupMode mode, const std::string& text, int64_t elapsed, double x, double y,
                       const core::Capture& c);
  void startTranslation(const core::ContextPtr& ctx, uint64_t gen, const Translator& t,
                        const core::TranslateRequest& r);
  Translator translator();

  // Any thread: a fragment of the translation, then its end (the text as it is to be
  // shown and pasted, and who made it; or the failure). A cancelled request reports nothing.
  // Reports for content that has changed since are dropped.
  void translationDelta(uint64_t gen, std::string_view fragment);
  void translationEnd(uint64_t gen, const core::Result<core::CacheEntry>& result);

 private:
  Deps d_;
};

}  // namespace qs::app
