// Persisted user settings ("settings.json") with their defaults and repairs, the atomic file
// write, and the small records every layer passes around (Rect, Capture). Plain values:
// callers copy them; the application object serialises changes under its own mutex.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace qs::core {

inline constexpr const char* kHotkeyModifierTap = "modifier_tap";
inline constexpr const char* kHotkeyCombo = "combo";
inline constexpr const char* kHotkeyMouse = "mouse";

// Modifier bits of a hotkey.
enum ModifierBits : uint8_t { kModCtrl = 1, kModAlt = 2, kModShift = 4, kModWin = 8 };

struct Hotkey {
  std::string Type;       // "modifier_tap", "combo" or "mouse"
  uint16_t Keycode = 0;   // Windows virtual-key code; for "mouse" the button number
  bool Double = false;    // "modifier_tap" only: tapped twice
  uint8_t Modifiers = 0;  // ModifierBits held with the key or button

  bool valid() const;
  bool Conflicts(const Hotkey& other) const;
  bool operator==(const Hotkey&) const = default;
};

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

// Display name of a mouse button number ("鼠标中键", ...).
std::string MouseButtonName(int button);

// Writes data to path + ".tmp" (flushed to disk) and renames it over path.
Status writeFileAtomic(const std::string& path, std::string_view data, unsigned mode);
// Creates a folder and its missing parents with mode 0755.
Status MakeDirs(const std::string& dir);

// A rectangle in device-independent pixels, screen coordinates.
struct Rect {
  double X = 0, Y = 0, W = 0, H = 0;

  bool Empty() const { return W <= 0 || H <= 0; }
  bool Contains(double x, double y, double pad) const {
    return x >= X - pad && x <= X + W + pad && y >= Y - pad && y <= Y + H + pad;
  }
  Rect Union(const Rect& o) const;
  bool operator==(const Rect&) const = default;
};

// What one trigger read at the pointer.
struct Capture {
  std::string Token;
  std::string Line;
  std::string PrevLine;
  std::string NextLine;
  std::string Sentence;
  std::string Paragraph;
  bool Clipped = false;
  std::string Method;   // "UIA" or "OCR"
  std::string AppName;  // program of the foreground window; may be empty
  std::string Lang;
  Rect WordRect;  // empty when unknown
  bool operator==(const Capture&) const = default;
};

}  // namespace qs::core
