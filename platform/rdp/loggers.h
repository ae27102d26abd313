#pragma once
// FreeRDP 2 keeps its named loggers in one process-wide list that it grows without a
// lock the first time a name is asked for: two threads meeting a new name at the same
// moment (a client and a server connection starting together, the first log line of
// each) can read the list while it is being moved. Naming every logger once, on one
// thread, before a second thread touches FreeRDP leaves nothing to grow later.

#include <string_view>

namespace zep::platform::rdp {

// Registers every logger name FreeRDP 2 and WinPR use. Idempotent and safe to call
// from any thread; call it before the first thread that runs FreeRDP starts.
void registerFreeRdpLoggers();

// Whether the registry names this logger.
bool isRegisteredFreeRdpLogger(std::string_view name);

}  // namespace zep::platform::rdp
