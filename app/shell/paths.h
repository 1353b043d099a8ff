// Where the program keeps its data and finds its resources, and who it is.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace qs::app {

inline constexpr std::string_view kAppName = "Quillsnap";
inline constexpr std::string_view kAppID = "app.quillsnap";

using EnvFn = std::function<std::string(std::string_view)>;
std::string SystemEnv(std::string_view name);

// $XDG_DATA_HOME/quillsnap, else ~/.local/share/quillsnap (the home from the password file
// when HOME is unset). Always an absolute path, so data never lands in the working folder.
std::string UserDataDir(const EnvFn& env = SystemEnv);
// Creates the folder with mode 0700 (its missing parents 0755).
core::Status MakeDataDir(const std::string& dir);
// The folder of the running executable: the models and the inference library lie beside it.
core::Result<std::string> ResourceFolder();

}  // namespace qs::app
