// The small window that shows a running check, download or install with its cancel button.
// Made, changed and closed on the UI thread; the updater reaches it through the host's post.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "toolkit/host/host.h"

namespace qs::app {

struct ProgressState {
  std::string status;  // "正在检查更新…"
  std::string detail;  // "12.0 MB / 40.0 MB"
  bool cancellable = true;
  bool bar = false;               // a progress bar under the detail
  std::optional<float> fraction;  // its filled part; none sweeps
  bool operator==(const ProgressState&) const = default;
};

class UpdateProgress {
 public:
  // onCancel runs on the UI thread when the user presses "取消" or closes the window.
  UpdateProgress(ui::Host& host, std::function<void()> onCancel);
  ~UpdateProgress();
  UpdateProgress(const UpdateProgress&) = delete;
  UpdateProgress& operator=(const UpdateProgress&) = delete;

  void set(ProgressState s);
  void close();
  const ProgressState& state() const { return s_; }
  // What the window draws.
  void view(ui::Frame& f);

 private:
  ui::Host& host_;
  std::function<void()> onCancel_;
  ProgressState s_;
  std::unique_ptr<ui::Window> win_;
};

}  // namespace qs::app
