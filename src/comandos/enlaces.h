#pragma once
// `enlazar_repetidos`: chosen copies of the held duplicates finding replaced,
// each under its own name, by a hard link to the kept copy of its group.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comandos/estado.h"
#include "lib/comandos.h"
#include "win/bajo_raiz.h"

namespace comandos {

inline constexpr std::string_view kSufijoEnlace = ".quorvane-enlace";

// Replaces `copia` by a link to `conservada` through a temporary link beside
// it; a reason when it did not happen (the copy then keeps its content).
// Both are reached as the analysis saw them (beneath their analysed root of
// `raices` when they have one) and the link is made and put in place by the
// handles of the held folders: a folder swapped for a link or a mount after
// the check cannot redirect it.
std::optional<std::string> link_duplicate(const std::string& copia, const std::string& conservada,
                                          const std::vector<corrida::RaizAnalizada>& raices = {});
// The same for two files already held.
std::optional<std::string> link_reached(const win::ItemAbierto& copia, const win::ItemAbierto& conservada);

Respuesta enlazar_repetidos(Estado& e, const std::string& id, const std::vector<std::string>& rutas);

}  // namespace comandos
