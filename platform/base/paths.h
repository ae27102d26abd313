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

// "$XDG_RUNTIME_DIR/zep" with mode 0700, created when missing; falls back to a
// per-user folder below the temporary folder when XDG_RUNTIME_DIR is unset.
std::filesystem::path runtimeDir();

// "$TMPDIR" or "/tmp".
std::filesystem::path tempDir();

}  // namespace zep::platform
