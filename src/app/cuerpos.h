#pragma once
// The bodies of the commands, plugged into the dispatcher one line each.
#include "lib/comandos.h"

namespace lib {
class Estado;
struct EfectosAjustes;
}

namespace app {

class Escritorio;

void plug_command_bodies(comandos::Despachador& d, lib::Estado& estado, Escritorio& escritorio,
                         const lib::EfectosAjustes& efectos);

}  // namespace app
