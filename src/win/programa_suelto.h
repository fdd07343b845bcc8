#pragma once
// Programs the desktop shell starts and leaves running (the browser window),
// and the session's notification service.
#include <string>
#include <vector>

#include "win/resultado.h"

namespace win {

// Starts a program found on the PATH, its standard streams on the null
// device, in a process group of its own (on Windows detached from any
// console), and answers its process id.
Resultado<int> start_detached(const std::string& programa, const std::vector<std::string>& argumentos);
// false once the program has ended (it is then reaped).
bool is_running(int pid);
// Asks the program to end and reaps it.
void stop_detached(int pid);

// One notification through the freedesktop notification service of the
// session (org.freedesktop.Notifications over D-Bus), with a 5-second limit.
// false when the session has no such service or it refused; always false on
// Windows, where the tray icon shows them.
bool desktop_notification(const std::string& titulo, const std::string& cuerpo);

}  // namespace win
