// The model tab: the API format, the key in the desktop keyring, the model and address, an
// Ollama finder, a live connection test and the sentence translation choices. Keyring calls
// and requests run on background tasks; their results come back through postBack, which
// drops them once the window has closed.
#include <fmt/format.h>

#include <chrono>
#include <utility>

#include "app/settings/settings_view.h"
#include "app/ui/icons.h"
#include "core/base/log.h"
#include "core/base/trim.h"
#include "core/base/utf8.h"
#include "toolkit/widgets/progress.h"
#include "toolkit/widgets/switch_widget.h"
#include "toolkit/widgets/text_input.h"

namespace qs::app {

using ui::Align;

ui::Ref settingsButton(ui::Frame& f, std::string_view key, std::string_view text, const Palette& p,
                       bool disabled, bool primary);

namespace {

constexpr const char* kKeyring = "系统密钥环";
constexpr const char* kOllamaAddress = "http://127.0.0.1:11434";

struct Engine {
  std::string_view code, name;
};
constexpr Engine kEngines[] = {{"auto", "自动"}, {"free", "免费翻译"}};

std::string trimmed(std::string_view s) {
  return std::string(core::TrimSpace(s));
}

}  // namespace

std::string keyTail(std::string_view key) {
  std::u32string runes = core::ToRunes(key);
  if (runes.size() <= 4) return std::string(key);
  return core::FromRunes(runes.substr(runes.size() - 4));
}

std::string_view formatNameOf(std::string_view format) {
  for (const auto& r : apiFormats)
    if (r.format == format) return r.name;
  return apiFormats[0].name;
}

std::string SettingsView::format() const {
  for (const auto& r : apiFormats)
    if (r.name == formatName_) return std::string(r.format);
  return "anthropic";
}

void SettingsView::loadFormat(std::string_view format, const core::Settings& s) {
  formatName_ = std::string(formatNameOf(format));
  apiKeyDraft_.clear();
  if (format == "openai") {
    model_ = s.OpenAIModel;
    baseURL_ = s.OpenAIBaseURL;
  } else if (format == "system") {
    model_.clear();
    baseURL_.clear();
  } else {
    model_ = s.Model;
    baseURL_ = s.BaseURL;
  }
}

void SettingsView::selectFormat(std::string_view format) {
  if (fieldsDirty_) writeFields();
  std::string fmtCode(format);
  a_.updateSettings([fmtCode](core::Settings& s) { s.APIFormat = fmtCode; });
  loadFormat(format, a_.snapshot());
  setNotice("", NoticeKind::None);
}

void SettingsView::saveFields() {
  setNotice("", NoticeKind::None);
  fieldsDirty_ = true;
  const uint64_t seq = ++fieldSeq_;
  std::weak_ptr<SettingsView*> weak = self_;
  a_.host().after(kFieldDelayMs, [weak, seq] {
    if (auto v = weak.lock(); v && (*v)->fieldSeq_ == seq && (*v)->fieldsDirty_) (*v)->writeFields();
  });
}

void SettingsView::writeFields() {
  fieldsDirty_ = false;
  std::string f = format(), m = trimmed(model_), u = trimmed(baseURL_);
  a_.updateSettings([f, m, u](core::Settings& s) {
    if (f == "openai") {
      s.OpenAIModel = m;
      if (!u.empty()) s.OpenAIBaseURL = u;
    } else if (f == "anthropic") {
      if (!m.empty()) s.Model = m;
      if (!u.empty()) s.BaseURL = u;
    }
  });
}

void SettingsView::keyChanged() {
  const uint64_t seq = ++keySeq_;
  std::weak_ptr<SettingsView*> weak = self_;
  a_.host().after(kKeyDelayMs, [weak, seq] {
    auto v = weak.lock();
    if (!v || (*v)->keySeq_ != seq) return;
    (*v)->saveKey();
    (*v)->redraw();
  });
}

void SettingsView::runSecret(std::function<core::Status()> op,
                             std::function<void(const core::Status&)> done) {
  secretBusy_ = true;
  // Whichever comes first, the answer or the time limit, is taken; the other is dropped.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto finish = [this, answered, done](const core::Status& st) {
    if (answered->exchange(true)) return;
    secretBusy_ = false;
    done(st);
    if (keyQueued_) {
      // A store asked for meanwhile takes the newest text.
      keyQueued_ = false;
      auto thens = std::exchange(queuedThens_, {});
      saveKey([thens](bool stored) {
        for (const auto& t : thens) t(stored);
      });
    }
    redraw();
  };
  std::weak_ptr<SettingsView*> weak = self_;
  a_.host().after(kSecretLimitMs, [weak, finish] {
    if (weak.lock()) finish(core::Fail("系统密钥环没有回应"));
  });
  SettingsApp& app = a_;
  app.spawn("系统密钥环", [&app, op = std::move(op), weak, finish] {
    core::Status st = op();
    if (st) app.loadAPIKey();
    app.host().post([weak, finish, st] {
      if (weak.lock()) finish(st);
    });
  });
}

