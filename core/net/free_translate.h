// Free translation through two web translators: Google's free endpoint first, Tencent
// TranSmart second, with a five-minute back-off for Google after it fails. Calls block the
// calling background task; concurrent calls share the HTTP client and the back-off time.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "core/base/clock.h"
#include "core/base/context.h"
#include "core/base/error.h"

namespace qs::core {

inline constexpr std::string_view kGoogleEngine = "Google 翻译";
inline constexpr std::string_view kTranSmartEngine = "腾讯交互翻译";

struct FreeTranslation {
  std::string Text;
  std::string Engine;
};

// One engine call: context, text, and the source and target codes in the engine's spelling.
using TranslateEngine = std::function<Result<std::string>(const ContextPtr&, std::string_view,
                                                          std::string_view, std::string_view)>;

// The two engines against a given server address (scheme and host, no path).
Result<std::string> GoogleTranslateAt(const ContextPtr& ctx, std::string_view base, std::string_view text,
                                      std::string_view sl, std::string_view tl);
Result<std::string> TranSmartTranslateAt(const ContextPtr& ctx, std::string_view base, std::string_view text,
                                         std::string_view sl, std::string_view tl, const Clock& clock);

Result<std::string> parseGoogle(std::string_view body);
Result<std::string> parseTranSmart(std::string_view body, std::string_view sent);
std::string googleLang(std::string_view code);
std::string tranSmartLang(std::string_view code);
// "超时", "连不上", or the failure's own text.
std::string shortErr(const Error& e);

// The engines, the back-off time and the clock it is read from.
class FreeTranslator {
 public:
  explicit FreeTranslator(const Clock& clock = SystemClock());

  // The engine calls, replaceable (tests point them at a local server).
  TranslateEngine googleTranslate;
  TranslateEngine tranSmartTranslate;
  // The limit of one Google attempt on top of the caller's context.
  std::chrono::milliseconds googleLimit{2000};

  Result<FreeTranslation> Translate(const ContextPtr& ctx, std::string_view text, std::string_view from,
                                    std::string_view to);

 private:
  const Clock& clock_;
  std::mutex mu_;
  Clock::TimePoint googleBackoff_{};
};

// The process-wide translator.
FreeTranslator& SharedFreeTranslator();

// Translates through the process-wide translator; the text is masked and cut to 4,500 runes.
Result<FreeTranslation> FreeTranslate(const ContextPtr& ctx, std::string_view text, std::string_view from,
                                      std::string_view to);

}  // namespace qs::core
