#pragma once
// `enlazar_repetidos`: chosen copies of the held duplicates finding replaced,
// each under its own name, by a hard link to the kept copy of its group.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comandos/estado.h"
#include "lib/comandos.h"

namespace comandos {

inline constexpr std::string_view kSufijoEnlace = ".quorvane-enlace";

// Replaces `copia` by a link to `conservada` through a temporary link beside
// it; a reason when it did not happen (the copy then keeps its content).
std::optional<std::string> link_duplicate(const std::string& copia, const std::string& conservada);

Respuesta enlazar_repetidos(Estado& e, const std::string& id, const std::vector<std::string>& rutas);

}  // namespace comandos