void SettingsView::saveKey(std::function<void(bool)> then) {
  std::string k = trimmed(apiKeyDraft_);
  if (k.empty()) {
    if (then) then(true);
    return;
  }
  if (secretBusy_) {
    // The keyring is still on an earlier call: the newest text is stored once it answered.
    keyQueued_ = true;
    if (then) queuedThens_.push_back(std::move(then));
    return;
  }
  std::string name(keySourceOf(format()).secret);
  setNotice(fmt::format("正在存进{}…", kKeyring), NoticeKind::Busy);
  SettingsApp& app = a_;
  runSecret([&app, name, k] { return app.storeSecret(name, k); },
            [this, k, then](const core::Status& st) {
              if (!st) {
                setNotice(fmtErr(fmt::format("存进{}失败", kKeyring), st.error()), NoticeKind::Error);
                if (then) then(false);
                return;
              }
              // A draft typed while the store ran is the user's newer text: keep it, and say
              // nothing is saved until it is.
              const std::string now = trimmed(apiKeyDraft_);
              if (now == k) apiKeyDraft_.clear();
              if (now.empty() || now == k) setNotice("API key 已保存", NoticeKind::Success);
              if (then) then(true);
            });
}

void SettingsView::deleteKey() {
  if (secretBusy_) return;
  std::string name(keySourceOf(format()).secret);
  setNotice(fmt::format("正在从{}移除…", kKeyring), NoticeKind::Busy);
  SettingsApp& app = a_;
  runSecret([&app, name] { return app.deleteSecret(name); },
            [this](const core::Status& st) {
              if (!st)
                setNotice(fmtErr("移除失败", st.error()), NoticeKind::Error);
              else
                setNotice("API key 已移除", NoticeKind::Success);
            });
}

std::pair<std::string, bool> SettingsView::keyStatus() {
  std::string f = format();
  APIKey k = a_.keyFor(f);
  std::string t = keyTail(k.value);
  switch (k.source) {
    case sourceStore:
      return {fmt::format("已保存在{}（…{}），输入新的会替换", kKeyring, t), true};
    case sourceEnv:
      return {fmt::format("正在用环境变量 {}（…{}）", keySourceOf(f).env, t), false};
    case sourceNone:
      break;
  }
  return {fmt::format("存在{}里，不写进设置文件", kKeyring), false};
}

void SettingsView::testConnection() {
  if (fieldsDirty_) writeFields();
  saveKey([this](bool stored) {
    if (!stored) return;  // the store's failure notice stays
    LLMDecision st = a_.llm();
    if (!st.usable()) {
      setNotice(st.reason, NoticeKind::Error);
      return;
    }
    setNotice("正在用 " + st.config.Model + " 测试…", NoticeKind::Busy);
    std::weak_ptr<SettingsView*> weak = self_;
    SettingsApp& app = a_;
    app.spawn("测试连接", [&app, weak, cfg = st.config] {
      using Clock = std::chrono::steady_clock;
      auto [ctx, cancel] = core::Context::WithTimeout(app.context(), std::chrono::seconds(30));
      auto start = Clock::now();
      // Written by the stream's callback on this task, read after the stream returned.
      int64_t firstMs = 0;
      bool seen = false;
      core::ExplainRequest req{.Word = "stale", .Line = "The cache is stale, please refresh it."};
      core::Status res = app.explainStream(ctx, cfg, req, [&](std::string_view) {
        if (seen) return;
        seen = true;
        firstMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      });
      int64_t totalMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      cancel();
      app.host().post([weak, res, firstMs, totalMs] {
        auto v = weak.lock();
        if (!v) return;
        if (!res)
          (*v)->setNotice(res.error().Message(), NoticeKind::Error);
        else
          (*v)->setNotice(fmt::format("连接正常：首字 {} ms，共 {} ms", firstMs, totalMs),
                          NoticeKind::Success);
        (*v)->redraw();
      });
    });
  });
}

