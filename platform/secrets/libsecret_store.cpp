// The Secret Service binding: one item per key, found by its attributes alone.
#include <libsecret/secret.h>

#include <string>

#include "platform/secrets/secret_store.h"

namespace qs::platform {

namespace {

// The schema is built once and its address is passed to every libsecret call.
// SECRET_SCHEMA_DONT_MATCH_NAME makes lookups match items by the service and key string attributes
// alone, whatever schema name the item was stored under.
const SecretSchema* Schema() {
  static const SecretSchema schema = {
      "app.quillsnap.Secret",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

// After a failure the shared connection is dropped, so that a keyring that restarted is
// found again by the next call.
core::Error StoreError(GError* err) {
  // The message is a fixed prefix plus the GError's text, or a fixed fallback when err or its
  // message is null. The GError is freed here, so callers must not use it afterwards; a null err
  // is accepted.
  core::Error e(std::string("系统密钥环：") + (err && err->message ? err->message : "未知错误"));
  if (err) g_error_free(err);
  secret_service_disconnect();
  return e;
}

// Every method copies its string_view arguments into std::string because libsecret's varargs take
// NUL-terminated C strings.
class LibsecretStore : public SecretStore {
 public:
  core::Result<std::string> Get(std::string_view key) override {
    const std::string k(key), service(kSecretService);
    GError* err = nullptr;
    // A lookup that matches nothing returns null without setting err. Get turns that into
    // NotFound; a set err is checked first and wins.
    gchar* secret = secret_password_lookup_sync(Schema(), nullptr, &err, "service", service.c_str(), "key",
                                                k.c_str(), nullptr);
    if (err) return std::unexpected(StoreError(err));
    if (!secret) return core::Fail("系统密钥环里没有 " + k, core::ErrorKind::NotFound);
    std::string out(secret);
    secret_password_free(secret);
    return out;
  }

  core::Status Set(std::string_view key, std::string_view value) override {
    const std::string k(key), v(value), service(kSecretService);
    const std::string label = "Quillsnap " + k;
    GError* err = nullptr;
    // Failure is either a false return or a set err. StoreError copes with err still being null in
    // the first case.
    if (!secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), v.c_str(), nullptr,
                                    &err, "service", service.c_str(), "key", k.c_str(), nullptr) ||
        err) {
      return std::unexpected(StoreError(err));
    }
    return {};
  }

  core::Status Delete(std::string_view key) override {
    const std::string k(key), service(kSecretService);
    GError* err = nullptr;
    // The boolean result, whether anything was removed, is ignored, so clearing an absent key
    // succeeds; only a set err fails.
    secret_password_clear_sync(Schema(), nullptr, &err, "service", service.c_str(), "key", k.c_str(),
                               nullptr);
    if (err) return std::unexpected(StoreError(err));
    return {};
  }
};

}  // namespace

std::shared_ptr<SecretStore> SystemSecretStore() {
  return std::make_shared<LibsecretStore>();
}

}  // namespace qs::platform
