#pragma once
// The desktop agent's start without a command word: one instance per user, the
// language's font, the main window and its tray icon.

#include "common/lang/LanguageStyle.h"

namespace zep::agent::window {

// The application font: the language file's [FONT] Name and size (9 when not a number).
void applyLanguageFont(const lang::AgentLanguage& language);

// Runs the agent's window until it closes; the process's exit code.
int runAgentWindow(int argc, char** argv);

}  // namespace zep::agent::window
