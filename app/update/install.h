// Installing a release archive (gzip-compressed tar) into the program's own folder. Every
// entry is first unpacked into a staging folder beside the files, so a refused or broken
// archive leaves the installed files as they were; then each file replaced is moved aside as
// ".NAME.old-PID" and the new one renamed in, and a failure on the way puts everything back.
// The aside files are removed at the next start. Background tasks only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "core/error.h"

namespace qs::app {

struct InstallLimits {
  int64_t totalBytes = int64_t(2) << 30;  // everything unpacked
  int64_t entries = 100000;
};

struct InstallOptions {
  pid_t pid = 0;
  InstallLimits limits{};
  // Told after each file was put in place (index from 0); an error stops the install there,
  // which then rolls back. Tests interrupt through it.
  std::function<core::Status(size_t)> afterReplace{};
};

core::Status InstallArchive(const std::string& archivePath, const std::string& programDir,
                            const InstallOptions& options);

// ".NAME.old-PID" for a file name.
std::string asideName(const std::string& name, pid_t pid);
// Removes what an earlier install left: aside files and staging folders of other processes.
void CleanUpdateLeftovers(const std::string& programDir, pid_t self);

// Why the program cannot replace its own files here; empty when it can.
struct InstallLocation {
  bool writable = false;  // the folder and the executable may be replaced by this user
  bool packaged = false;  // the package manager owns the executable
};
InstallLocation ProbeInstallLocation(const std::string& programDir, const std::string& exePath);

}  // namespace qs::app
