#pragma once
// A findings input the tests fill field by field.
#include <memory>

#include "corrida/analisis.h"
#include "escaneo/progreso.h"

namespace prueba {

struct Entrada {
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
};

inline corrida::Item item(std::string ruta, std::uint64_t bytes, std::uint64_t local = 0) {
  corrida::Item i;
  i.ruta = std::move(ruta);
  i.bytes = bytes;
  i.local = local;
  return i;
}

inline escaneo::LargeFileEntry archivo(std::string ruta, std::uint64_t bytes, std::uint64_t modificado = 0,
                                       std::uint64_t local = 0) {
  return {std::move(ruta), std::nullopt, bytes, local, modificado};
}

}  // namespace prueba
