// The updater's two requests: the manifest (at most 1 MiB) and the release archive, streamed
// into a file with its size held to the limits as it arrives. Background tasks only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/update/manifest.h"
#include "core/base/context.h"
#include "core/base/error.h"
#include "core/net/http_client.h"

namespace qs::app {

core::Result<UpdateManifest> FetchManifest(const core::ContextPtr& ctx, core::HTTPClient& client,
                                           const std::string& url, const std::string& userAgent);

// A small body held in memory (a delta's list of files): exactly `expected` bytes, which must
// lie between 1 byte and `limit`.
core::Result<std::string> FetchExactly(const core::ContextPtr& ctx, core::HTTPClient& client,
                                       const std::string& url, const std::string& userAgent, int64_t expected,
                                       size_t limit);

// (bytes so far, bytes expected or -1)
using DownloadProgress = std::function<void(int64_t, int64_t)>;

// Writes the body to `path` (mode 0600) and answers the SHA-256 digest of exactly those bytes
// (32 raw bytes). The size must be known (`expected`, from 1 byte to 1 GiB): a body that
// grows past it is cut off there, one that ends short fails, and the file is removed.
core::Result<std::string> DownloadRelease(const core::ContextPtr& ctx, core::HTTPClient& client,
                                          const std::string& url, const std::string& userAgent,
                                          int64_t expected, const std::string& path,
                                          const DownloadProgress& progress);

}  // namespace qs::app
