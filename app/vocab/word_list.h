// The list pages of the vocabulary window: which words a page holds and in which order. The
// list, detail, delete and export themselves are VocabView's (word_list.cpp). Pure; any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/vocab_entry.h"

namespace qs::app {

// The list orders in menu order; the first is a new window's.
inline constexpr std::array<std::string_view, 4> sortOptions = {"最近查过", "查词次数", "字母顺序",
                                                                "下次复习"};

// The lower-cased text a search looks in: word, meaning, and the newest lookup's meaning and
// sentence, NUL between them.
std::string searchText(const core::VocabEntry& e);

// The words of the page among all (in the book's listing order) that contain the search text
// in their searchText, sorted stably by sortBy. texts, when given, holds searchText of each
// word of all, made once per load so that typing stays quick.
std::vector<core::VocabEntry> pageEntries(const std::vector<core::VocabEntry>& all, std::string_view page,
                                          std::string_view query, std::string_view sortBy, core::Time now,
                                          const std::vector<std::string>* texts = nullptr);

}  // namespace qs::app
