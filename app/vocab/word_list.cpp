/*
 * Builds the vocabulary window's list pages and draws them. pageEntries filters the book's rows by
 * page and search text, then reorders them stably by the chosen sort. VocabView::browse keeps a
 * key list for the rows, rebuilding it when the rows' generation changes, and finds the selected
 * key again each frame so the selection follows its word. The list pane and the detail pane sit
 * side by side in a split view and both read data.rows and row. Delete and export copy what they
 * need into a job run through env.run; their dialogs are owned by the window, and results return
 * to the view through the poster.
 */
#include "app/vocab/word_list.h"

#include <fmt/format.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <numeric>

#include "app/ui/highlight.h"
#include "app/ui/icons.h"
#include "app/vocab/vocab_window.h"
#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/trim.h"
#include "core/base/unicode.h"
#include "core/store/settings.h"
#include "core/store/vocab_export.h"
#include "toolkit/widgets/split_view.h"

namespace qs::app {

using core::VocabEntry;
using ui::Align;
using ui::Color;

namespace {

// Rows are two lines of fixed sizes: one height for all lets the list build only those in view.
constexpr float kRowH = 58;
// Words that are not saved sort after every due time (beyond any date a clock can reach).
constexpr core::Time kFarFuture = core::Time::max();

// Pages "learning", "new" and "known" match the status at now, with due words counted as learning.
// "lang:xx" compares the entry's Lang with what follows the five-character prefix, so "lang:fr"
// keeps only "fr" words. Any other page name, such as "all", keeps everything.
bool onPage(const VocabEntry& e, std::string_view page, core::Time now) {
  const core::VocabStatus st = e.Status(now);
  if (page == "learning") return st == core::StatusLearning || st == core::StatusDue;
  if (page == "new") return st == core::StatusNew;
  if (page == "known") return st == core::StatusKnown;
  if (page.starts_with("lang:")) return e.Lang == page.substr(5);
  return true;
}

}  // namespace

// The NULs keep a match from running across two fields.
std::string searchText(const VocabEntry& e) {
  // The newest lookup supplies the second meaning and the sentence, so older sentences are not
  // searched; lower-casing runs once on the joined string.
  const core::Lookup last = e.LastLookup();
  std::string s = e.Word;
  for (const std::string* part : {&e.Meaning, &last.Meaning, &last.Sentence}) {
    s += '\0';
    s += *part;
  }
  return core::ToLowerUtf8(s);
}

namespace {

// "2025年3月7日 09:05" in local time.
std::string localStamp(core::Time t) {
  // localtime_r fills tm in the local zone; tm counts years from 1900 and months from 0, hence the
  // two offsets below.
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::localtime_r(&tt, &tm);
  return fmt::format("{}年{}月{}日 {:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min);
}

// From one day up it shows whole days, rounded, so 2.6 gives "3 天". Below a day it shows hours, so
// 0.5 gives "12 小时" and 0.99 rounds to "24 小时". Zero or less shows a dash.
std::string intervalText(double days) {
  if (days >= 1) return fmt::format("{:.0f} 天", days);
  if (days > 0) return fmt::format("{:.0f} 小时", 24 * days);
  return "—";
}

std::string downloadsFolder() {
  // Falls back to the home folder when GLib reports no download folder.
  const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return d ? d : g_get_home_dir();
}

}  // namespace

std::vector<VocabEntry> pageEntries(const std::vector<VocabEntry>& all, std::string_view page,
                                    std::string_view query, std::string_view sortBy, core::Time now,
                                    const std::vector<std::string>* texts) {
  // Padding is trimmed and case folded, so "  ING\t" searches like "ing", and a query of blanks
  // filters nothing.
  const std::string q = core::ToLowerUtf8(core::TrimSpace(query));
  std::vector<const VocabEntry*> kept;
  for (size_t i = 0; i < all.size(); ++i) {
    const VocabEntry& e = all[i];
    if (!onPage(e, page, now)) continue;
    // texts is indexed by position in all, so when given it must hold one string per entry of all,
    // in the same order. Without it, searchText is built here for each entry on the page.
    if (!q.empty() && (texts ? (*texts)[i] : searchText(e)).find(q) == std::string::npos) continue;
    // Pointers into all avoid copying entries until the final order is known.
    kept.push_back(&e);
  }
  // Computes every key once, then stable-sorts indices by those keys. Lower-casing for the
  // alphabetical order therefore runs n times rather than on every comparison, and entries with
  // equal keys keep the book's listing order.
  auto sortBy_ = [&](auto keyOf, auto less) {
    std::vector<decltype(keyOf(*kept[0]))> keys;
    keys.reserve(kept.size());
    for (const auto* e : kept) keys.push_back(keyOf(*e));
    std::vector<size_t> order(kept.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return less(keys[a], keys[b]); });
    std::vector<const VocabEntry*> sorted;
    sorted.reserve(kept.size());
    for (size_t i : order) sorted.push_back(kept[i]);
    kept = std::move(sorted);
  };
  if (!kept.empty()) {
    // sortOptions[0], and any name not in sortOptions, leaves the listing order as it is. Counts
    // sort descending: with counts banana 3, Cherry 3, apple 1, Date 1, elder 3, the result is
    // banana, Cherry, elder, apple, Date. For next review, unsaved words get kFarFuture and fall
    // after every saved one.
    if (sortBy == sortOptions[1])
      sortBy_([](const VocabEntry& e) { return e.Count; }, std::greater<int>());
    else if (sortBy == sortOptions[2])
      sortBy_([](const VocabEntry& e) { return core::ToLowerUtf8(e.Word); }, std::less<std::string>());
    else if (sortBy == sortOptions[3])
      sortBy_([](const VocabEntry& e) { return e.Saved ? e.Due : kFarFuture; }, std::less<core::Time>());
  }
  std::vector<VocabEntry> out;
  out.reserve(kept.size());
  // The result holds copies, so it stays usable whatever later happens to all.
  for (const auto* e : kept) out.push_back(*e);
  return out;
}

void VocabView::browse(ui::Frame& f, const Palette& p) {
  const auto& rows = data.rows;
  // items_ pairs each row's key with its word for the list widget. It is rebuilt only when the
  // rows' generation has moved on since the last build.
  if (itemsGen_ != rowsGen_) {
    items_.clear();
    items_.reserve(rows.size());
    for (const auto& e : rows) items_.push_back({e.Key(), e.Word});
    itemsGen_ = rowsGen_;
  }
  // The selection is kept as a key and row is found again each frame, so after a re-sort or reload
  // the same word stays selected at its new position.
  row = -1;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].key == sel) {
      row = int(i);
      break;
    }
  }
  // If the selected word is gone, deleted or filtered out, the first row takes over. With no rows,
  // row stays -1 and the detail pane shows its placeholder.
  if (row < 0 && !items_.empty()) {
    row = 0;
    sel = items_[0].key;
  }
  if (f.shortcut(ui::keys::F, ui::kCtrl)) search.focus();
  // listW keeps the divider position across frames; 300 is only its first value.
  ui::SplitView(
      f, "browse", {.style = {.grow = 1}, .position = &listW, .initial = 300, .dividerColor = p.separator},
      [&] { listPane(f, p); }, [&] { detailPane(f, p); });
}

