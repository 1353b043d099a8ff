// The dictionary server: its catalogue and the resumable download of one dictionary into the
// dictionaries folder (part file, decompression with a SHA-256 check, rename into place).
// Both run on the caller's background task; progress is reported on that task.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/context.h"
#include "core/base/error.h"
#include "core/dict/dict_catalog.h"

namespace qs::core {

// (done, total) bytes of the compressed transfer; total is 0 or less when unknown.
using DownloadProgress = std::function<void(int64_t, int64_t)>;

// The server's "/dicts/" address, always ending in "/": QUILLSNAP_DICT_URL when set; else the
// catalogue folder `local` (an absolute path, the one the build writes beside the program) as a
// file:// address when it holds "dicts.json"; else the built-in server. Catalogue and downloads
// read a file:// address or an absolute path straight from that folder, ranges included.
std::string DictBaseURL(std::string_view local = {});
// "file://" and the path, percent-encoded where a URL needs it.
std::string FileURL(std::string_view path);

Result<std::vector<CatalogDict>> FetchDictCatalog(const ContextPtr& ctx, std::string_view base);

// On success the dictionary is installed as <folder>/<id>.qsd. A failed transfer keeps its
// part file so that the next call resumes from it.
Status DownloadDict(const ContextPtr& ctx, std::string_view base, const std::string& folder,
                    const DownloadProgress& progress, const CatalogDict& entry);

class HTTPClient;

// The most a dictionary may take, compressed or not, when no size bounds it more closely.
inline constexpr int64_t kMaxDictBytes = int64_t{2} << 30;

// Steps of DownloadDict, open for tests. The transfer stops at the expected size, or at `cap`
// when neither the catalogue nor the server gives one.
Status fetchResumable(const ContextPtr& ctx, HTTPClient& client, const std::string& url,
                      const std::string& partPath, int64_t expected, const DownloadProgress& progress,
                      int64_t cap = kMaxDictBytes);
// Decompresses into tmpPath and gives the lower-case hexadecimal SHA-256 of what was written;
// more than `limit` decompressed bytes (when limit > 0) is a failure.
Result<std::string> gunzipFile(const std::string& partPath, const std::string& tmpPath, int64_t limit);

}  // namespace qs::core
