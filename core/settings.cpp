#include "core/settings.h"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/files.h"
#include "core/languages.h"

namespace qs::core {

using ojson = nlohmann::ordered_json;

Settings DefaultSettings() {
  Settings s;
  s.Hotkey = {kHotkeyModifierTap, 163, false, 0};
  s.RegionHotkey = {kHotkeyCombo, 83, false, kModAlt | kModShift};
  s.WriteHotkey = {kHotkeyCombo, 87, false, kModAlt | kModShift};
  s.APIFormat = "anthropic";
  s.Model = "claude-haiku-5-5";
  s.BaseURL = kDefaultAnthropicBaseURL;
  s.OpenAIBaseURL = kDefaultOpenAIBaseURL;
  s.TranslateEngine = "auto";
  s.TargetLang = "zh-Hans";
  return s;
}

LLMChoice Settings::LLM() const {
  if (APIFormat == "openai") return {"openai", OpenAIModel, OpenAIBaseURL};
  if (APIFormat == "system") return {"system", "Apple 本机模型", ""};
  return {"anthropic", Model, BaseURL};
}

namespace {

// Decoding fails as a whole on any value of the wrong type or out of range for its field.
struct DecodeError {};

void Get(const ojson& v, std::string& out) {
  if (v.is_null()) return;
  if (!v.is_string()) throw DecodeError{};
  out = v.get<std::string>();
}

void Get(const ojson& v, bool& out) {
  if (v.is_null()) return;
  if (!v.is_boolean()) throw DecodeError{};
  out = v.get<bool>();
}

template <class U>
void GetUnsigned(const ojson& v, U& out) {
  if (v.is_null()) return;
  // "163", 163.5, 163.0 and -1 are all refused, as is anything past the field's range.
  if (!v.is_number_unsigned()) throw DecodeError{};
  uint64_t n = v.get<uint64_t>();
  if (n > std::numeric_limits<U>::max()) throw DecodeError{};
  out = static_cast<U>(n);
}

void Get(const ojson& v, Hotkey& h) {
  if (v.is_null()) return;
  if (!v.is_object()) throw DecodeError{};
  // Save leaves out zero fields, so a present hotkey's missing fields are zero, not the default's.
  h = Hotkey{};
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& k = it.key();
    if (k == "type")
      Get(*it, h.Type);
    else if (k == "keycode")
      GetUnsigned(*it, h.Keycode);
    else if (k == "double")
      Get(*it, h.Double);
    else if (k == "modifiers")
      GetUnsigned(*it, h.Modifiers);
  }
}

void Decode(const ojson& j, Settings& s) {
  if (!j.is_object()) throw DecodeError{};
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& k = it.key();
    const ojson& v = *it;
    if (k == "hotkey")
      Get(v, s.Hotkey);
    else if (k == "region_hotkey")
      Get(v, s.RegionHotkey);
    else if (k == "write_hotkey")
      Get(v, s.WriteHotkey);
    else if (k == "paused")
      Get(v, s.Paused);
    else if (k == "ocr_enabled")
      Get(v, s.OCREnabled);
    else if (k == "ai_enabled")
      Get(v, s.AIEnabled);
    else if (k == "api_format")
      Get(v, s.APIFormat);
    else if (k == "model")
      Get(v, s.Model);
    else if (k == "base_url")
      Get(v, s.BaseURL);
    else if (k == "openai_model")
      Get(v, s.OpenAIModel);
    else if (k == "openai_base_url")
      Get(v, s.OpenAIBaseURL);
    else if (k == "translate_engine")
      Get(v, s.TranslateEngine);
    else if (k == "context_translate")
      Get(v, s.ContextTranslate);
    else if (k == "target_lang")
      Get(v, s.TargetLang);
    else if (k == "vocab")
      Get(v, s.Vocab);
    else if (k == "local_only")
      Get(v, s.LocalOnly);
    else if (k == "dict_prompted")
      Get(v, s.DictPrompted);
  }
}

ojson EncodeHotkey(const Hotkey& h) {
  ojson j = ojson::object();
  j["type"] = h.Type;
  j["keycode"] = h.Keycode;
  if (h.Double) j["double"] = true;
  if (h.Modifiers != 0) j["modifiers"] = h.Modifiers;
  return j;
}

}  // namespace

Settings LoadSettings(const std::string& path, const Settings& defaults) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return defaults;
  std::stringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return defaults;

  Settings s = defaults;
  try {
    Decode(ojson::parse(buf.str()), s);
  } catch (const DecodeError&) {
    return defaults;
  } catch (const nlohmann::json::exception&) {
    return defaults;
  }

  const Settings def = DefaultSettings();
  if (!s.Hotkey.valid()) s.Hotkey = def.Hotkey;
  if (!s.RegionHotkey.valid() || s.RegionHotkey.Conflicts(s.Hotkey)) s.RegionHotkey = def.RegionHotkey;
  if (!s.WriteHotkey.valid() || s.WriteHotkey.Conflicts(s.Hotkey) ||
      s.WriteHotkey.Conflicts(s.RegionHotkey)) {
    s.WriteHotkey = def.WriteHotkey;
  }
  if (!IsTargetLanguage(s.TargetLang)) s.TargetLang = def.TargetLang;
  if (s.APIFormat != "openai" && s.APIFormat != "system") s.APIFormat = "anthropic";
  if (s.TranslateEngine != "free") s.TranslateEngine = "auto";
  return s;
}

std::string Settings::Encode() const {
  ojson j = ojson::object();
  j["hotkey"] = EncodeHotkey(Hotkey);
  j["region_hotkey"] = EncodeHotkey(RegionHotkey);
  j["write_hotkey"] = EncodeHotkey(WriteHotkey);
  j["paused"] = Paused;
  j["ocr_enabled"] = OCREnabled;
  j["ai_enabled"] = AIEnabled;
  j["api_format"] = APIFormat;
  j["model"] = Model;
  j["base_url"] = BaseURL;
  j["openai_model"] = OpenAIModel;
  j["openai_base_url"] = OpenAIBaseURL;
  j["translate_engine"] = TranslateEngine;
  j["context_translate"] = ContextTranslate;
  j["target_lang"] = TargetLang;
  j["vocab"] = Vocab;
  if (LocalOnly) j["local_only"] = true;
  if (DictPrompted) j["dict_prompted"] = true;
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

Status Settings::Save(const std::string& path) const {
  std::filesystem::path p(path);
  if (p.has_parent_path()) {
    if (auto st = MakeDirs(p.parent_path().string()); !st) return st;
  }
  return writeFileAtomic(path, Encode(), 0644);
}

}  // namespace qs::core
