// Where the program keeps its data and finds its resources, and who it is.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace qs::app {

inline constexpr std::string_view kAppName = "Quillsnap";
inline constexpr std::string_view kAppID = "app.quillsnap";

using EnvFn = std::function<std::string(std::string_view)>;
std::string SystemEnv(std::string_view name);

// $XDG_DATA_HOME/quillsnap, else ~/.local/share/quillsnap (the home from the password file
// when HOME is unset). Always an absolute path, so data never lands in the working folder.
std::string UserDataDir(const EnvFn& env = SystemEnv);
// Creates the folder with mode 0700 (its missing parents 0755); a folder of ours that is
// already there is narrowed to 0700, since it holds the user's settings and book.
core::Status MakeDataDir(const std::string& dir);

// The data folder held by this process for as long as the object lives (an advisory lock on
// the file "quillsnap.lock" inside it), so that two processes never own one folder: a second
// one would save its own settings and book over the first one's.
class DataDirLock {
 public:
  enum class Outcome { Taken, Held, Failed };
  DataDirLock() = default;
  ~DataDirLock();
  DataDirLock(const DataDirLock&) = delete;
  DataDirLock& operator=(const DataDirLock&) = delete;

  // Tries once, without waiting. Held: another process has the folder. Failed: the lock file
  // cannot be made (`why` says why); the caller goes on unguarded.
  Outcome take(const std::string& dir, std::string* why = nullptr);
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Told to the user when a start finds its data folder held by another process.
std::string DataDirHeldText(const std::string& dir);
// The folder of the running executable: the models and the inference library lie beside it.
core::Result<std::string> ResourceFolder();

}  // namespace qs::app
