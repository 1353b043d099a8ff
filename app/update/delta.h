// A per-file delta: the signed list of the files that changed since one version, each file
// fetched on its own into the staging folder and checked against the size and digest the
// list gives before anything is placed. Background tasks only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/update/fetch.h"
#include "app/update/install.h"
#include "app/update/manifest.h"
#include "core/base/context.h"
#include "core/base/error.h"
#include "core/net/http_client.h"

namespace qs::app {

struct DeltaFile {
  std::string path, url;
  int64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits
  bool executable = false;
};

// The list at a delta's address, as JSON:
// {"from": "0.8.1", "version": "0.9.0", "files": [{"path": "quillsnap", "url": "https://…",
//  "size": 123, "sha256": "…", "executable": true}]}
struct DeltaIndex {
  std::string from, version;
  std::vector<DeltaFile> files;
};

// Every field is required and checked (the executable flag may be left out).
core::Result<DeltaIndex> ParseDeltaIndex(std::string_view json);

// The manifest's delta that starts at the running version, or none.
const UpdateDelta* DeltaFrom(const UpdateManifest& m, std::string_view running);

inline constexpr size_t kDeltaIndexLimit = 1 << 20;

struct DeltaRequest {
  core::HTTPClient* client = nullptr;
  std::string userAgent, publicKey, programDir;
  std::string running, version;  // the list must name both
  InstallOptions options{};
  DownloadProgress progress{};          // over all the files together
  std::function<void()> beforePlace{};  // every file is in and checked
};

// Fetches the list (its exact bytes under the release signature), then each file, then places
// them through the staging folder and its journal as the full archive does.
core::Status InstallDelta(const core::ContextPtr& ctx, const UpdateDelta& delta, const DeltaRequest& r);

}  // namespace qs::app
