#include "app/settings/settings_view.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "app/ui/icons.h"
#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/utf8.h"
#include "core/store/cache.h"
#include "core/store/settings.h"
#include "core/store/vocab.h"
#include "core/text/languages.h"
#include "toolkit/widgets/switch_widget.h"

namespace qs::app {

using ui::Align;
using ui::Color;

const KeySourceRow& keySourceOf(std::string_view format) {
  for (const auto& r : keySources)
    if (r.format == format) return r;
  return keySources[0];
}

std::string fmtErr(std::string_view action, const core::Error& e) {
  return fmt::format("{}：{}", action, e.Message());
}

std::pair<std::string, bool> freeTranslateRoute(bool localOnly) {
  if (localOnly) return {"纯本地模式：不用在线翻译，只有本机大模型（Ollama 等）能翻译", false};
  return {"原文发给 Google 翻译或腾讯交互翻译", true};
}

std::pair<std::string, bool> modelRoute(const LLMDecision& llm) {
  if (!llm.usable()) return {"没有可用的大模型（" + llm.reason + "）", false};
  const auto& c = llm.config;
  if (core::IsLocalURL(c.BaseURL)) return {c.Model + "，本机上的接口", false};
  std::string host = c.BaseURL;
  if (auto scheme = c.BaseURL.find("://"); scheme != std::string::npos) {
    size_t start = scheme + 3;
    size_t end = c.BaseURL.find_first_of("/?#", start);
    std::string authority =
        c.BaseURL.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
    std::string h = authority;
    if (!h.empty() && h.front() == '[') {
      h = h.substr(0, h.find(']') + 1);
    } else if (auto colon = h.rfind(':'); colon != std::string::npos) {
      h = h.substr(0, colon);
    }
    if (h.size() > 2 && h.front() == '[') h = h.substr(1, h.size() - 2);
    if (!h.empty()) host = h;
  }
  return {"词所在的句子和段落发给 " + c.Model + "（" + host + "）", true};
}

SettingsView::SettingsView(SettingsApp& a) : a_(a), self_(std::make_shared<SettingsView*>(this)) {
  core::Settings s = a_.snapshot();
  openAtLogin_ = a_.loginItemEnabled();
  loadFormat(s.LLM().Format, s);
}

SettingsView::~SettingsView() {
  if (stopRecord_) stopRecord_->store(true);
}

void SettingsView::postBack(std::function<void()> done) {
  std::weak_ptr<SettingsView*> weak = self_;
  a_.host().post([weak, done = std::move(done)] {
    if (weak.lock()) done();
  });
}

void SettingsView::redraw() {
  if (win_) win_->redraw();
}

void SettingsView::closed() {
  if (recording_) finishRecording(std::nullopt);
  if (fieldsDirty_) writeFields();
}

std::vector<SettingsTab> SettingsView::tabs() {
  return {
      {"通用", &icon(Icon::Settings), &SettingsView::general},
      {"快捷键", &icon(Icon::Keyboard), &SettingsView::shortcuts},
      {"词典", &icon(Icon::BookOpenText), &SettingsView::dictionaries},
      {"模型", &icon(Icon::Sparkles), &SettingsView::ai},
      {"隐私", &icon(Icon::Lock), &SettingsView::privacy},
      {"关于", &icon(Icon::Info), &SettingsView::about},
  };
}

bool SettingsView::selectTab(std::string_view title) {
  auto list = tabs();
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].title == title) {
      tab_ = int(i);
      return true;
    }
  return false;
}

void SettingsView::view(ui::Frame& f) {
  if (f.shortcut(ui::keys::W, ui::kCtrl) && win_) {
    ui::Window* w = win_;
    std::weak_ptr<SettingsView*> weak = self_;
    a_.host().post([weak, w] {
      if (weak.lock()) w->close();
    });
  }
  f.redrawAfter(1000);
  const Palette p = paletteFor(f.theme());
  const core::Settings s = a_.snapshot();
  auto list = tabs();
  if (tab_ >= int(list.size())) tab_ = int(list.size()) - 1;
  if (tab_ < 0) tab_ = 0;
  f.column({.grow = 1, .bg = p.window}, [&] {
    toolbar(f, list, p);
    const SettingsTab& t = list[size_t(tab_)];
    f.key("content-" + t.title);
    f.scroll({.padT = 20, .padR = 24, .padB = 24, .padL = 24, .gap = 22, .grow = 1}, [&] {
       (this->*t.build)(f, p, s);
     }).enter(ui::Anim::timed(220));
  });
}

