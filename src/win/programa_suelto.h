#pragma once
// Programs the desktop shell starts and leaves running (the browser window),
// and the session's notification service.
#include <string>
#include <vector>

#include "win/resultado.h"

namespace win {

// The browser whose app mode is the program's window: here "chromium" (on
// the PATH); on Windows Microsoft Edge's msedge.exe, from the App Paths key
// (the user's, then the machine's) or its usual install folders. Empty when
// Windows has none.
std::string app_mode_browser();

// Starts a program (a bare name is looked up on the PATH), its standard
// streams on the null device, and answers its process id.
Resultado<int> start_detached(const std::string& programa, const std::vector<std::string>& argumentos);
// false once the program has ended (it is then reaped).
bool is_running(int pid);
// Asks the program to end and reaps it.
void stop_detached(int pid);

// One notification through the freedesktop notification service of the
// session (org.freedesktop.Notifications over D-Bus), with a 5-second limit;
// on Windows the notification area's balloon (win/area_notificacion.h).
// false when the session has no such service or it refused.
bool desktop_notification(const std::string& titulo, const std::string& cuerpo);

}  // namespace win
