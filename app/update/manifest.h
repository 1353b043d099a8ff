// The update feed: its address, the manifest it serves, the versions it compares and the rule
// for which addresses a download may use. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace qs::app {

// Our updater's own name and version, the first part of every request's User-Agent.
inline constexpr std::string_view kUpdaterAgent = "QuillsnapUpdater/1.0";
inline constexpr std::string_view kFeedPath = "/update-linux-amd64.json";
inline constexpr size_t kManifestLimit = 1 << 20;
inline constexpr int64_t kDownloadMax = int64_t(1) << 30;

struct UpdateDelta {
  std::string from, url, signature;
  int64_t size = 0;
};

struct UpdatePrevious {
  std::string version, url, signature;
  int64_t size = 0;
};

struct UpdateManifest {
  std::string version, notes, date, url;
  int64_t size = 0;  // 0: not given
  std::string signature;
  std::vector<UpdateDelta> deltas;
  std::vector<UpdatePrevious> previous;
};

// "version", "url" and "signature" are required; other fields of the wrong type are ignored.
core::Result<UpdateManifest> ParseManifest(std::string_view json);

// Dotted numeric versions, an optional leading "v"; a missing part counts as 0 and a
// pre-release ("-rc1") sorts before its release. Negative, zero or positive like strcmp.
// A text that is no version gives nothing.
std::optional<int> CompareVersions(std::string_view a, std::string_view b);

// The feed's address: the base from the environment value when set (one trailing slash
// dropped), else the built-in host; then the feed path.
std::string FeedURL(std::string_view envBase, std::string_view builtInBase);

// HTTPS anywhere; plain HTTP only to a loopback host; nothing else.
core::Status CheckDownloadURL(std::string_view url);

// "QuillsnapUpdater/1.0 Quillsnap/0.8.1".
std::string UpdateUserAgent(std::string_view appName, std::string_view version);

}  // namespace qs::app