void SettingsView::toolbar(ui::Frame& f, const std::vector<SettingsTab>& list, const Palette& p) {
  auto bar = f.column({.bg = p.toolbar, .border = p.separator, .borderB = 1}, [&] {
    // The window manager draws the real title bar above; this row only names the tab.
    f.row({.h = 28, .justify = Align::Center, .items = Align::Center}, [&] {
      f.text(list[size_t(tab_)].title, {.size = 13, .weight = 600, .color = p.text, .lines = 1});
    });
    ui::Ref selected;
    // A click takes effect on the next frame: this one keeps marking the tab it drew selected.
    const int shown = tab_;
    int next = tab_;
    f.key("tabs");
    auto row = f.row({.padT = 2, .padB = 8, .gap = 2, .justify = Align::Center}, [&] {
      for (size_t i = 0; i < list.size(); ++i) {
        const bool sel = int(i) == shown;
        f.key("tab-" + list[i].title);
        ui::Ref b;
        b = f.button({.padY = 5, .w = 76, .radius = 8}, [&] {
          b = f.current();
          ui::Color fg = b.animate("icon", sel ? p.accent : p.secondary, hoverAnim);
          f.column({.gap = 3, .grow = 1, .items = Align::Center}, [&] {
            f.icon(*list[i].icon, {.size = 20, .color = fg});
            f.text(list[i].title, {.size = 11, .color = p.text, .lines = 1});
          });
        });
        b.label(list[i].title);
        b.role(ui::Role::Tab).selected(sel);
        pressable(b, 0.96f);
        if (!sel) hoverFill(b, ui::kTransparent, p.fill.alphaTimes(0.6f));
        if (b.clicked()) next = int(i);
        if (sel) selected = b;
      }
    });
    row.role(ui::Role::TabList);
    slider(row, selected, 8, p.fill);
    if (next != shown) {
      tab_ = next;
      f.redrawAfter(0);
    }
  });
  bar.dragWindow();
}

namespace {

void switchControl(ui::Frame& f, std::string_view label, bool value, bool disabled,
                   const std::function<void(bool)>& onChange) {
  bool v = value;
  auto sw = ui::Switch(f, std::string("switch-") + std::string(label), v,
                       {.label = std::string(label), .disabled = disabled});
  if (sw.changed() && onChange) onChange(v);
}

// A switch row bound to one flag of the settings.
Content flagRow(ui::Frame& f, SettingsApp& a, std::string label, std::string detail, bool value,
                bool core::Settings::*field, const Palette& p) {
  return [&f, &a, label, detail, value, field, &p] {
    row(
        f, label, detail,
        [&] {
          switchControl(f, label, value, false, [&a, field](bool on) {
            a.updateSettings([field, on](core::Settings& s) { s.*field = on; });
          });
        },
        p);
  };
}

ui::Ref plainButton(ui::Frame& f, std::string_view key, std::string_view text, const Palette& p,
                    bool disabled = false, bool primary = false) {
  f.key(key);
  ui::Ref b;
  b = f.button({.padX = 12,
                .h = 26,
                .justify = Align::Center,
                .items = Align::Center,
                .radius = 7,
                .border = primary ? ui::kTransparent : p.separator,
                .borderW = primary ? 0.f : 1.f},
               [&] {
                 b = f.current();
                 f.text(text,
                        {.size = 12.5f, .color = primary ? ui::Color::hex(0xffffff) : p.text, .lines = 1});
               });
  if (primary)
    hoverFill(b, p.accent, mix(p.accent, p.text, 0.12f));
  else
    hoverFill(b, p.group, p.groupHover);
  pressable(b, 0.97f);
  b.disabled(disabled);
  if (disabled) b.style().opacity = 0.45f;
  return b;
}

}  // namespace

ui::Ref settingsButton(ui::Frame& f, std::string_view key, std::string_view text, const Palette& p,
                       bool disabled, bool primary) {
  return plainButton(f, key, text, p, disabled, primary);
}

