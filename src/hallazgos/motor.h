#pragma once
// The findings run: the fixed sequence of steps over one finished analysis.
#include <functional>
#include <vector>

#include "corrida/analisis.h"
#include "corrida/fotos.h"
#include "corrida/tipos.h"
#include "hallazgos/pasos.h"

namespace hallazgos {

// Always a list; an analysis that yields nothing gives the empty list. Sets
// the phase `armando`; trace lines while QUORVANE_TRAZA exists.
std::vector<corrida::Hallazgo> build_findings(const corrida::FindingsInput& entrada);

// The steps whose finders live in the folders above this one; the command
// layer fills them. An empty step appends nothing.
using Paso = std::function<void(const corrida::FindingsInput&, Trabajo&)>;
struct Buscadores {
  Paso restos;      // program leftovers
  Paso modelos_ia;  // AI model stores
  Paso instalador;  // Installer cache orphans
  Paso drivers;     // old driver packages
  Paso videos;      // videos worth re-encoding
  Paso medios;      // songs and videos kept in another format
  // Step "qué es cada archivo": empty members leave every `que_es` as it is.
  corrida::Explicador explicador;
};
std::vector<corrida::Hallazgo> build_findings(const corrida::FindingsInput& entrada, const Buscadores& buscadores);

// `que_es` of every item of the repeated, versions, old-system and old
// installer findings, from the explainer (also to nothing).
void file_explanations_step(std::vector<corrida::Hallazgo>& lista, const corrida::Explicador& explicador);

}  // namespace hallazgos
