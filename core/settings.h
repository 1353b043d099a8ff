// Persisted user settings ("settings.json") with their defaults and repairs. Plain values:
// callers copy them; the application object serialises changes under its own mutex.
#pragma once

#include <string>

#include "core/error.h"
#include "core/hotkey.h"

namespace qs::core {

struct LLMChoice {
  std::string Format;
  std::string Model;
  std::string BaseURL;
  bool operator==(const LLMChoice&) const = default;
};

struct Settings {
  struct Hotkey Hotkey;
  struct Hotkey RegionHotkey;
  struct Hotkey WriteHotkey;
  bool Paused = false;
  bool OCREnabled = true;
  bool AIEnabled = true;
  std::string APIFormat;
  std::string Model;
  std::string BaseURL;
  std::string OpenAIModel;
  std::string OpenAIBaseURL;
  std::string TranslateEngine;
  bool ContextTranslate = true;
  std::string TargetLang;
  bool Vocab = true;
  bool LocalOnly = false;
  bool DictPrompted = false;

  // (format, model, base URL) of the chosen API format.
  LLMChoice LLM() const;
  // Creates the folder, writes two-space indented JSON (no final newline) atomically, mode 0644.
  Status Save(const std::string& path) const;
  // The JSON text that Save writes.
  std::string Encode() const;
  bool operator==(const Settings&) const = default;
};

inline constexpr const char* kDefaultAnthropicBaseURL = "https://api.anthropic.com";
inline constexpr const char* kDefaultOpenAIBaseURL = "https://api.openai.com/v1";

Settings DefaultSettings();
// Never fails: an unreadable or malformed file gives `defaults`, a bad value its default.
Settings LoadSettings(const std::string& path, const Settings& defaults);

}  // namespace qs::core