void SettingsView::general(ui::Frame& f, const Palette& p, const core::Settings& s) {
  if (s.TargetLang != tgtCode_) {
    tgtName_ = std::string(core::LookupLang(s.TargetLang).Name);
    tgtCode_ = s.TargetLang;
  }
  std::vector<std::string> codes(core::TargetLanguages.begin(), core::TargetLanguages.end());
  section(f, "语言", "", {[&] {
            row(
                f, "翻译成", "原文的语言自动识别；指着的就是这种语言时翻成英语",
                [&] {
                  menuSelect(
                      f, "target-lang", "目标语言", tgtName_,
                      [this](const std::string& name) {
                        auto code = core::LangByName(name);
                        if (!code) return;
                        tgtName_ = name;
                        std::string c = *code;
                        a_.updateSettings([c](core::Settings& st) { st.TargetLang = c; });
                      },
                      130, p, core::LangNames(codes));
                },
                p);
          }},
          p);
  if (const std::string notice = a_.sessionNotice(); !notice.empty()) warningNote(f, "session", notice, p);
  section(
      f, "取词", "",
      {flagRow(f, a_, "截图识别", "辅助功能读不到文字时（GPU 终端、图片、视频字幕）在本机识别，截图不保存",
               s.OCREnabled, &core::Settings::OCREnabled, p),
       flagRow(f, a_, "暂停取词", "快捷键暂时不起作用", s.Paused, &core::Settings::Paused, p)},
      p);
  core::Vocab* book = a_.vocab();
  size_t words = book ? book->Len() : 0;
  int due = book ? book->DueCount() : 0;
  section(f, "生词本", "",
          {flagRow(f, a_, "记录查过的词", "连同当时的句子，同一个词查到第二次进复习", s.Vocab,
                   &core::Settings::Vocab, p),
           [&] {
             row(
                 f, "生词本", fmt::format("{} 个词，{} 个待复习", words, due),
                 [&] {
                   if (plainButton(f, "open-vocab", "打开", p).clicked()) a_.openVocab();
                 },
                 p);
           }},
          p);
  section(f, "启动", loginErr_, {[&] {
            row(
                f, "登录时启动", "",
                [&] {
                  switchControl(f, "登录时启动", openAtLogin_, false, [this](bool on) {
                    openAtLogin_ = on;
                    if (auto st = a_.setLoginItem(on); !st) {
                      loginErr_ = fmtErr("设置失败", st.error());
                      openAtLogin_ = a_.loginItemEnabled();
                    } else {
                      loginErr_.clear();
                    }
                  });
                },
                p);
          }},
          p);
}

void SettingsView::privacy(ui::Frame& f, const Palette& p, const core::Settings& s) {
  section(
      f, "", "",
      {flagRow(f, a_, "纯本地模式", "文字不发给任何在线服务：只用本机上的接口（Ollama 等）和下载到本机的词典",
               s.LocalOnly, &core::Settings::LocalOnly, p)},
      p);
  auto tag = [&](bool online) {
    if (online)
      tintPill(f, "联网", p.warning, p.warning.alphaTimes(0.14f));
    else
      tintPill(f, "本机", p.success, p.success.alphaTimes(0.14f));
  };
  auto [route, routeOnline] = modelRoute(a_.llm());
  auto [free, freeOnline] = freeTranslateRoute(s.LocalOnly);
  section(f, "文字会去哪里", "发给在线服务之前，疑似密钥、token、密码会打码。",
          {[&] {
             row(
                 f, "快捷键", "只在按下快捷键时读取光标附近的文字，不记录你输入的内容", [&] { tag(false); },
                 p);
           },
           [&] {
             row(
                 f, "截图识别、离线词典", "截图用完就丢，不保存、不上传", [&] { tag(false); }, p);
           },
           [&, route = route, routeOnline = routeOnline] {
             row(
                 f, "语境解释、追问、润色", route, [&] { tag(routeOnline); }, p);
           },
           [&, free = free, freeOnline = freeOnline] {
             row(
                 f, "免费翻译", free, [&] { tag(freeOnline); }, p);
           }},
          p);
  core::Vocab* book = a_.vocab();
  size_t words = book ? book->Len() : 0;
  size_t cached = (a_.aiCache() ? a_.aiCache()->Len() : 0) + (a_.trCache() ? a_.trCache()->Len() : 0);
  section(f, "保存在这台电脑上", "",
          {[&] {
             row(
                 f, "生词本", fmt::format("{} 个词和它们的复习记录", words),
                 [&] {
                   if (plainButton(f, "clear-vocab", "清除…", p, words == 0).clicked()) {
                     ui::DialogOwner owner = win_ ? a_.host().dialogOwner(*win_) : nullptr;
                     SettingsApp& app = a_;
                     a_.spawn("清空生词本", [&app, weak = std::weak_ptr<SettingsView*>(self_), words, owner] {
                       confirmClearVocab(app, weak, words, owner);
                     });
                   }
                 },
                 p);
           },
           [&] {
             row(
                 f, "解释和译文的缓存", fmt::format("{} 条，同一句话再查时立刻出结果", cached),
                 [&] {
                   if (plainButton(f, "clear-cache", "清除", p, cached == 0).clicked()) {
                     if (a_.aiCache()) a_.aiCache()->Clear();
                     if (a_.trCache()) a_.trCache()->Clear();
                   }
                 },
                 p);
           },
           [&] {
             row(
                 f, "反馈材料", "浮窗里点「结果不对」时存下的截图和识别结果，不会自动上传",
                 [&] {
                   if (plainButton(f, "open-reports", "在文件管理器中显示", p).clicked()) {
                     std::string dir = a_.reportsDir();
                     (void)core::MakeDirs(dir);  // a failure still asks for the reveal
                     if (auto st = a_.host().revealFolder(dir); !st)
                       core::Warn("打开文件夹失败：{}", st.error().Message());
                   }
                 },
                 p);
           }},
          p);
}