void VocabView::listPane(ui::Frame& f, const Palette& p) {
  const auto& rows = data.rows;
  f.column({.grow = 1}, [&] {
    f.column({.padT = 0, .padR = 16, .padB = 10, .padL = 20, .gap = 10}, [&] {
      f.row({.gap = 8, .items = Align::Center}, [&] {
        f.key("title");
        f.text(pageTitle(), {.size = 20, .weight = 700, .color = p.text, .lines = 1});
        f.key("count");
        f.text(fmt::format("{} 个", rows.size()), {.grow = 1, .size = 12, .color = p.tertiary, .lines = 1});
        auto ex = iconButton(f, "export", icon(Icon::Download), "导出到 Anki", 26, 15, p, p.secondary);
        // Disabled on an empty list, and the click checks for emptiness again before exporting.
        ex.disabled(rows.empty());
        // exportRows takes rows by value, so the export works on the rows shown at the click.
        if (ex.clicked() && !rows.empty()) exportRows(rows);
      });
      f.row({.gap = 8, .items = Align::Center}, [&] {
        f.key("search-box");
        f.row({.padX = 8,
               .gap = 6,
               .h = 28,
               .minW = 0,
               .grow = 1,
               .items = Align::Center,
               .bg = p.fill,
               .radius = 7},
              [&] {
                f.icon(icon(Icon::Search), {.size = 13, .color = p.tertiary});
                ui::TextInput(f, "search", query,
                              {.placeholder = "搜索词、意思或句子",
                               .handle = &search,
                               .style = {.padX = 0, .padY = 4, .minW = 0, .grow = 1, .size = 12.5f},
                               .placeholderColor = p.tertiary});
              });
        menuSelect(f, "sort", "排序", sortBy, [this](const std::string& o) { sortBy = o; }, 104, p,
                   {sortOptions.begin(), sortOptions.end()});
      });
      if (!notice.empty()) {
        f.key("notice");
        f.text(notice, {.size = 11, .color = p.secondary});
      }
    });
    f.box({.h = 1, .bg = p.separator});
    // The empty text tells an empty book apart from a search with no hits.
    if (rows.empty()) {
      f.column({.pad = 20, .gap = 6, .grow = 1, .justify = Align::Center, .items = Align::Center}, [&] {
        f.key("empty");
        f.text(query.empty() ? std::string("还没有词。查单词时会自动记下来。") : "没有找到「" + query + "」",
               {.size = 12.5f, .color = p.secondary});
      });
      return;
    }
    // The list may change row through clicks or keys. items_ and rows line up index for index
    // because items_ was rebuilt from rows in browse.
    ui::List(f, "list", row, items_, [&](int i, bool selected) { listRow(f, selected, p, rows[size_t(i)]); },
             {.style = {.padX = 8, .padY = 6, .grow = 1},
              .rowHeight = kRowH,
              .selectedBg = p.accent,
              .hoverBg = p.fill});
    // Stores the moved selection back as a key, which browse turns into a row on the next frame.
    if (row >= 0 && size_t(row) < rows.size()) sel = items_[size_t(row)].key;
  });
}

