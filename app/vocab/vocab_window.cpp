/*
 * Builds the vocabulary window. openVocab creates one VocabView per slot, together with its
 * window. Each frame, view() refreshes the cached book data through load(), then draws the sidebar
 * beside the overview, review or browse page chosen by page. load() rebuilds its VocabData
 * snapshot only when the book's version changes or the snapshot is over a minute old, and
 * recomputes the visible rows when page, query or sort order change. Entering review through goTo
 * or the sidebar starts a round, and posted work reaches the view through poster only while the
 * view still exists.
 */
#include "app/vocab/vocab_window.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <numeric>
#include <thread>

#include "app/shell/quillsnap.h"
#include "app/ui/icons.h"
#include "app/vocab/word_list.h"
#include "core/base/log.h"
#include "core/text/languages.h"
#include "platform/speech/speech.h"
#include "platform/system.h"
#include "toolkit/widgets/sidebar.h"

namespace qs::app {

using ui::Align;
using ui::Color;
namespace chr = std::chrono;

namespace {

// Indexed by c_encoding, where 0 is Sunday.
constexpr std::array<const char*, 7> weekdayNames = {"星期日", "星期一", "星期二", "星期三",
                                                     "星期四", "星期五", "星期六"};
// Length of the chart's grow-in animation, in milliseconds.
constexpr float kChartMs = 600;
// Without a custom caption the title bar gives no height; the drag areas keep the minimum.
constexpr float kTitleBarH = 28;

}  // namespace

TaskRunner threadRunner() {
  return [](std::string name, std::function<void()> work) {
    // The thread is detached, so the caller does not wait. An exception derived from
    // std::exception is logged with the task's name and does not leave the thread.
    std::thread([name = std::move(name), work = std::move(work)] {
      try {
        work();
      } catch (const std::exception& e) {
        core::Warn("{}：{}", name, e.what());
      }
    }).detach();
  };
}

ui::WindowSpec vocabWindowSpec() {
  return {.title = "生词本",
          .w = 980,
          .h = 640,
          .minW = 760,
          .minH = 480,
          .resizable = true,
          .titleBar = ui::TitleBar::Normal,
          .centered = true};
}

std::string weekday(core::Time t) {
  auto wd = chr::weekday(chr::sys_days(core::LocalDate(t)));
  return weekdayNames[wd.c_encoding()];
}

std::string minutes(int n) {
  // Allows 12 seconds a word, rounded up to whole minutes: 11 words give (132 + 59) / 60 = 3.
  // Anything under 2 minutes, zero words included, reads 1 分钟.
  int m = (n * 12 + 59) / 60;
  return m < 2 ? "1 分钟" : fmt::format("{} 分钟", m);
}

std::string untilText(chr::system_clock::duration d) {
  using namespace std::chrono_literals;
  if (d <= 0s) return "现在";
  // Each unit rounds to the nearest by adding half a unit before the integer division: 10 minutes
  // reads 10 分钟后, 59m50s reads 60 分钟后, and 36 hours gives (36h + 12h) / 24h = 2 天后.
  if (d < 1h) return fmt::format("{} 分钟后", (d + 30s) / 1min);
  if (d < 24h) return fmt::format("{} 小时后", (d + 30min) / 1h);
  return fmt::format("{} 天后", (d + 12h) / 24h);
}

std::string monthDay(core::Time t) {
  auto ymd = core::LocalDate(t);
  return fmt::format("{}月{}日", unsigned(ymd.month()), unsigned(ymd.day()));
}

ui::Ref textButton(ui::Frame& f, std::string_view key, std::string_view label, bool primary,
                   const Palette& p) {
  f.key(key);
  Color fg = primary ? Color::hex(0xffffff) : p.text;
  auto b = f.button({.padX = 14,
                     .h = 28,
                     .justify = Align::Center,
                     .items = Align::Center,
                     .radius = 7,
                     .border = primary ? ui::kTransparent : p.separator,
                     .borderW = primary ? 0.f : 1.f,
                     .size = 13,
                     .weight = 500,
                     .color = fg},
                    [&] { f.text(label, {.lines = 1}); });
  b.label(std::string(label));
  // Primary buttons are white on the accent colour, with a second effect colour 12% darker towards
  // black; the others are bordered and use the group colours.
  if (primary)
    buttonFX(b, p.accent, ui::mix(p.accent, Color::hex(0x000000), 0.12f));
  else
    buttonFX(b, p.group, p.groupHover);
  return b;
}

float equalShare(const ui::Ref& row, int n, float gap) {
  const ui::Style& s = row.style();
  // The row's width, less its padding and the n - 1 gaps, split evenly: a 700-wide row with no
  // padding, n 4 and gap 10 gives 167.5 each. The result is -1 when no positive width remains, and
  // callers then leave the width unset.
  float inner = row.bounds().w - s.padLeft() - s.padRight() - gap * float(n - 1);
  return inner > 0 ? inner / float(n) : -1;
}

VocabView::VocabView(VocabEnv e) : env(std::move(e)), sortBy(sortOptions[0]) {}

VocabView::~VocabView() = default;

std::function<void(std::function<void(VocabView&)>)> VocabView::poster() {
  std::weak_ptr<int> alive = alive_;
  ui::Host* host = env.host;
  // The returned function posts f to the host. f runs only if alive_ still exists when the posted
  // task runs, so nothing is called on a destroyed view.
  return [alive, host, self = this](std::function<void(VocabView&)> f) {
    host->post([alive, self, f = std::move(f)] {
      if (alive.lock()) f(*self);
    });
  };
}

void VocabView::goTo(std::string_view to) {
  // Only entering review from another page starts a round; going to review again keeps the round
  // in progress.
  if (to == "review" && page != "review") startRound();
  page = std::string(to);
  if (win) win->redraw();
}

void VocabView::bookChanged() {
  if (win) win->redraw();
}

const VocabData& VocabView::load() {
  using namespace std::chrono_literals;
  const uint64_t version = env.book->Version();
  const core::Time t = now();
  // Rebuilt on the first call, on any change to the book's version, and at least once a minute, so
  // time-dependent counts such as the due words catch up.
  if (data.at == core::kZeroTime || version != data.version || t - data.at > 60s) {
    VocabData d;
    d.version = version;
    d.at = t;
    d.stats = env.book->Stats();
    d.all = env.book->All();
    for (const auto& e : d.all) d.langs[e.Lang]++;
    std::vector<size_t> order(d.all.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // The top eight by lookup count; stable_sort keeps the book's order among equal counts.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return d.all[a].Count > d.all[b].Count; });
    for (size_t i = 0; i < order.size() && i < 8; ++i) d.top.push_back(d.all[order[i]]);
    // The new data has an empty rowsKey, which never equals the key built below because that key
    // always holds two NULs, so the rows are recomputed after every rebuild.
    data = std::move(d);
    searchTexts_.clear();
    ++rowsGen_;
  }
  std::string key = page;
  // The NUL separators keep different triples apart, for example page a with query bc and page ab
  // with query c.
  key += '\0';
  key += query;
  key += '\0';
  key += sortBy;
  if (key != data.rowsKey) {
    // Search texts are built lazily, once per snapshot, and only while a query is set; without a
    // query pageEntries gets nullptr.
    if (!query.empty() && searchTexts_.size() != data.all.size()) {
      searchTexts_.clear();
      searchTexts_.reserve(data.all.size());
      for (const auto& e : data.all) searchTexts_.push_back(searchText(e));
    }
    data.rows = pageEntries(data.all, page, query, sortBy, t, query.empty() ? nullptr : &searchTexts_);
    data.rowsKey = std::move(key);
    ++rowsGen_;
  }
  return data;
}

std::string VocabView::pageTitle() const {
  if (page == "known") return "已掌握";
  if (page == "learning") return "学习中";
  if (page == "new") return "新词";
  if (page.starts_with("lang:")) return std::string(core::LookupLang(page.substr(5)).Name);
  return "全部";
}

void VocabView::view(ui::Frame& f) {
  const Palette p = paletteFor(f.theme());
  // Ctrl+W closes through a posted task, so the window is not closed in the middle of its own
  // frame, and the close is skipped if the view is gone by then.
  if (f.shortcut(ui::keys::W, ui::kCtrl))
    poster()([](VocabView& v) {
      if (v.win) v.win->close();
    });
  // Refreshed before drawing, because the pages read data rather than the book.
  load();
  f.row({.grow = 1, .items = Align::Stretch, .bg = p.toolbar}, [&] {
    sidebar(f, p);
    f.column({.minW = 0, .grow = 1, .bg = p.content, .border = p.separator, .borderW = 0, .borderL = 1}, [&] {
      f.box({.h = kTitleBarH}).dragWindow();
      // Names the content column page-<page>, which tests use to find widgets on a given page.
      f.key("page-" + page);
      auto col = f.column({.minW = 0, .grow = 1}, [&] {
        if (page == "overview")
          overview(f, p);
        else if (page == "review")
          reviewPage(f, p);
        else
          browse(f, p);
      });
      col.enter();
    });
  });
}

void VocabView::sidebar(ui::Frame& f, const Palette& p) {
  const core::VocabStats& st = data.stats;
  f.column({.w = 200}, [&] {
    f.box({.h = kTitleBarH + 6}).dragWindow();
    std::vector<ui::SidebarSection> sections = {
        {"学习",
         {{"overview", "概览", icon(Icon::LayoutDashboard), 0},
          {"review", "复习", icon(Icon::Repeat), st.Due}}},
        {"生词",
         {{"all", "全部", icon(Icon::List), st.Total},
          {"learning", "学习中", icon(Icon::Clock), st.Learning},
          {"new", "新词", icon(Icon::CirclePlus), st.New},
          {"known", "已掌握", icon(Icon::CircleCheck), st.Known}}},
    };
    // A language section appears only when the book holds two or more languages; each item leads
    // to its lang: page.
    if (data.langs.size() >= 2) {
      ui::SidebarSection langs{"语言", {}};
      for (const auto& [code, n] : data.langs)
        langs.items.push_back(
            {"lang:" + code, std::string(core::LookupLang(code).Name), icon(Icon::Globe), n});
      sections.push_back(std::move(langs));
    }
    auto sb = ui::Sidebar(f, "sidebar", page, sections,
                          {.style = {.w = 200, .grow = 1},
                           .selectedBg = p.fill,
                           .iconColor = p.accent,
                           .titleColor = p.tertiary});
    // A switch to review through the sidebar starts a fresh round, as goTo does.
    if (sb.changed() && page == "review") startRound();
    const core::DayStat today = st.Days.empty() ? core::DayStat{} : st.Days.back();
    f.row({.padT = 12, .padR = 16, .padB = 16, .padL = 16, .gap = 8, .items = Align::Center}, [&] {
      f.key("streak-flame");
      f.icon(icon(Icon::Flame), {.size = 16, .color = st.Streak > 0 ? Color::hex(0xff9500) : p.tertiary});
      f.column({.gap = 1, .minW = 0}, [&] {
        f.key("streak");
        f.text(fmt::format("连续学习 {} 天", st.Streak),
               {.size = 12, .weight = 600, .color = p.text, .lines = 1});
        f.key("today");
        f.text(fmt::format("今天查词 {} · 复习 {}", today.Lookups, today.Reviews),
               {.size = 10.5f, .color = p.secondary, .lines = 1});
      });
    });
  });
}

void VocabView::overview(ui::Frame& f, const Palette& p) {
  const core::VocabStats& st = data.stats;
  const core::Time t = now();
  f.key("overview");
  f.scroll({.padT = 4, .padR = 28, .padB = 28, .padL = 28, .gap = 18, .grow = 1}, [&] {
    f.column({.gap = 2}, [&] {
      f.text("概览", {.size = 22, .weight = 700, .color = p.text});
      f.key("date");
      f.text(monthDay(t) + " · " + weekday(t), {.size = 12, .color = p.secondary});
    });

    struct Tile {
      const char* title;
      Icon ic;
      int count;
      const char* page;
      Color color;
    };
    const Tile tiles[] = {{"待复习", Icon::Repeat, st.Due, "review", p.accent},
                          {"学习中", Icon::Clock, st.Learning, "learning", p.warning},
                          {"新词", Icon::CirclePlus, st.New, "new", p.purple},
                          {"已掌握", Icon::CircleCheck, st.Known, "known", p.success}};
    f.key("tiles");
    f.row({.gap = 10}, [&] {
      // Equal tile widths come from the row's current layout; when equalShare finds no width, the
      // tiles fall back to grow.
      float w = equalShare(f.current(), 4, 10);
      for (const Tile& tile : tiles) {
        f.key(std::string("tile-") + tile.title);
        ui::Style s{.padX = 16, .padY = 14, .gap = 10, .minW = 0, .grow = 1};
        if (w > 0) s.w = w;
        auto b = f.button(s, [&] {
          f.row({.gap = 8, .items = Align::Center}, [&] {
            iconChip(f, icon(tile.ic), 24, tile.color);
            f.text(tile.title, {.size = 12, .weight = 500, .color = p.secondary, .lines = 1});
          });
          f.text(std::to_string(tile.count), {.size = 28, .weight = 700, .color = p.text, .lines = 1});
        });
        card(b, 12, p);
        buttonFX(b, p.group, p.groupHover);
        b.label(tile.title);
        if (b.clicked()) goTo(tile.page);
      }
    });

    f.key("banner");
    auto banner = f.row({.padX = 18, .padY = 16, .gap = 14, .items = Align::Center}, [&] {
      iconChip(f, icon(Icon::Repeat), 36, p.accent);
      f.column({.gap = 2, .minW = 0, .grow = 1}, [&] {
        f.key("banner-title");
        f.text(st.Due == 0 ? std::string("现在没有要复习的词") : fmt::format("有 {} 个词该复习了", st.Due),
               {.size = 14, .weight = 600, .color = p.text});
        f.key("banner-note");
        f.text(st.Due == 0 ? std::string("查过两次的词、浮窗里点了书签的词会进复习，到期了这里会提醒你。")
                           : "用你当时读到的句子挖空来复习，大约 " + minutes(st.Due) + "。",
               {.size = 12, .color = p.secondary});
      });
      if (st.Due > 0 && textButton(f, "start", "开始复习", true, p).clicked()) goTo("review");
    });
    card(banner, 12, p);

    auto activity = f.column({.padX = 18, .padY = 16, .gap = 10}, [&] {
      f.row({.items = Align::Center}, [&] {
        f.text("最近两周", {.grow = 1, .size = 13, .weight = 600, .color = p.text});
        auto legend = [&](const char* label, Color c) {
          f.row({.padX = 6, .gap = 5, .items = Align::Center}, [&] {
            f.box({.w = 8, .h = 8, .bg = c, .radius = 2});
            f.text(label, {.size = 11, .color = p.secondary, .lines = 1});
          });
        };
        legend("查词", p.accent.alphaTimes(0.32f));
        legend("复习", p.accent);
      });
      activityChart(f, p);
    });
    card(activity, 12, p);

    if (!data.top.empty()) {
      f.column({.gap = 8}, [&] {
        f.text("查得最多的词", {.size = 13, .weight = 600, .color = p.text});
        f.row({.gap = 8, .wrap = true}, [&] {
          for (const auto& e : data.top) {
            std::string key = e.Key();
            f.key("top-" + key);
            auto chip =
                f.button({.axis = ui::Axis::Row, .padX = 10, .gap = 6, .h = 28, .items = Align::Center}, [&] {
                  f.text(e.Word, {.size = 12.5f, .weight = 600, .color = p.text, .lines = 1});
                  f.text(std::to_string(e.Count), {.size = 11, .color = p.secondary, .lines = 1});
                });
            card(chip, 14, p);
            buttonFX(chip, p.group, p.groupHover);
            chip.label(e.Word);
            if (chip.clicked()) {
              sel = key;
              query.clear();
              goTo("all");
            }
          }
        });
      });
    }
  });
}

void VocabView::activityChart(ui::Frame& f, const Palette& p) {
  // Copied, like the colours and clock below, so that the paint callback, which captures by value,
  // has its own data.
  const std::vector<core::DayStat> days = data.stats.Days;
  // Starts at 1 so the height division below has a non-zero divisor even when every day is empty.
  int max = 1;
  for (const auto& d : days) max = std::max(max, d.Lookups + d.Reviews);
  f.key("chart");
  auto box = f.box({.h = 120});
  // While the box has no width, the start time keeps moving, so the animation begins on the first
  // frame the chart is laid out.
  if (box.bounds().w <= 0) chartAt = f.now();
  const double start = chartAt;
  const Color lookup = p.accent.alphaTimes(0.32f), accent = p.accent, fill = p.fill, separator = p.separator,
              tertiary = p.tertiary;
  const core::Clock* clock = env.clock;
  box.paint([=](const ui::Canvas& cv) {
    double prog = (cv.nowMs - start) / kChartMs;
    double e = 1;
    // A cubic ease-out, e = 1 - (1 - prog)^3, requesting new frames until it completes; at prog
    // 0.5, e is 0.875.
    if (prog < 1) {
      cv.requestFrame();
      double q = 1 - std::max(0.0, prog);
      e = 1 - q * q * q;
    }
    const ui::Rect r = cv.bounds;
    const float plotH = r.h - 16, base = r.y + plotH;
    cv.fillRect({r.x, base, r.w, 1}, 0, separator);
    const int n = int(days.size());
    if (n == 0) return;
    const float slot = r.w / float(n), bw = std::min(0.56f * slot, 22.f);
    for (int i = 0; i < n; ++i) {
      const float x = r.x + float(i) * slot + (slot - bw) / 2;
      // Later bars lag behind: bar i is full only once e passes (1 + 0.4 i / n) / 1.4, so with n
      // 14 bar 0 is full at e ≈ 0.71 and bar 13 at e ≈ 0.98.
      const float g = std::clamp(float(1.4 * e - 0.4 * i / n), 0.f, 1.f);
      const int total = days[size_t(i)].Lookups + days[size_t(i)].Reviews;
      if (total > 0) {
        // Heights are relative to the busiest day, with 6 px left free at the top, and the review
        // part is drawn over the lookup bar from the base. With max 10, plotH 104 and a day of 5
        // with 2 reviews, the bar is 49 tall and its review part 19.6.
        const float h = (plotH - 6) * float(total) / float(max) * g;
        cv.fillRect({x, base - h, bw, h}, 4, lookup);
        const float rh = float(days[size_t(i)].Reviews) * h / float(total);
        if (rh > 0) cv.fillRect({x, base - rh, bw, rh}, 4, accent);
      } else {
        // A day with no activity still gets a 2 px stub.
        cv.fillRect({x, base - 2, bw, 2}, 1, fill);
      }
    }
    const chr::sys_days today(core::LocalDate(clock->Now()));
    // Labels go under the first, middle and last bars. The last day is taken as today and the
    // others count back from it, so with 14 days bar 0 is 13 days ago.
    for (int i : {0, n / 2, n - 1}) {
      std::string label = "今天";
      if (i != n - 1) {
        chr::year_month_day d(today - chr::days(n - 1 - i));
        label = fmt::format("{}/{}", unsigned(d.month()), unsigned(d.day()));
      }
      cv.text(label, {r.x + float(i) * slot + slot / 2, base + 3}, 10.5f, tertiary, 0.5f);
    }
  });
}

void openVocab(std::shared_ptr<VocabView>& slot, const VocabEnv& env) {
  // A second open reuses the existing view, sends it back to the overview and shows its window.
  if (slot) {
    slot->goTo("overview");
    if (slot->win) slot->win->show();
    return;
  }
  slot = std::make_shared<VocabView>(env);
  VocabView* v = slot.get();
  v->win = env.host->createWindow(vocabWindowSpec(), [v](ui::Frame& f) { v->view(f); });
  // The window is closing from inside its own handler: the view (and the window it owns)
  // goes once that has returned, and the next open starts afresh.
  v->win->onClosed([&slot, host = env.host] {
    // slot is captured by reference, so it has to outlive the window.
    std::shared_ptr<VocabView> gone = std::move(slot);
    host->post([gone] {});
  });
  v->win->show();
}

void openVocab(Quillsnap& a) {
  VocabEnv env{.host = &a.host(), .book = a.vocab.get()};
  // Tasks run through the app's task runner; the context it passes is ignored.
  env.run = [&a](std::string name, std::function<void()> work) {
    a.startTask(std::move(name), [work = std::move(work)](const core::ContextPtr&) { work(); });
  };
  env.speak = [&a](std::string_view text, std::string_view locale) {
    // Speech runs only when the system layer is present; otherwise the request is dropped.
    if (a.system) a.system->Speech().Speak(text, locale);
  };
  openVocab(a.review, env);
}

void vocabChanged(Quillsnap& a) {
  // Only a redraw is needed: load() notices the new book version on the next frame.
  if (a.review) a.review->bookChanged();
}

}  // namespace qs::app
