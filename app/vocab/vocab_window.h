// The vocabulary window ("生词本"): a sidebar of pages and the current page, the overview with
// its tiles, review banner and 14-day chart, the list pages (word_list.cpp) and the review
// (review.cpp). One VocabView per open window, held by its owner from creation until the
// window's closed event. UI thread only, except the background tasks it starts for dialogs,
// which touch only their own copies and post their results back.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/style.h"
#include "core/base/clock.h"
#include "core/store/vocab.h"
#include "toolkit/host/host.h"
#include "toolkit/widgets/list_view.h"
#include "toolkit/widgets/text_input.h"

namespace qs::app {

// The book's figures and lists as last loaded; rows are the current list page's.
struct VocabData {
  uint64_t version = 0;
  core::Time at = core::kZeroTime;  // zero before the first load
  core::VocabStats stats;
  std::vector<core::VocabEntry> all;  // the book's listing order
  std::map<std::string, int> langs;   // words per language code, codes in byte order
  std::vector<core::VocabEntry> top;  // at most 8, most looked up first
  std::string rowsKey;
  std::vector<core::VocabEntry> rows;
};

// Runs work off the UI thread (dialogs wait there for their answer); named for the log.
using TaskRunner = std::function<void(std::string name, std::function<void()> work)>;
// A detached thread that logs an escaping error.
TaskRunner threadRunner();

// What the window takes from the program: the host (windows, dialogs, the UI thread), the
// book and its clock, where background work runs.
struct VocabEnv {
  ui::Host* host = nullptr;
  core::Vocab* book = nullptr;
  const core::Clock* clock = &core::SystemClock();
  TaskRunner run = threadRunner();
  // Speaks a word; empty where there is no speech.
  SpeakFn speak = nullptr;
};

ui::WindowSpec vocabWindowSpec();

class VocabView {
 public:
  explicit VocabView(VocabEnv env);
  ~VocabView();
  VocabView(const VocabView&) = delete;
  VocabView& operator=(const VocabView&) = delete;

  // The window's view function.
  void view(ui::Frame& f);
  // Switches the page; entering "review" from another page starts a round.
  void goTo(std::string_view page);
  // Refreshes the data when the book changed or a minute passed, and the rows when the page,
  // search or order changed.
  const VocabData& load();
  // The book changed: the next frame reloads.
  void bookChanged();
  // Heading of the current list page.
  std::string pageTitle() const;

  // --- review (review.cpp)
  void startRound();
  void grade(core::Grade g);

  // --- the view state
  VocabEnv env;
  std::unique_ptr<ui::Window> win;  // the window showing this view, once made
  std::string page = "overview";
  std::string query;
  std::string sortBy;
  float listW = 300;
  int row = -1;
  std::string sel;     // book key of the word in the detail pane
  std::string notice;  // the list pages' one-line message
  ui::FocusHandle search;
  VocabData data;
  std::vector<core::VocabEntry> due;
  int done = 0;
  bool revealed = false;
  bool hinted = false;
  double chartAt = 0;  // frame time (ms) the chart's growth started

 private:
  core::Time now() const { return env.clock->Now(); }

  void sidebar(ui::Frame& f, const Palette& p);
  void overview(ui::Frame& f, const Palette& p);
  void activityChart(ui::Frame& f, const Palette& p);

  // word_list.cpp
  void browse(ui::Frame& f, const Palette& p);
  void listPane(ui::Frame& f, const Palette& p);
  void listRow(ui::Frame& f, bool selected, const Palette& p, const core::VocabEntry& e);
  void statusPill(ui::Frame& f, bool selected, const Palette& p, const core::VocabEntry& e);
  void detailPane(ui::Frame& f, const Palette& p);
  void confirmDelete(core::VocabEntry e);
  void exportRows(std::vector<core::VocabEntry> rows);

  // review.cpp
  void reviewPage(ui::Frame& f, const Palette& p);
  void roundDone(ui::Frame& f, const Palette& p);
  void next();

  // Posts to the UI thread from anywhere; dropped once this view is gone. Made on the UI thread.
  std::function<void(std::function<void(VocabView&)>)> poster();

  std::vector<std::string> searchTexts_;  // searchText of each word of data.all, once searched
  std::vector<ui::ListItem> items_;       // the rows' book keys and words, made once per rows
  uint64_t rowsGen_ = 0, itemsGen_ = ~uint64_t(0);
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Shows the window on its overview page, creating it (and the view in slot) when needed.
// The slot is emptied when the window closes. UI thread.
void openVocab(std::shared_ptr<VocabView>& slot, const VocabEnv& env);

class Quillsnap;
// The application object's window over its book, and its redraw after the book changed.
void openVocab(Quillsnap& app);
void vocabChanged(Quillsnap& app);

// --- pieces the pages share
// A plain or primary (accent) push button with a text.
ui::Ref textButton(ui::Frame& f, std::string_view key, std::string_view label, bool primary,
                   const Palette& p);
// The width of each of n equal children of a row laid out before (-1 before its first layout).
float equalShare(const ui::Ref& row, int n, float gap);
// "3月7日" of the local date.
std::string monthDay(core::Time t);

// --- text of the window
std::string weekday(core::Time t);
// Estimated review time of n cards (twelve seconds a card, whole minutes rounded up).
std::string minutes(int n);
// How long until something is due.
std::string untilText(std::chrono::system_clock::duration d);

}  // namespace qs::app
