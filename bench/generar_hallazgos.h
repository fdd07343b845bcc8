#pragma once
// A finished analysis shaped like a large, busy disk: 300,000 items spread
// over the list-driven findings steps, 10,000 dated groups of three (20,000
// kept copies), repeats in other letter case, postponed items and ignored
// folders. Deterministic: the same seed gives the same input.
#include <memory>
#include <string>
#include <vector>

#include "corrida/analisis.h"
#include "escaneo/progreso.h"

namespace banco {

struct AnalisisHallazgos {
  std::vector<corrida::PlaceRuleResult> lugares;
  escaneo::FindingOptions opciones;
  escaneo::RootWalkResult walk;
  escaneo::Reglas reglas;
  std::vector<escaneo::RaizNube> nubes;
  std::vector<plataforma::Disco> discos;
  corrida::Pospuestos pospuestos;
  std::shared_ptr<escaneo::ProgressRecord> progreso = escaneo::new_progress_record(1, 0, 0);
  std::string huellas;

  corrida::FindingsInput input() const {
    return {lugares, opciones, walk, reglas, nubes, discos, pospuestos, *progreso, huellas};
  }
  // Every item path handed to the steps, in the order generated.
  std::vector<std::string> rutas() const;
};

inline constexpr std::size_t ITEMS = 300'000;
inline constexpr std::size_t GRUPOS_FECHADOS = 10'000;  // three copies each, two kept

AnalisisHallazgos findings_analysis(std::uint64_t ahora);

}  // namespace banco
