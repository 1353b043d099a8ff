#include "core/settings.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/languages.h"

namespace qs::core {

using ojson = nlohmann::ordered_json;

bool Hotkey::valid() const {
  return Type == kHotkeyModifierTap || Type == kHotkeyCombo || Type == kHotkeyMouse;
}

bool Hotkey::Conflicts(const Hotkey& o) const {
  if (*this == o) return true;
  return Type == kHotkeyModifierTap && o.Type == kHotkeyModifierTap && Keycode == o.Keycode;
}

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

std::string MouseButtonName(int button) {
  switch (button) {
    case 2:
      return "鼠标中键";
    case 3:
      return "鼠标侧键（后退）";
    case 4:
      return "鼠标侧键（前进）";
    default:
      return "鼠标按键 " + std::to_string(button + 1);
  }
}

Rect Rect::Union(const Rect& o) const {
  double x = std::min(X, o.X), y = std::min(Y, o.Y);
  double r = std::max(X + W, o.X + o.W), b = std::max(Y + H, o.Y + o.H);
  return {x, y, r - x, b - y};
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

Status MakeDirs(const std::string& dir) {
  std::error_code ec;
  std::filesystem::path p(dir);
  // Create each missing level ourselves so every new folder gets mode 0755.
  std::filesystem::path cur;
  for (const auto& part : p) {
    cur /= part;
    if (cur.empty() || std::filesystem::is_directory(cur, ec)) continue;
    if (::mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) {
      return Fail(fmt::format("mkdir {}: {}", cur.string(), std::strerror(errno)));
    }
  }
  return {};
}

Status writeFileAtomic(const std::string& path, std::string_view data, unsigned mode) {
  const std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return Fail(fmt::format("open {}: {}", tmp, std::strerror(errno)));
  ::fchmod(fd, mode);
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return Fail(fmt::format("write {}: {}", tmp, std::strerror(e)));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Flush before the rename so a crash never leaves an empty target.
  if (::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    return Fail(fmt::format("sync {}: {}", tmp, std::strerror(e)));
  }
  if (::close(fd) != 0) return Fail(fmt::format("close {}: {}", tmp, std::strerror(errno)));
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    return Fail(fmt::format("rename {} {}: {}", tmp, path, std::strerror(errno)));
  }
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  int dfd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace qs::core