void VocabView::listRow(ui::Frame& f, bool selected, const Palette& p, const VocabEntry& e) {
  // On the accent-filled selected row, the word turns white and the second line turns white at 199
  // of 255 alpha.
  const Color main = selected ? Color::hex(0xffffff) : p.text;
  const Color second = selected ? Color{255, 255, 255, 199} : p.secondary;
  f.column({.padX = 10, .padY = 8, .gap = 3}, [&] {
    f.row({.gap = 6, .items = Align::Center}, [&] {
      f.text(e.Word, {.minW = 0, .size = 14, .weight = 650, .color = main, .lines = 1});
      if (!e.Phonetic.empty()) f.text(e.Phonetic, {.minW = 0, .size = 11, .color = second, .lines = 1});
      f.spacer();
      statusPill(f, selected, p, e);
    });
    f.row({.gap = 6}, [&] {
      const core::Lookup last = e.LastLookup();
      // Prefers the newest lookup's in-context meaning and falls back to the entry's own.
      const std::string& m = !last.Meaning.empty() ? last.Meaning : e.Meaning;
      f.text(m.empty() ? std::string("—") : m,
             {.minW = 0, .grow = 1, .size = 12, .color = second, .lines = 1});
      // A count only appears from two lookups up.
      if (e.Count >= 2) f.text(fmt::format("×{}", e.Count), {.size = 11, .color = second, .lines = 1});
    });
  });
}

void VocabView::statusPill(ui::Frame& f, bool selected, const Palette& p, const VocabEntry& e) {
  const core::Time t = now();
  std::string text;
  Color c = p.secondary;
  switch (e.Status(t)) {
    case core::StatusNew:
      text = "新词";
      break;
    case core::StatusLearning:
      // Learning words show the time left until Due; due words get a fixed label in the accent
      // color.
      text = untilText(e.Due - t);
      break;
    case core::StatusDue:
      text = "待复习";
      c = p.accent;
      break;
    case core::StatusKnown:
      text = "已掌握";
      c = p.success;
      break;
  }
  // On a selected row the pill is white on translucent white so it reads on the accent fill;
  // otherwise its color tints the background at 14% alpha.
  if (selected)
    tintPill(f, text, Color::hex(0xffffff), Color{255, 255, 255, 51});
  else
    tintPill(f, text, c, c.alphaTimes(0.14f));
}

