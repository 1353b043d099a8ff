// The program's one owner of offline dictionaries: the installed files of the dictionaries
// folder, the server's catalogue (cached as "dicts.json"), lookups across the dictionaries of
// a language pair, downloads and removal. Any thread may call; the manager's lock is held only
// to read or change its fields, never during network or disk work, and never while the change
// callback runs (which may come from a background task or the calling thread).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/clock.h"
#include "core/base/context.h"
#include "core/base/error.h"
#include "core/dict/dict_catalog.h"
#include "core/dict/dict_file.h"

namespace qs::app {

// One download's state: running while it has a cancel function and no error.
struct DictDownload {
  int64_t done = 0;
  int64_t total = 0;
  std::string err;
  core::CancelFunc cancel;
  bool running() const { return cancel && err.empty(); }
};

struct CatalogSplit {
  std::vector<core::CatalogDict> matching;  // into the target language
  std::vector<core::CatalogDict> others;
};

struct DictManagerOptions {
  std::string dir;
  // The server's "/dicts/" address, read when a fetch or download starts.
  std::function<std::string()> baseURL;
  // Starts a background task (the application object's, so that tasks end with it).
  std::function<void(std::string name, std::function<void(const core::ContextPtr&)>)> startTask;
  const core::Clock* clock = nullptr;  // the system clock when null
  core::ContextPtr parent;             // downloads end with it; never cancelled when null
};

// The dictionaries the event loop looks a word up in (DictManager; tests give a fake). Any
// thread.
class Dictionaries {
 public:
  virtual ~Dictionaries() = default;
  virtual core::DictResult lookup(std::string_view source, std::string_view target,
                                  std::string_view word) const = 0;
  // Some installed dictionary serves (source, target).
  virtual bool available(std::string_view source, std::string_view target) const = 0;
  // The catalogue's recommendation for the pair.
  virtual std::optional<core::CatalogDict> recommended(std::string_view source,
                                                       std::string_view target) const = 0;
};

class DictManager : public Dictionaries {
 public:
  // Opens the folder's dictionaries and cached catalogue; never fails.
  explicit DictManager(DictManagerOptions opts);
  ~DictManager() override;
  DictManager(const DictManager&) = delete;
  DictManager& operator=(const DictManager&) = delete;

  void setOnChange(std::function<void()> f);
  const std::string& dir() const { return opts_.dir; }

  // Installed dictionaries to consult for a pair, in order (dictionary infos).
  std::vector<core::DictInfo> candidates(std::string_view source, std::string_view target) const;
  bool available(std::string_view source, std::string_view target) const override;
  core::DictResult lookup(std::string_view source, std::string_view target,
                          std::string_view word) const override;

  CatalogSplit byTarget(std::string_view target) const;
  std::optional<core::CatalogDict> recommended(std::string_view source,
                                               std::string_view target) const override;
  std::optional<core::DictInfo> installedInfo(std::string_view id) const;
  std::vector<core::DictInfo> installedList() const;
  std::vector<core::CatalogDict> catalog() const;
  // (a fetch is running, the last fetch's error text)
  std::pair<bool, std::string> catalogStatus() const;
  std::optional<DictDownload> download(std::string_view id) const;

  // Starts a fetch in a background task unless one runs or (without force) the last ended
  // less than 10 minutes ago.
  void refreshCatalog(bool force);
  // Fetches in the calling task; gives the catalogue, or the error text of this fetch.
  core::Result<std::vector<core::CatalogDict>> fetchCatalog(const core::ContextPtr& ctx);
  void startDownload(const core::CatalogDict& entry);
  void cancelDownload(std::string_view id);
  void remove(std::string_view id);

 private:
  struct Installed;
  using Table = std::map<std::string, std::shared_ptr<Installed>, std::less<>>;
  std::vector<std::shared_ptr<Installed>> candidatesLocked(std::string_view source,
                                                           std::string_view target) const;
  void changed() const;
  void runDownload(const core::ContextPtr& ctx, const core::CatalogDict& entry);
  static void closeInstalled(Installed& d);

  DictManagerOptions opts_;
  std::function<void()> onChange_;  // set once before use

  mutable std::mutex mu_;
  Table installed_;
  std::vector<core::CatalogDict> catalog_;
  std::string catErr_;
  bool catLoading_ = false;
  core::Clock::TimePoint catAt_{};
  std::map<std::string, DictDownload, std::less<>> downloads_;
};

// "%d KB" (rounded up) below 1 MiB, else "%.1f MB".
std::string formatSize(int64_t bytes);
// The senses of the main entry and of every part in Traditional characters.
core::DictResult toTraditional(core::DictResult r);

}  // namespace qs::app
