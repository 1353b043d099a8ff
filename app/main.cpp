// The program's entry: the shell with every window that plugs into it.
#include "app/program/windows.h"
#include "core/base/heap.h"

int main(int argc, char** argv) {
  qs::core::SetHeapPolicy();
  qs::app::Hooks hooks;
  qs::app::InstallHooks(hooks);
  return qs::app::RunQuillsnap(argc, argv, std::move(hooks));
}
