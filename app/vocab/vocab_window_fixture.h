// For the vocabulary window's tests: a memory-only book on the headless host's fake clock (in
// UTC), the window's view on a test window of the real size, background work run at once.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app/vocab/vocab_window.h"
#include "core/testing/scoped_time_zone.h"
#include "toolkit/testing/test_window.h"

namespace qs::app {

class VocabWindowTest : public ::testing::Test {
 protected:
  VocabEnv env() {
    return {.host = &host,
            .book = book.get(),
            .clock = &host.clock(),
            .run = [](std::string, std::function<void()> work) { work(); }};
  }

  void open(bool dark = false) {
    host.setTheme({.dark = dark});
    view = std::make_unique<VocabView>(env());
    w = std::make_unique<ui::TestWindow>(
        host, [this](ui::Frame& f) { view->view(f); }, vocabWindowSpec());
    frames();
  }

  // One counted lookup (a minute after the last, so that each counts).
  core::VocabEntry look(const std::string& lang, const std::string& word, const std::string& sentence = "",
                        const std::string& meaning = "", const std::string& surface = "",
                        const std::string& app = "") {
    host.clock().Advance(std::chrono::seconds(61));
    core::Lookup l;
    l.Surface = surface;
    l.Sentence = sentence;
    l.App = app;
    return book->Record(lang, word, "", meaning, l);
  }

  void later(std::chrono::system_clock::duration d) { host.clock().Advance(d); }

  // Frames over a quarter of a second, so that new pages have entered and take clicks.
  void frames() { w->advance(250); }

  // The first element keyed `key` inside the first element keyed `within`.
  std::optional<ui::Found> under(std::string_view within, std::string_view key) const {
    const auto& els = w->view().elements();
    for (size_t i = 0; i < els.size(); ++i) {
      if (els[i].key != key) continue;
      for (int p = els[i].parent; p >= 0; p = els[size_t(p)].parent) {
        if (els[size_t(p)].key != within) continue;
        for (const auto& f : w->findAll(std::string(key)))
          if (f.id == els[i].id) return f;
      }
    }
    return std::nullopt;
  }

  bool clickUnder(std::string_view within, std::string_view key) {
    auto f = under(within, key);
    if (!f) return false;
    ui::Point c = f->bounds.center();
    w->move(c);
    w->down(c);
    w->up(c);
    frames();
    return true;
  }

  std::string text(std::string_view key) const {
    auto f = w->find(key);
    return f ? f->text : "<missing " + std::string(key) + ">";
  }

  static std::string bookKey(const std::string& lang, const std::string& word) {
    return core::VocabKey(lang, word);
  }

  core::ScopedTimeZone tz{"UTC"};
  ui::HeadlessHost host;
  std::unique_ptr<core::Vocab> book = std::make_unique<core::Vocab>("", host.clock());
  std::unique_ptr<VocabView> view;
  std::unique_ptr<ui::TestWindow> w;
};

}  // namespace qs::app
