// Where the alerts go out, as the build set it. Kept alone in its file so the
// test program can link its own loopback servers in its place.
#include "alertas/envio.h"

#ifndef QUORVANE_BOT_API
#define QUORVANE_BOT_API "https://api.telegram.org"
#endif

namespace alertas {

PuntoTelegram default_bot_api() { return {QUORVANE_BOT_API, {}}; }

Salidas default_outlets() { return {default_bot_api(), {}}; }

}  // namespace alertas