void VocabView::detailPane(ui::Frame& f, const Palette& p) {
  // row is -1 on an empty list, and it is checked against the size of rows before any indexing.
  if (row < 0 || size_t(row) >= data.rows.size()) {
    f.column({.grow = 1, .justify = Align::Center, .items = Align::Center}, [&] {
      f.key("no-detail");
      f.text("选一个词看看详情", {.size = 13, .color = p.tertiary});
    });
    return;
  }
  // A copy, so the values drawn and passed to the buttons stay fixed for the rest of the frame
  // even if data.rows changes meanwhile.
  const VocabEntry e = data.rows[size_t(row)];
  const core::Time t = now();
  const core::VocabStatus status = e.Status(t);
  // Keying the detail by the word's key gives each word its own widget state.
  f.key("detail-" + e.Key());
  f.scroll({.padT = 0, .padR = 28, .padB = 24, .padL = 24, .gap = 18, .grow = 1}, [&] {
    f.column({.gap = 6}, [&] {
      f.row({.gap = 10, .items = Align::Center}, [&] {
        f.key("word");
        f.text(e.Word, {.minW = 0, .size = 30, .weight = 700, .color = p.text, .lines = 1});
        speakButton(f, "speak", e.Word, e.Lang, 16, p, env.speak);
        f.spacer();
        f.key("status");
        statusPill(f, false, p, e);
      });
      if (!e.Phonetic.empty()) f.text("/" + e.Phonetic + "/", {.size = 13, .color = p.secondary});
      if (!e.Meaning.empty()) f.text(e.Meaning, {.size = 13.5f, .color = p.text, .lineHeight = 1.45f});
    });

    f.row({.gap = 8, .items = Align::Center}, [&] {
      // Each button's label and its call both come from the current flag, so every click toggles
      // it. The save button is the primary one only while the word is unsaved.
      if (textButton(f, "save", e.Saved ? "移出复习" : "加入复习", !e.Saved, p).clicked())
        env.book->SetSaved(e.Lang, e.Word, !e.Saved);
      if (textButton(f, "known", e.Known ? "取消已掌握" : "标为已掌握", false, p).clicked())
        env.book->SetKnown(e.Lang, e.Word, !e.Known);
      f.spacer();
      if (iconButton(f, "delete", icon(Icon::Trash2), "从生词本删除", 28, 15, p, p.danger).clicked())
        confirmDelete(e);
    });

    // Only learning and due words have a next review; new and known words show a dash.
    std::string next = "—";
    if (status == core::StatusLearning) next = untilText(e.Due - t);
    if (status == core::StatusDue) next = "现在";
    const std::pair<const char*, std::string> figures[] = {{"下次复习", next},
                                                           {"间隔", intervalText(e.Interval)},
                                                           {"复习过", fmt::format("{} 次", e.Reviews)},
                                                           {"查过", fmt::format("{} 次", e.Count)}};
    f.key("figures");
    f.row({.gap = 10}, [&] {
      // Shares the row's width among four cards with 10 between them. When that share is not
      // positive, the cards only grow.
      float w = equalShare(f.current(), 4, 10);
      for (const auto& [label, value] : figures) {
        ui::Style s{.padX = 12, .padY = 10, .gap = 3, .minW = 0, .grow = 1};
        if (w > 0) s.w = w;
        f.key(std::string("fig-") + label);
        auto c = f.column(s, [&] {
          f.text(label, {.size = 11, .color = p.secondary, .lines = 1});
          f.text(value, {.size = 15, .weight = 650, .color = p.text, .lines = 1});
        });
        card(c, 10, p);
      }
    });

    f.column({.gap = 8}, [&] {
      f.text("在哪里见过", {.size = 13, .weight = 650, .color = p.text});
      if (e.Lookups.empty()) {
        f.key("no-sightings");
        f.text("没有记下句子", {.size = 12, .color = p.tertiary});
      }
      // Walks lookups from newest to oldest. Keys use the stored index, so each card's key stays
      // with its lookup as newer lookups are added.
      for (size_t i = e.Lookups.size(); i-- > 0;) {
        const core::Lookup& l = e.Lookups[i];
        f.key("sighting-", (long long)i);
        auto c = f.column({.padX = 14, .padY = 12, .gap = 6}, [&] {
          if (!l.Sentence.empty())
            f.rich(highlightSpans(l.Sentence, l.Surface.empty() ? e.Word : l.Surface, p),
                   {.size = 13.5f, .color = p.text, .lineHeight = 1.5f, .selectable = true});
          if (!l.Meaning.empty()) {
            f.row({.gap = 6, .items = Align::Center}, [&] {
              f.icon(icon(Icon::Sparkles), {.size = 11, .color = p.accent});
              f.text(l.Meaning, {.size = 12.5f, .weight = 600, .color = p.accent});
            });
          }
          f.text((l.App.empty() ? std::string() : l.App + " · ") + localStamp(l.Time),
                 {.size = 11, .color = p.tertiary});
        });
        card(c, 10, p);
      }
    });
  });
}

