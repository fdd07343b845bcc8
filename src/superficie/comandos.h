#pragma once
// The surface-test commands as functions of explicit inputs: start or
// continue a test and wait for its end, the view to show for a disk, pause.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "salud/disco_fisico.h"
#include "salud/inventario.h"
#include "superficie/corrida.h"

namespace superficie {

struct SurfaceCommandInputs {
  std::string carpeta_datos;
  // The fresh inventory (query_disk_inventory unless a test says otherwise).
  std::function<std::vector<salud::PhysicalDisk>()> inventario;
  salud::DiskInventoryCache* cache = nullptr;      // for the cached lookups
  std::function<void(const SurfaceView&)> emitir;  // empty: avance-superficie
};

// The disk with this number, its size taken from the drive's geometry when
// that answers a size.
std::optional<salud::PhysicalDisk> find_physical_disk(const SurfaceCommandInputs& in, std::uint32_t numero,
                                                      bool fresco);

struct SurfaceAnswer {
  std::optional<SurfaceView> vista;  // the result when `error` is empty
  std::string error;
};

SurfaceAnswer superficie_iniciar(const SurfaceCommandInputs& in, std::uint32_t numero, bool de_nuevo);
std::optional<SurfaceView> superficie_estado(const SurfaceCommandInputs& in, std::uint32_t numero);
void superficie_pausar();

}  // namespace superficie
