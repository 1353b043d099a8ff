// A settings application for the views' tests: settings and keys in memory, a keyring and
// model calls that can be told to fail or to hang, a dictionary manager of plain tables, recorded calls.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "app/settings/settings_app.h"
#include "app/settings/settings_view.h"
#include "core/base/clock.h"
#include "core/store/cache.h"
#include "core/store/vocab.h"
#include "toolkit/testing/headless_host.h"
#include "toolkit/testing/test_window.h"

namespace qs::app {

inline DictDownload running(int64_t done, int64_t total) {
  DictDownload d;
  d.done = done;
  d.total = total;
  d.cancel = [] {};
  return d;
}
inline DictDownload failed(std::string err) {
  DictDownload d;
  d.err = std::move(err);
  return d;
}

struct FakeDicts : DictsSource {
  std::vector<core::CatalogDict> catalog;
  std::map<std::string, core::DictInfo> installed;
  std::map<std::string, DictDownload> downloads;
  bool loading = false;
  std::string err;
  int refreshes = 0, forced = 0;
  std::vector<std::string> started, cancelled, removed;

  void refreshCatalog(bool force) override {
    ++refreshes;
    if (force) ++forced;
  }
  CatalogSplit byTarget(std::string_view t) override {
    std::string key = t.starts_with("zh") ? "zh" : std::string(t);
    CatalogSplit r;
    for (const auto& d : catalog) (d.Info.Target == key ? r.matching : r.others).push_back(d);
    return r;
  }
  std::pair<bool, std::string> catalogStatus() override { return {loading, err}; }
  std::optional<DictDownload> download(const std::string& id) override {
    auto it = downloads.find(id);
    if (it == downloads.end()) return std::nullopt;
    return it->second;
  }
  std::optional<core::DictInfo> installedInfo(const std::string& id) override {
    auto it = installed.find(id);
    if (it == installed.end()) return std::nullopt;
    return it->second;
  }
  std::vector<core::DictInfo> installedList() override {
    std::vector<core::DictInfo> out;
    for (const auto& [id, info] : installed) out.push_back(info);
    return out;
  }
  std::optional<core::CatalogDict> recommended(std::string_view source, std::string_view target) override {
    auto [into, others] = byTarget(target);
    for (auto* list : {&into, &others})
      for (const auto& d : *list)
        if (d.Info.Source == source) return d;
    return std::nullopt;
  }
  size_t candidateCount(std::string_view source, std::string_view) override {
    size_t n = 0;
    for (const auto& [id, info] : installed) n += info.Source == source;
    return n;
  }
  void startDownload(const core::CatalogDict& d) override {
    started.push_back(d.Info.ID);
    downloads[d.Info.ID] = running(0, d.Size);
  }
  void cancelDownload(const std::string& id) override {
    cancelled.push_back(id);
    downloads.erase(id);
  }
  void remove(const std::string& id) override {
    removed.push_back(id);
    installed.erase(id);
  }
};

class FakeApp : public SettingsApp {
 public:
  explicit FakeApp(ui::HeadlessHost& h) : host_(h), settings_(core::DefaultSettings()) {
    vocab_ = std::make_unique<core::Vocab>("", core::SystemClock());
    ai_ = std::make_unique<core::Cache>("", 100);
    tr_ = std::make_unique<core::Cache>("", 100);
  }
  ~FakeApp() override {
    hang = false;
    for (auto& t : threads_) t.join();
  }

