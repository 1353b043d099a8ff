// Installing a release archive (gzip-compressed tar) into the program's own folder. Every
// entry is first unpacked into a staging folder beside the files, so a refused or broken
// archive leaves the installed files as they were; then each file replaced is moved aside as
// ".NAME.old-PID" and the new one renamed in, and a failure on the way puts everything back.
// The aside files are removed at the next start. Background tasks only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace qs::app {

struct InstallLimits {
  int64_t totalBytes = int64_t(2) << 30;  // everything unpacked
  // Counted over the whole archive before anything is written; a release has a few dozen.
  int64_t entries = 10000;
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

// The staging folder ".update-PID" in the program folder: new files are written into it first
// and then placed; it is removed with whatever is left in it when this object ends.
class Staging {
 public:
  static core::Result<std::unique_ptr<Staging>> make(const std::string& programDir, pid_t pid);
  ~Staging();
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;

  // Takes one file of the release: the name must stay inside the program folder (no absolute
  // path, no "..", no link or file on the way) and come once. Answers where its bytes go;
  // the folders on the way there are made.
  core::Result<std::string> add(std::string_view name);
  size_t size() const { return files_.size(); }

  // Puts every file taken in place: each one replaced is moved aside first, and a journal
  // beside them tells the next start what to undo when this process dies half-way. A failure
  // puts back everything done so far.
  core::Status place(const InstallOptions& options);

 private:
  Staging(std::string programDir, std::string path, pid_t pid);
  std::string dir_, path_;
  pid_t pid_;
  std::vector<std::string> files_;
  std::set<std::string> seen_;
};

// The entry's path inside the folder, with "./" and empty parts dropped; nothing for an
// absolute path, a ".." part, a control character or an empty name.
std::optional<std::string> ReleasePath(std::string_view name);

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