void SettingsView::detectOllama() {
  setNotice("正在查找本机的 Ollama…", NoticeKind::Busy);
  std::weak_ptr<SettingsView*> weak = self_;
  SettingsApp& app = a_;
  app.spawn("查找 Ollama", [&app, weak] {
    auto [ctx, cancel] = core::Context::WithTimeout(app.context(), std::chrono::seconds(3));
    auto models = app.ollamaModels(ctx);
    cancel();
    app.host().post([weak, models] {
      auto v = weak.lock();
      if (!v) return;
      SettingsView& s = **v;
      if (!models) {
        s.setNotice(fmt::format("没有找到正在运行的 Ollama（{}）", kOllamaAddress), NoticeKind::Error);
      } else if (models->empty()) {
        s.setNotice("Ollama 里还没有模型，先用 ollama pull 下载一个", NoticeKind::Error);
      } else {
        s.baseURL_ = std::string(kOllamaAddress) + "/v1";
        s.model_ = models->front();
        s.saveFields();
        s.writeFields();
        s.setNotice(fmt::format("已连接本机 Ollama 的 {}（共 {} 个模型，可以改成别的）", models->front(),
                                models->size()),
                    NoticeKind::Success);
      }
      s.redraw();
    });
  });
}

void SettingsView::ai(ui::Frame& f, const Palette& p, const core::Settings& s) {
  const std::string F = format();
  section(f, "", "", {[&] {
            row(
                f, "语境解释", "解释这个词在这句话里的意思；追问、润色也用这里的模型",
                [&] {
                  bool on = s.AIEnabled;
                  if (ui::Switch(f, "switch-语境解释", on, {.label = "语境解释"}).changed())
                    a_.updateSettings([on](core::Settings& st) { st.AIEnabled = on; });
                },
                p);
          }},
          p);
  std::string foot;
  if (F == "openai")
    foot =
        "也能接 DeepSeek、OpenRouter、Ollama、LM Studio 等，接口地址填到 /v1；本机上的接口不需要 API key。";
  if (s.LocalOnly && !core::IsLocalURL(baseURL_))
    foot = "现在开着纯本地模式（设置 → 隐私），在线的接口不会被使用。";
  auto [status, stored] = keyStatus();
  APIKey key = a_.keyFor(F);
  std::string placeholder = !key.value.empty() ? "••••••••" + keyTail(key.value)
                            : F == "openai"    ? "粘贴 API key"
                                               : "sk-ant-…";
  auto input = [&](std::string_view k, std::string& text, std::string ph, bool password) {
    return ui::TextInput(
        f, k, text,
        {.placeholder = std::move(ph),
         .password = password,
         .style = {
             .w = 250, .bg = p.group, .radius = 6, .border = p.separator, .borderW = 1, .size = 12.5f}});
  };
  std::vector<std::string> names;
  for (const auto& r : apiFormats) names.emplace_back(r.name);
  std::vector<Content> rows = {
      [&] {
        row(
            f, "模型来源",
            F == "openai" ? "OpenAI 格式（Chat Completions）的接口" : "Anthropic 的 Claude 接口",
            [&] {
              menuSelect(
                  f, "api-format", "模型来源", formatName_,
                  [this](const std::string& name) {
                    formatName_ = name;
                    selectFormat(format());
                  },
                  170, p, names);
            },
            p);
      },
      [&] {
        row(
            f, "API Key", status,
            [&] {
              f.row({.gap = 6, .items = Align::Center}, [&] {
                auto in = input("api-key", apiKeyDraft_, placeholder, true);
                if (in.changed()) keyChanged();
                if (in.submitted()) {
                  ++keySeq_;  // the pending delayed store is not needed any more
                  saveKey();
                }
                if (stored &&
                    iconButton(f, "delete-key", icon(Icon::X), "移除保存的 API key", 22, 13, p, p.tertiary)
                        .clicked())
                  deleteKey();
              });
            },
            p);
      },
      [&] {
        row(
            f, "模型", "",
            [&] {
              if (input("model", model_, F == "openai" ? "例如 gpt-4.1-mini" : "claude-haiku-5-5", false)
                      .changed())
                saveFields();
            },
            p);
      },
      [&] {
        row(
            f, "接口地址", "",
            [&] {
              if (input("base-url", baseURL_,
                        F == "openai" ? core::kDefaultOpenAIBaseURL : core::kDefaultAnthropicBaseURL, false)
                      .changed())
                saveFields();
            },
            p);
      },
  };
  if (F == "openai")
    rows.push_back([&] {
      row(
          f, "本机的 Ollama", "找到正在运行的 Ollama，自动填好接口地址和模型",
          [&] {
            if (settingsButton(f, "ollama", "连接", p, false, false).clicked()) detectOllama();
          },
          p);
    });
  rows.push_back([&] {
    rowWith(
        f, "连接",
        [&] {
          f.key("notice");
          switch (noticeKind_) {
            case NoticeKind::Success:
              f.text(notice_, {.size = 11, .color = p.success});
              break;
            case NoticeKind::Error:
              f.text(notice_, {.size = 11, .color = p.danger, .lineHeight = 1.35f});
              break;
            case NoticeKind::Busy:
              f.row({.gap = 6, .items = Align::Center}, [&] {
                ui::Spinner(f, 10);
                f.text(notice_, {.size = 11, .color = p.secondary});
              });
              break;
            case NoticeKind::None:
              f.text("用一个示例词实际请求一次", {.size = 11, .color = p.secondary});
              break;
          }
        },
        [&] {
          if (settingsButton(f, "test", "测试", p, noticeKind_ == NoticeKind::Busy, false).clicked())
            testConnection();
        },
        p);
  });
  section(f, "大模型", foot, rows, p);
  translationSection(f, p, s);
}

