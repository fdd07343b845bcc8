#pragma once
// The last analysis brought back from `ultimo` (arbol.bin, resumen.json),
// the previous analysis and the switch to it, and the saved-analyses list.
// The held result, the held summary and the previous pair always change
// together under `Estado::cambio_resultado`.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "comandos/registros.h"
#include "plataforma/disco.h"

namespace comandos {

class Estado;

inline constexpr std::uint32_t MAX_NODOS_ARBOL = 20'000'000;

struct ArbolLeido {
  std::vector<escaneo::FolderTreeNode> nodos;
  std::vector<std::uint32_t> raices;
};

// arbol.bin's bytes: the tree, or nothing for a short, cut-off or
// out-of-order file. Invalid UTF-8 in names becomes U+FFFD.
std::optional<ArbolLeido> read_tree_file(std::string_view bytes);
// Each invalid sequence of the text replaced by U+FFFD.
std::string utf8_replacing(std::string_view texto);

// Replaces the held result and summary together; when both were there
// before they become the previous pair (the end of an analysis).
void hold_new_result(Estado& estado, HeldAnalysis resultado, Resumen resumen);

// What the last-analysis load needs from the drive list (a subsystem above).
using ListaDiscos = std::function<std::vector<plataforma::Disco>()>;

std::optional<Resumen> ultimo_analisis(Estado& estado, bool si_es_mas_nuevo, const ListaDiscos& discos);
std::optional<std::vector<std::string>> lugares_anterior(Estado& estado);
std::optional<Resumen> volver_al_anterior(Estado& estado);

nlohmann::ordered_json analisis_anteriores(Estado& estado);

}  // namespace comandos
