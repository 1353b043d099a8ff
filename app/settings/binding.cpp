/*
 * Adapts the application object to the SettingsApp and DictsSource interfaces that the settings
 * and welcome windows call. QuillsnapSettings forwards each call to Quillsnap, its secrets store,
 * its dictionary manager, the system input or core network functions, and owns a login-item handle
 * and the welcome windows. SettingsWindows creates one QuillsnapSettings on first use through of()
 * and keeps it in binding_, so later content, onboarding and licence calls all share it. content()
 * builds a new SettingsView on each call and wraps it in closures that keep it alive.
 */
#include "app/settings/binding.h"

#include "app/settings/settings_app.h"
#include "app/settings/settings_view.h"
#include "app/shell/dict_manager.h"
#include "app/shell/quillsnap.h"
#include "app/update/updater.h"
#include "app/version.h"
#include "app/welcome.h"
#include "core/net/llm_client.h"
#include "platform/autostart/login_item.h"
#include "toolkit/gtk/gtk_host.h"
#include "toolkit/gtk/gtk_x11.h"

namespace qs::app {

// The application object as the settings and welcome windows see it.
class QuillsnapSettings final : public SettingsApp, public DictsSource {
 public:
  // welcome_ is declared last, so it is built after q_ and login_ and receives a reference to this
  // object.
  explicit QuillsnapSettings(Quillsnap& q) : q_(q), welcome_(*this) {}

  WelcomeWindows& welcome() { return welcome_; }

  ui::Host& host() override { return q_.host(); }
  core::Settings snapshot() override { return q_.snapshot().settings; }
  APIKey keyFor(std::string_view format) override { return q_.keyFor(format); }
  LLMDecision llm() override { return q_.llm(); }
  void updateSettings(const std::function<void(core::Settings&)>& edit) override { q_.updateSettings(edit); }
  void loadAPIKey() override { q_.loadAPIKey(); }
  core::Status storeSecret(const std::string& key, const std::string& secret) override {
    return q_.secrets().Set(key, secret);
  }
  core::Status deleteSecret(const std::string& key) override { return q_.secrets().Delete(key); }
  core::Status explainStream(const core::ContextPtr& ctx, const core::LLMConfig& cfg,
                             const core::ExplainRequest& req, const core::DeltaFn& onDelta) override {
    return core::ExplainStream(ctx, cfg, req, onDelta);
  }
  core::Result<std::vector<std::string>> ollamaModels(const core::ContextPtr& ctx) override {
    return core::OllamaModels(ctx);
  }
  core::Vocab* vocab() override { return q_.vocab.get(); }
  core::Cache* aiCache() override { return q_.aiCache.get(); }
  core::Cache* trCache() override { return q_.trCache.get(); }
  // The same object serves as the dictionary source, since it also implements DictsSource.
  DictsSource& dicts() override { return *this; }
  UpdateControl* updater() override { return q_.updater.get(); }
  bool loginItemEnabled() override { return login_.enabled(); }
  core::Status setLoginItem(bool on) override { return login_.set(on); }
  // Without a system layer there is no recorder queue, and stopping does nothing.
  std::shared_ptr<platform::RecorderQueue> startRecording() override {
    return q_.system ? q_.system->Input().StartRecording() : nullptr;
  }
  void stopRecording() override {
    if (q_.system) q_.system->Input().StopRecording();
  }
  bool focusElsewhere(ui::Window* w) override {
    // Returns false when there is no window or no native widget; otherwise the widget's GDK window
    // is passed on.
    GtkWidget* g = w ? ui::NativeWidget(*w) : nullptr;
    return g && ui::FocusElsewhere(gtk_widget_get_window(g));
  }
  void openVocab() override { q_.openVocab(); }
  void openOnboarding() override { q_.openOnboarding(); }
  void openLicenses() override { welcome_.openLicenses(); }
  void openSettingsTab(std::string_view title) override { q_.openSettingsTab(title); }
  // Only the path is formed here; nothing in this method creates the folder.
  std::string reportsDir() override { return q_.dataDir + "/reports"; }
  std::string version() override { return kVersion; }
  std::string sessionNotice() override { return q_.sessionNotice; }
  core::ContextPtr context() override { return q_.appContext(); }
  void spawn(std::string name, std::function<void()> task) override {
    // The task's context is dropped, so the spawned function cannot see cancellation.
    q_.startTask(std::move(name), [task = std::move(task)](const core::ContextPtr&) { task(); });
  }

  // --- the dictionary manager
  void refreshCatalog(bool force) override { q_.dicts->refreshCatalog(force); }
  CatalogSplit byTarget(std::string_view target) override { return q_.dicts->byTarget(target); }
  std::pair<bool, std::string> catalogStatus() override { return q_.dicts->catalogStatus(); }
  std::optional<DictDownload> download(const std::string& id) override { return q_.dicts->download(id); }
  std::optional<core::DictInfo> installedInfo(const std::string& id) override {
    return q_.dicts->installedInfo(id);
  }
  std::vector<core::DictInfo> installedList() override { return q_.dicts->installedList(); }
  std::optional<core::CatalogDict> recommended(std::string_view source, std::string_view target) override {
    return q_.dicts->recommended(source, target);
  }
  size_t candidateCount(std::string_view source, std::string_view target) override {
    // Only the size of the candidate list is passed on.
    return q_.dicts->candidates(source, target).size();
  }
  void startDownload(const core::CatalogDict& d) override { q_.dicts->startDownload(d); }
  void cancelDownload(const std::string& id) override { q_.dicts->cancelDownload(id); }
  void remove(const std::string& id) override { q_.dicts->remove(id); }

 private:
  Quillsnap& q_;
  platform::LoginItem login_;
  WelcomeWindows welcome_;
};

SettingsWindows::SettingsWindows() = default;
SettingsWindows::~SettingsWindows() = default;

QuillsnapSettings& SettingsWindows::of(Quillsnap& q) {
  // Built on the first call with that call's q and then kept; later calls return the same binding
  // whatever q they pass.
  if (!binding_) binding_ = std::make_unique<QuillsnapSettings>(q);
  return *binding_;
}

SettingsContent SettingsWindows::content(Quillsnap& q) {
  // Each call makes a new SettingsView, held by the closures so that it lives as long as any of
  // them.
  auto view = std::make_shared<SettingsView>(of(q));
  SettingsContent c;
  c.view = view;
  c.draw = [view, &q](ui::Frame& f) {
    // Each draw attaches the view to the current settings window before drawing. Because q is
    // captured by reference, the application must outlive the closure.
    view->attach(q.settingsWin.get());
    view->view(f);
  };
  c.selectTab = [view](std::string_view title) { view->selectTab(title); };
  c.closed = [view] { view->closed(); };
  return c;
}

void SettingsWindows::openOnboarding(Quillsnap& q) {
  // Onboarding, redraw and licences all go through the one binding, so they share its welcome
  // windows.
  of(q).welcome().openOnboarding();
}

void SettingsWindows::redrawOnboarding(Quillsnap& q) {
  of(q).welcome().redraw();
}

void SettingsWindows::openLicenses(Quillsnap& q) {
  of(q).welcome().openLicenses();
}

WelcomeWindows& SettingsWindows::welcome(Quillsnap& q) {
  return of(q).welcome();
}

}  // namespace qs::app
