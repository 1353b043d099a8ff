/*
 * Reads and writes the settings JSON. LoadSettings starts from a copy of the caller's defaults,
 * reads the file with a size cap and parses it without exceptions. It then decodes the file key by
 * key through the typed Get helpers, noting every key whose value is refused, and repairs the
 * hotkeys, target language, API format and translate engine against DefaultSettings. Encode writes
 * every field in a fixed order and leaves out false or zero optional members; loading reads an
 * absent member as zero or default, so the saved text loads back equal. Save creates the folder
 * and writes that text atomically.
 */
#include "core/store/settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/base/files.h"
#include "core/text/languages.h"

namespace qs::core {

using ojson = nlohmann::ordered_json;

// This is also the source of every repair in LoadSettings, whatever defaults the caller passed.
// The region and write hotkeys both carry kModAlt | kModShift, that is 2 | 4 = 6, which the save
// test looks for as "modifiers": 6.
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

// Any APIFormat other than "openai" or "system" answers with the anthropic fields, so even an
// unrepaired value gets a usable choice; "system" has a fixed display model name and an empty URL.
LLMChoice Settings::LLM() const {
  if (APIFormat == "openai") return {"openai", OpenAIModel, OpenAIBaseURL};
  if (APIFormat == "system") return {"system", "Apple 本机模型", ""};
  return {"anthropic", Model, BaseURL};
}

namespace {

// Each getter leaves `out` unchanged and answers false for a value of the wrong type or out of
// range for its field; null counts as absent.
bool Get(const ojson& v, std::string& out) {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

bool Get(const ojson& v, bool& out) {
  if (v.is_null()) return true;
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}

template <class U>
bool GetUnsigned(const ojson& v, U& out) {
  if (v.is_null()) return true;
  // "163", 163.5, 163.0 and -1 are all refused, as is anything past the field's range.
  if (!v.is_number_unsigned()) return false;
  uint64_t n = v.get<uint64_t>();
  // is_number_unsigned holds only for a JSON integer parsed as non-negative, and this check then
  // refuses values too wide for the field: for example 70000 for the uint16_t keycode (max 65535),
  // or 256 for the uint8_t modifiers (max 255).
  if (n > std::numeric_limits<U>::max()) return false;
  out = static_cast<U>(n);
  return true;
}

// A hotkey is one field: a bad member makes the whole hotkey take its default.
bool Get(const ojson& v, Hotkey& out) {
  if (v.is_null()) return true;
  if (!v.is_object()) return false;
  // Save leaves out zero fields, so a present hotkey's missing fields are zero, not the default's.
  Hotkey h{};
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& k = it.key();
    bool ok = true;
    if (k == "type")
      ok = Get(*it, h.Type);
    else if (k == "keycode")
      ok = GetUnsigned(*it, h.Keycode);
    else if (k == "double")
      ok = Get(*it, h.Double);
    else if (k == "modifiers")
      ok = GetUnsigned(*it, h.Modifiers);
    if (!ok) return false;
  }
  // out is written only once every member has passed, so a refused hotkey keeps the value it had,
  // which in Decode is the default.
  out = h;
  return true;
}

// Decodes field by field: a bad value keeps the field's value from `s` (the defaults) and its
// key is noted; the others are taken.
void Decode(const ojson& j, Settings& s, std::vector<std::string>& bad) {
  // Keys not named below leave ok true, so unknown keys are neither applied nor reported.
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& k = it.key();
    const ojson& v = *it;
    bool ok = true;
    if (k == "hotkey")
      ok = Get(v, s.Hotkey);
    else if (k == "region_hotkey")
      ok = Get(v, s.RegionHotkey);
    else if (k == "write_hotkey")
      ok = Get(v, s.WriteHotkey);
    else if (k == "paused")
      ok = Get(v, s.Paused);
    else if (k == "ocr_enabled")
      ok = Get(v, s.OCREnabled);
    else if (k == "ai_enabled")
      ok = Get(v, s.AIEnabled);
    else if (k == "api_format")
      ok = Get(v, s.APIFormat);
    else if (k == "model")
      ok = Get(v, s.Model);
    else if (k == "base_url")
      ok = Get(v, s.BaseURL);
    else if (k == "openai_model")
      ok = Get(v, s.OpenAIModel);
    else if (k == "openai_base_url")
      ok = Get(v, s.OpenAIBaseURL);
    else if (k == "translate_engine")
      ok = Get(v, s.TranslateEngine);
    else if (k == "context_translate")
      ok = Get(v, s.ContextTranslate);
    else if (k == "target_lang")
      ok = Get(v, s.TargetLang);
    else if (k == "vocab")
      ok = Get(v, s.Vocab);
    else if (k == "local_only")
      ok = Get(v, s.LocalOnly);
    else if (k == "dict_prompted")
      ok = Get(v, s.DictPrompted);
    // Each key is noted at most once, in the order it is met; ordered_json keeps the file's order,
    // which the tests compare against.
    if (!ok && std::find(bad.begin(), bad.end(), k) == bad.end()) bad.push_back(k);
  }
}

// type and keycode are always written; double and modifiers are written only when set, since the
// reader takes an absent member as false or zero.
ojson EncodeHotkey(const Hotkey& h) {
  ojson j = ojson::object();
  j["type"] = h.Type;
  j["keycode"] = h.Keycode;
  if (h.Double) j["double"] = true;
  if (h.Modifiers != 0) j["modifiers"] = h.Modifiers;
  return j;
}

}  // namespace

