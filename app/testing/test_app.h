// An application object for tests: the given host, keys in memory, no environment, its data
// folder in the temporary home.
#pragma once

#include <memory>
#include <string>

#include "app/shell/quillsnap.h"
#include "app/testing/harness.h"
#include "platform/secrets/memory_secret_store.h"

namespace qs::app::testing {

inline std::unique_ptr<Quillsnap> MakeTestApp(std::unique_ptr<ui::Host> host, const TempHome& home,
                                              Hooks hooks = {}) {
  auto app = std::make_unique<Quillsnap>(Parts{
      .host = std::move(host),
      .secrets = std::make_shared<platform::MemorySecretStore>(),
      .env = [](std::string_view) { return std::string(); },
      .hooks = std::move(hooks),
  });
  app->dataDir = home.dataDir();
  app->settingsPath = home.dataDir() + "/settings.json";
  return app;
}

}  // namespace qs::app::testing
