// A secret store in memory for tests: answers after `delay`, or fails every call.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "platform/secrets/secret_store.h"

namespace qs::platform {

// Each method sleeps first, outside the mutex, and then checks fail under it. A test may therefore
// change delayMs or fail from its own thread between calls. As with the real store, deleting an
// absent key succeeds.
class MemorySecretStore : public SecretStore {
 public:
  std::atomic<int> delayMs{0};
  std::atomic<bool> fail{false};

  core::Result<std::string> Get(std::string_view key) override {
    wait();
    std::lock_guard lock(mu_);
    if (fail) return core::Fail("系统密钥环：测试中的故障");
    auto it = items_.find(std::string(key));
    if (it == items_.end()) return core::Fail("没有 " + std::string(key), core::ErrorKind::NotFound);
    return it->second;
  }
  core::Status Set(std::string_view key, std::string_view secret) override {
    wait();
    std::lock_guard lock(mu_);
    if (fail) return core::Fail("系统密钥环：测试中的故障");
    items_[std::string(key)] = std::string(secret);
    return {};
  }
  core::Status Delete(std::string_view key) override {
    wait();
    std::lock_guard lock(mu_);
    if (fail) return core::Fail("系统密钥环：测试中的故障");
    items_.erase(std::string(key));
    return {};
  }

 private:
  // With delayMs at zero or below, a call returns without sleeping.
  void wait() {
    if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
  }
  std::mutex mu_;
  std::map<std::string, std::string> items_;
};

}  // namespace qs::platform