  ui::Host& host() override { return host_; }
  core::Settings snapshot() override {
    std::lock_guard l(mu_);
    return settings_;
  }
  APIKey keyFor(std::string_view format) override {
    std::lock_guard l(mu_);
    auto it = keys_.find(std::string(format));
    return it == keys_.end() ? APIKey{} : it->second;
  }
  LLMDecision llm() override {
    core::Settings s = snapshot();
    std::string f = s.APIFormat == "openai" ? "openai" : "anthropic";
    core::LLMConfig c{.Format = f,
                      .APIKey = keyFor(f).value,
                      .Model = f == "openai" ? s.OpenAIModel : s.Model,
                      .BaseURL = f == "openai" ? s.OpenAIBaseURL : s.BaseURL};
    if (!s.AIEnabled) return {{}, "语境解释已关闭"};
    if (s.LocalOnly && !core::IsLocalURL(c.BaseURL)) return {{}, "纯本地模式下不使用在线大模型"};
    if (c.APIKey.empty() && !core::IsLocalURL(c.BaseURL)) return {{}, "还没有填写 API key"};
    if (c.Model.empty()) return {{}, "还没有填写模型"};
    return {c, ""};
  }
  void updateSettings(const std::function<void(core::Settings&)>& edit) override {
    std::lock_guard l(mu_);
    edit(settings_);
    ++writes;
  }
  void loadAPIKey() override {
    std::lock_guard l(mu_);
    keys_.clear();
    for (const auto& r : keySources) {
      auto it = secrets.find(std::string(r.secret));
      if (it != secrets.end() && !it->second.empty())
        keys_[std::string(r.format)] = {it->second, sourceStore};
      else if (auto e = env.find(std::string(r.env)); e != env.end())
        keys_[std::string(r.format)] = {e->second, sourceEnv};
    }
  }
  core::Status storeSecret(const std::string& key, const std::string& secret) override {
    while (hang) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (failStore) return core::Fail("密钥环已锁定");
    std::lock_guard l(mu_);
    secrets[key] = secret;
    ++stores;
    return {};
  }
  core::Status deleteSecret(const std::string& key) override {
    std::lock_guard l(mu_);
    secrets.erase(key);
    return {};
  }
  core::Status explainStream(const core::ContextPtr&, const core::LLMConfig& cfg,
                             const core::ExplainRequest& req, const core::DeltaFn& onDelta) override {
    ++requests;
    lastRequest = req;
    lastConfig = cfg;
    while (hang) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ++answers;
    if (!streamError.empty()) return core::Fail(streamError);
    onDelta("ok");
    return {};
  }
  core::Result<std::vector<std::string>> ollamaModels(const core::ContextPtr&) override {
    while (hang) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ++answers;
    if (!ollama) return core::Fail("connection refused");
    return *ollama;
  }
  core::Vocab* vocab() override { return vocab_.get(); }
  core::Cache* aiCache() override { return ai_.get(); }
  core::Cache* trCache() override { return tr_.get(); }
  DictsSource& dicts() override { return dicts_; }
  UpdateControl* updater() override { return nullptr; }
  bool loginItemEnabled() override { return login; }
  core::Status setLoginItem(bool on) override {
    if (failLogin) return core::Fail("只读的文件夹");
    login = on;
    return {};
  }
  std::shared_ptr<platform::RecorderQueue> startRecording() override {
    ++recordStarts;
    if (failGrab) return nullptr;
    queue = std::make_shared<platform::RecorderQueue>(platform::kRecorderCapacity);
    return queue;
  }
  void stopRecording() override { ++recordStops; }
  bool focusElsewhere(ui::Window*) override { return focusAway; }
  void openVocab() override { opened.push_back("vocab"); }
  void openOnboarding() override { opened.push_back("onboarding"); }
  void openLicenses() override { opened.push_back("licenses"); }
  void openSettingsTab(std::string_view t) override { opened.push_back("settings:" + std::string(t)); }
  std::string reportsDir() override { return reports; }
  std::string version() override { return "1.2.3"; }
  std::string sessionNotice() override { return notice; }
  core::ContextPtr context() override { return core::Context::Background(); }
  void spawn(std::string, std::function<void()> task) override { threads_.emplace_back(std::move(task)); }

  ui::HeadlessHost& host_;
  std::mutex mu_;
  core::Settings settings_;
  std::map<std::string, APIKey> keys_;
  std::map<std::string, std::string> secrets, env;
  std::atomic<bool> failStore{false}, hang{false};
  std::atomic<int> stores{0}, requests{0}, answers{0};  // answers: model calls that returned
  int writes = 0, recordStarts = 0, recordStops = 0;
  bool login = false, failLogin = false, failGrab = false, focusAway = false;
  std::string streamError;
  core::ExplainRequest lastRequest;
  core::LLMConfig lastConfig;
  std::optional<std::vector<std::string>> ollama;
  std::shared_ptr<platform::RecorderQueue> queue;
  std::vector<std::string> opened;
  std::string reports = "/tmp/qs-reports-test";
  std::string notice;  // what the session does not allow
  FakeDicts dicts_;
  std::unique_ptr<core::Vocab> vocab_;
  std::unique_ptr<core::Cache> ai_, tr_;
  std::vector<std::thread> threads_;
};

// Runs frames (and the work they post) until the condition holds or two seconds pass.
inline bool frameUntil(ui::TestWindow& w, const std::function<bool()>& ok) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!ok()) {
    if (std::chrono::steady_clock::now() > end) return false;
    w.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A settings window on one tab over a fake application, tall enough that no row needs
// scrolling. The setup edits the fake before the view is made.
struct SettingsFixture {
  ui::HeadlessHost host;
  FakeApp app{host};
  std::unique_ptr<SettingsView> view;
  std::unique_ptr<ui::TestWindow> w;

  explicit SettingsFixture(std::string_view tab, const std::function<void(FakeApp&)>& setup = {}) {
    if (setup) setup(app);
    app.loadAPIKey();
    view = std::make_unique<SettingsView>(app);
    view->selectTab(tab);
    w = std::make_unique<ui::TestWindow>(
        host, [this](ui::Frame& f) { view->view(f); }, ui::WindowSpec{.w = 600, .h = 1200});
    w->advance(300);  // the content has come in
  }
  ~SettingsFixture() {
    w.reset();
    view.reset();
  }
  std::string text(std::string_view key) {
    auto e = w->find(key);
    return e ? e->text : "<missing " + std::string(key) + ">";
  }
};

}  // namespace qs::app
