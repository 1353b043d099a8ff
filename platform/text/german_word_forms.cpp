/*
 * Finds a Hunspell de_DE dictionary along a folder list and answers whether it accepts a word.
 * HunspellDirs builds the list from environment variables and fixed paths. GermanWordForms puts
 * the list in a shared Forms that the returned check captures, so every copy of the check shares
 * one load and one lock. The first knows call loads under call_once, and later calls only lock
 * around Hunspell_spell.
 */
#include "platform/text/german_word_forms.h"

#include <hunspell.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include "core/base/log.h"

namespace qs::platform {

namespace {

// Splits a colon-separated list such as "/a::/b" into "/a"+below and "/b"+below, skipping empty
// entries; a list without a colon yields one entry.
void splitInto(std::vector<std::string>& out, std::string_view list, std::string_view below) {
  while (!list.empty()) {
    const size_t colon = list.find(':');
    const std::string_view dir = list.substr(0, colon);
    if (!dir.empty()) out.push_back(std::string(dir) + std::string(below));
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
}

// The dictionary, read once on the first question; Hunspell's checker keeps state of its own
// while it checks a word, so one question at a time.
struct Forms {
  std::vector<std::string> dirs;
  std::once_flag loaded;
  std::mutex mu;
  std::unique_ptr<Hunhandle, void (*)(Hunhandle*)> h{nullptr, Hunspell_destroy};

  void load() {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& d : dirs) {
      const fs::path aff = fs::path(d) / "de_DE.aff", dic = fs::path(d) / "de_DE.dic";
      // Passing ec makes a status that cannot be read (no such folder, no permission) count as
      // false instead of throwing, so that folder is skipped.
      if (!fs::is_regular_file(aff, ec) || !fs::is_regular_file(dic, ec)) continue;
      h.reset(Hunspell_create(aff.c_str(), dic.c_str()));
      if (h) core::Log("德语词形词典：{}", dic.string());
      // The first folder with both files ends the search whatever Hunspell_create returns; with a
      // null handle every question answers false.
      return;
    }
  }

  bool knows(std::string_view word) {
    std::call_once(loaded, [this] { load(); });
    if (!h || word.empty()) return false;
    // Copied because Hunspell_spell takes a NUL-terminated string and a string_view need not end
    // in one.
    const std::string w(word);
    std::lock_guard lock(mu);
    return Hunspell_spell(h.get(), w.c_str()) != 0;
  }
};

}  // namespace

std::vector<std::string> HunspellDirs() {
  std::vector<std::string> out;
  if (const char* p = std::getenv("DICPATH")) splitInto(out, p, "");
  const char* data = std::getenv("XDG_DATA_DIRS");
  // An unset or empty $XDG_DATA_DIRS falls back to the default pair of data folders.
  splitInto(out, data && *data ? data : "/usr/local/share:/usr/share", "/hunspell");
  // Hunspell's own places, also when $XDG_DATA_DIRS leaves /usr/share out.
  out.push_back("/usr/share/hunspell");
  out.push_back("/usr/share/myspell");
  return out;
}

core::HeadwordCheck GermanWordForms(std::vector<std::string> dirs) {
  auto forms = std::make_shared<Forms>();
  forms->dirs = std::move(dirs);
  return [forms](std::string_view word) { return forms->knows(word); };
}

}  // namespace qs::platform
