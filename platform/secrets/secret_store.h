// The user's secrets (API keys) in the desktop keyring. A store may block for long (a locked
// keyring asks for its password), so callers on the UI thread go through WithTimeLimit, which
// runs every call on a worker thread of its own and gives up after the limit.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/context.h"
#include "core/base/error.h"

namespace qs::platform {

// The application identifier under which every secret is filed.
inline constexpr std::string_view kSecretService = "app.quillsnap";

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The secret filed under key; an error of kind NotFound when there is none.
  virtual core::Result<std::string> Get(std::string_view key) = 0;
  virtual core::Status Set(std::string_view key, std::string_view secret) = 0;
  // Deleting a key that is not there succeeds.
  virtual core::Status Delete(std::string_view key) = 0;
};

// The Secret Service of the session bus (libsecret): items with the attributes
// service = "app.quillsnap" and key = the key.
std::shared_ptr<SecretStore> SystemSecretStore();

// Each call runs on the returned store's worker thread; a call that has not answered within
// the limit fails with kind Timeout (the late call still finishes on the worker, and the next
// call waits behind it within its own limit). Once `until` is cancelled every wait ends at
// once with kind Canceled, so that quitting never waits for the keyring.
std::shared_ptr<SecretStore> WithTimeLimit(std::shared_ptr<SecretStore> store,
                                           std::chrono::milliseconds limit, core::ContextPtr until = nullptr);

}  // namespace qs::platform