void SettingsView::confirmClearVocab(SettingsApp& app, std::weak_ptr<SettingsView*> weak, size_t words,
                                     ui::DialogOwner owner) {
  // A background task: the dialog blocks until it is answered, and the view may be gone by
  // then, so only the application and the weak handle are touched.
  ui::MessageDialog d{.title = "清空生词本？",
                      .text = fmt::format("会删除 {} 个词和它们的复习记录，不能恢复。", words),
                      .kind = ui::MessageKind::Warning,
                      .buttons = {"清空", "取消"},
                      .defaultButton = 0,
                      .cancelButton = 1,
                      .owner = std::move(owner)};
  auto answer = app.host().message(d);
  if (!answer || *answer != 0) return;
  app.host().post([&app, weak] {
    if (app.vocab()) app.vocab()->Clear();
    if (auto v = weak.lock()) (*v)->redraw();
  });
}

namespace {

std::string localTime(int64_t secs) {
  std::time_t t = std::time_t(secs);
  std::tm tm{};
  localtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min);
}

constexpr const char* kWebsite = "quillsnap.app";

}  // namespace

void SettingsView::about(ui::Frame& f, const Palette& p, const core::Settings&) {
  f.column({.padY = 6, .gap = 4, .items = Align::Center}, [&] {
    f.image(appLogo(), {.w = 80, .h = 80});
    f.text("Quillsnap", {.padY = 4, .size = 22, .weight = 700, .color = p.text});
    f.text(fmt::format("版本 {}", a_.version()), {.size = 12, .color = p.secondary});
    f.text("按一下，翻译鼠标下面的词", {.size = 12, .color = p.tertiary});
  });
  UpdateControl* up = a_.updater();
  bool autoCheck = up && up->autoCheck();
  bool autoDownload = up && up->autoDownload();
  int64_t last = up ? up->lastCheck() : 0;
  std::string status = last > 0 ? "上次检查：" + localTime(last) : "还没有检查过";
  section(f, "更新", "",
          {[&] {
             row(
                 f, "检查更新", status,
                 [&] {
                   if (plainButton(f, "check-update", "立即检查", p, !up).clicked() && up) up->checkNow();
                 },
                 p);
           },
           [&] {
             row(
                 f, "自动检查更新", "每天检查一次",
                 [&] {
                   switchControl(f, "自动检查更新", autoCheck, !up, [up](bool on) {
                     if (up) up->setAutoCheck(on);
                   });
                 },
                 p);
           },
           [&] {
             row(
                 f, "自动下载并安装", "",
                 [&] {
                   switchControl(f, "自动下载并安装", autoDownload, !up || !autoCheck, [up](bool on) {
                     if (up) up->setAutoDownload(on);
                   });
                 },
                 p);
           }},
          p);
  section(f, "更多", "",
          {[&] {
             row(
                 f, "官网", kWebsite,
                 [&] {
                   if (plainButton(f, "website", "访问", p).clicked()) {
                     if (auto st = a_.host().openURL(std::string("https://") + kWebsite); !st)
                       core::Warn("打开网页失败：{}", st.error().Message());
                   }
                 },
                 p);
           },
           [&] {
             row(
                 f, "使用引导", "试一次取词、下载词典",
                 [&] {
                   if (plainButton(f, "onboarding", "打开", p).clicked()) a_.openOnboarding();
                 },
                 p);
           },
           [&] {
             row(
                 f, "开源许可",
                 "GTK、Cairo、Pango、libcurl、espeak-ng、PP-OCRv4、OpenCC、Lucide 和离线词典等的协议",
                 [&] {
                   if (plainButton(f, "licenses", "查看", p).clicked()) a_.openLicenses();
                 },
                 p);
           }},
          p);
  f.text("Quillsnap · 本机取词，按需联网", {.self = Align::Center, .size = 11, .color = p.tertiary});
}

}  // namespace qs::app
