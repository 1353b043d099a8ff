// Persisted user settings ("settings.json") with their defaults and repairs. Plain values:
// callers copy them; the application object serialises changes under its own mutex.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/store/hotkey.h"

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
  // Creates the folder, writes two-space indented JSON (no final newline) atomically, mode 0600:
  // the settings are the user's own.
  Status Save(const std::string& path) const;
  // The JSON text that Save writes.
  std::string Encode() const;
  bool operator==(const Settings&) const = default;
};

inline constexpr const char* kDefaultAnthropicBaseURL = "https://api.anthropic.com";
inline constexpr const char* kDefaultOpenAIBaseURL = "https://api.openai.com/v1";

// No real settings file comes near this size; a larger one is not read.
inline constexpr size_t kMaxSettingsFile = 1 << 20;

// What loading found wrong with a file that exists: the caller keeps such a file aside, since
// the next save would otherwise write defaults over the user's values.
struct SettingsProblems {
  bool unreadable = false;             // not used at all: not a regular file, too large, not a JSON object
  std::string why;                     // for the log, when unreadable
  std::vector<std::string> badFields;  // JSON keys whose value had the wrong type or range
  bool any() const { return unreadable || !badFields.empty(); }
};

Settings DefaultSettings();
// Never fails: a missing, unreadable or malformed file gives `defaults`; a value of the wrong
// type or out of range gives that field's default alone; then the repairs.
Settings LoadSettings(const std::string& path, const Settings& defaults,
                      SettingsProblems* problems = nullptr);

}  // namespace qs::core
