#pragma once
// The bodies of the commands, plugged into the dispatcher one line each.
#include "lib/comandos.h"

namespace comandos {

class Estado;
class Escritorio;

void plug_command_bodies(Despachador& d, Estado& estado, Escritorio& escritorio);

}  // namespace comandos