void VocabView::confirmDelete(VocabEntry e) {
  // poster hands work back to the view later; host and owner are taken now, before the job runs.
  auto back = poster();
  ui::Host* host = env.host;
  // Kept above the vocabulary window, never behind it.
  ui::DialogOwner owner = win ? host->dialogOwner(*win) : nullptr;
  // The entry is moved into the job, so the dialog text does not depend on the view's rows.
  env.run("删除生词", [host, back, e = std::move(e), owner = std::move(owner)] {
    auto answer = host->message({.title = "从生词本删除「" + e.Word + "」？",
                                 .text = "它的查词记录和复习进度会一起删掉。",
                                 .kind = ui::MessageKind::Warning,
                                 .buttons = {"删除", "取消"},
                                 .owner = owner});
    // No answer, as from a dismissed dialog, or any button other than the first (删除) cancels the
    // delete.
    if (!answer || *answer != 0) return;
    // Only the language and the word go back, which is all Delete needs.
    back([lang = e.Lang, word = e.Word](VocabView& v) { v.env.book->Delete(lang, word); });
  });
}

void VocabView::exportRows(std::vector<VocabEntry> rows) {
  auto back = poster();
  ui::Host* host = env.host;
  ui::DialogOwner owner = win ? host->dialogOwner(*win) : nullptr;
  // rows is moved into the job, so the file holds the rows as they were at the click.
  env.run("导出生词本", [host, back, rows = std::move(rows), owner = std::move(owner)] {
    auto chosen = host->saveFile({.title = "导出生词本",
                                  .folder = downloadsFolder(),
                                  .suggestedName = "Quillsnap 生词本.txt",
                                  .accept = "导出",
                                  .filters = {{"文本", "*.txt"}},
                                  .owner = owner});
    // Returns without a notice when either level of the result is empty, so the previous notice
    // stays.
    if (!chosen || !*chosen) return;
    const std::string path = **chosen;
    std::string text;
    // The whole TSV text is built first, then written in one atomic step.
    auto st = core::writeFileAtomic(path, core::ExportTSV(rows), 0644);
    if (!st) {
      // The atomic write removes its own partial copy; nothing else here is ours to remove.
      core::Log("导出生词本失败：{}", st.error().Message());
      text = "导出失败：" + st.error().Message();
    } else {
      (void)host->revealFile(path);
      text = fmt::format("已导出 {} 个词：在 Anki 里用「文件 → 导入」选这个文件。", rows.size());
    }
    // The text is copied into the callback, which sets it as the view's notice and redraws when a
    // window exists.
    back([text](VocabView& v) {
      v.notice = text;
      if (v.win) v.win->redraw();
    });
  });
}

}  // namespace qs::app