void SettingsView::translationSection(ui::Frame& f, const Palette& p, const core::Settings& s) {
  bool usable = a_.llm().usable();
  if (engineName_.empty() || engineCode_ != s.TranslateEngine) {
    engineCode_ = s.TranslateEngine;
    for (const auto& e : kEngines)
      if (e.code == s.TranslateEngine) engineName_ = std::string(e.name);
  }
  std::string r = freeTranslateRoute(s.LocalOnly).first;
  std::string detail = s.TranslateEngine == "free" ? r
                       : !usable ? "现在没有可用的大模型，会用免费翻译：" + r
                                 : "用上面的大模型翻译；没有可用的大模型时用免费翻译";
  std::string foot = s.Hotkey.Double ? "查词的快捷键是双击修饰键，没法再区分连按：换成单击、组合键或鼠标侧键"
                                       "后，连按两下翻译句子、三下翻译段落。"
                                     : "";
  std::vector<std::string> names;
  for (const auto& e : kEngines) names.emplace_back(e.name);
  section(f, "句子、段落翻译", foot,
          {[&] {
             row(
                 f, "翻译服务", detail,
                 [&] {
                   menuSelect(
                       f, "translate-engine", "翻译服务", engineName_,
                       [this](const std::string& name) {
                         for (const auto& e : kEngines)
                           if (e.name == name) {
                             engineName_ = name;
                             std::string code(e.code);
                             a_.updateSettings([code](core::Settings& st) { st.TranslateEngine = code; });
                           }
                       },
                       130, p, names);
                 },
                 p);
           },
           [&] {
             row(
                 f, "查词时翻译所在的句子", "在浮窗的原句下面给出整句翻译",
                 [&] {
                   bool on = s.ContextTranslate;
                   if (ui::Switch(f, "switch-查词时翻译所在的句子", on, {.label = "查词时翻译所在的句子"})
                           .changed())
                     a_.updateSettings([on](core::Settings& st) { st.ContextTranslate = on; });
                 },
                 p);
           }},
          p);
}

}  // namespace qs::app
