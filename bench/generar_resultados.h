#pragma once
// Synthetic held results for the browsing benchmarks: a folder tree of any
// size (names drawn from a fixed vocabulary, fan-out 2..20, depth-first ids)
// and a large-file list, both reproducible from a seed.
#include <cstdint>
#include <string>
#include <vector>

#include "corrida/tipos.h"

namespace banco {

corrida::HeldAnalysis synthetic_result(std::uint32_t nodos, std::uint32_t archivos, std::uint32_t semilla = 1);
// arbol.bin's bytes for the tree (parents first, as the run writes it).
std::string tree_bytes(const corrida::HeldAnalysis& h);
// One folder name per line; one file name per line.
std::string folder_names_text(const corrida::HeldAnalysis& h);
std::string file_names_text(const corrida::HeldAnalysis& h);

}  // namespace banco