Settings LoadSettings(const std::string& path, const Settings& defaults, SettingsProblems* problems) {
  SettingsProblems found;
  Settings s = defaults;
  // A file that does not exist is no problem: s stays the caller's defaults and nothing is noted.
  // Any other read error, a file over kMaxSettingsFile included, marks the file unreadable.
  auto text = ReadDataFile(path, kMaxSettingsFile);
  if (!text) {
    if (!text.error().Is(ErrorKind::NotFound)) {
      found.unreadable = true;
      found.why = text.error().Message();
    }
  } else {
    // With no callback and exceptions off, malformed text, including empty text, gives a discarded
    // value instead of throwing.
    ojson j = ojson::parse(*text, nullptr, false);
    if (j.is_discarded()) {
      found.unreadable = true;
      found.why = "不是有效的 JSON";
    } else if (!j.is_object()) {
      found.unreadable = true;
      found.why = "不是 JSON 对象";
    } else {
      Decode(j, s, found.badFields);
    }
  }
  // This is read before found is moved into *problems.
  const bool unreadable = found.unreadable;
  if (problems) *problems = std::move(found);
  // An unreadable file gives the caller's defaults as they are, without the repairs below.
  if (unreadable) return defaults;

  const Settings def = DefaultSettings();
  if (!s.Hotkey.valid()) s.Hotkey = def.Hotkey;
  // Order matters: Hotkey is settled first, the region hotkey is checked against that final
  // Hotkey, and the write hotkey against both final values. A write hotkey equal to a default
  // region hotkey that just replaced a bad one is therefore replaced too.
  if (!s.RegionHotkey.valid() || s.RegionHotkey.Conflicts(s.Hotkey)) s.RegionHotkey = def.RegionHotkey;
  if (!s.WriteHotkey.valid() || s.WriteHotkey.Conflicts(s.Hotkey) ||
      s.WriteHotkey.Conflicts(s.RegionHotkey)) {
    s.WriteHotkey = def.WriteHotkey;
  }
  if (!IsTargetLanguage(s.TargetLang)) s.TargetLang = def.TargetLang;
  // Unknown formats and engines are normalised here without being noted in badFields.
  if (s.APIFormat != "openai" && s.APIFormat != "system") s.APIFormat = "anthropic";
  if (s.TranslateEngine != "free") s.TranslateEngine = "auto";
  return s;
}

std::string Settings::Encode() const {
  // ordered_json keeps insertion order, so the keys appear as written below, with "hotkey" first.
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
  // These two are written only when true; on load an absent key leaves the defaults' value.
  if (LocalOnly) j["local_only"] = true;
  if (DictPrompted) j["dict_prompted"] = true;
  // The text is indented by 2, keeps non-ASCII as UTF-8 instead of escaping it, and replaces
  // invalid UTF-8 instead of throwing; dump adds no final newline.
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

Status Settings::Save(const std::string& path) const {
  std::filesystem::path p(path);
  if (p.has_parent_path()) {
    if (auto st = MakeDirs(p.parent_path().string()); !st) return st;
  }
  return writeFileAtomic(path, Encode(), 0600);
}

}  // namespace qs::core
