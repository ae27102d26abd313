#pragma once
// Where the programs find their own files and the user's files (the Linux places of
// the per-user data folder, the program folder and the runtime objects).

#include <filesystem>

namespace zep::platform {

// Folder of the running executable (all programs, language files and ZepClient.ini
// live there). Empty when it cannot be found.
std::filesystem::path programDir();

// Per-user data folder "$XDG_DATA_HOME/QVTClient4.3" (default ~/.local/share),
// created when missing. Empty when it can neither be found nor created.
std::filesystem::path dataDir();

// "$XDG_CONFIG_HOME/zep" (default ~/.config/zep); not created.
std::filesystem::path configDir();

// "$XDG_STATE_HOME/zep" (default ~/.local/state/zep), created when missing; log files.
// Empty when it can neither be found nor created.
std::filesystem::path stateDir();

// "$XDG_RUNTIME_DIR/zep" with mode 0700, created when missing. Without
// XDG_RUNTIME_DIR: "zep-runtime-<uid>" below the temporary folder, unless that name is
// a symlink or another user's; then "runtime" below stateDir(). Empty when none of
// them can be had.
std::filesystem::path runtimeDir();

// Makes `dir` (its parent must exist) or takes the existing one, when it is a real
// folder (not a symlink) owned by this user; its mode becomes 0700. False otherwise:
// the caller must not put anything there.
bool privateFolder(const std::filesystem::path& dir);

// "$TMPDIR" or "/tmp".
std::filesystem::path tempDir();

}  // namespace zep::platform
