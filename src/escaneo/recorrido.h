#pragma once
// The size and statistics walk: every folder under the chosen roots, one
// worker pool per drive group, sizes carried up the tree afterwards.
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "escaneo/nube.h"
#include "escaneo/progreso.h"
#include "escaneo/tipos.h"

namespace escaneo {

// The walk failed as a whole (a pool could not be built, a job failed).
struct FalloRecorrido : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// How the walk lists a folder of this machine. The default goes through the
// layer's FindFirstFileExW; tests wrap it to inject faults.
class Listador {
 public:
  virtual ~Listador() = default;
  // false when the folder cannot be opened. Names in `nombres_host` are the
  // bytes to append to the host path for a sub-folder (same order as salida).
  virtual bool listar(const std::string& carpeta_host, std::vector<ListingEntry>& salida,
                      std::vector<std::string>& nombres_host, const std::atomic<bool>& cancelar) const;
};

struct WalkOptions {
  const Listador* listador = nullptr;  // nullptr: the layer
  // Seek-penalty query of a drive key (1 rotating, 0 solid-state, 2 no
  // answer); nullptr: measured_seek_penalty.
  std::function<int(std::string_view)> penalizacion;
  unsigned procesadores = 0;  // 0: ask the system
};

RootWalkResult walk_and_measure_roots(const std::vector<std::string>& raices, const Reglas& reglas,
                                      const std::vector<RaizNube>& nubes, ProgressRecord& progreso,
                                      const WalkInputs& entradas, const WalkOptions& opciones = {});

// 0 processors gives 8; otherwise held to 4..24.
unsigned walk_thread_count(unsigned procesadores);
// Threads of one drive group: 3 where the disk reads as a rotating one
// does (`penalizacion`, by default measured), else walk_thread_count; with no
// answer, 3 for a key in `giratorios` (the drives reporting a rotating disk).
unsigned group_thread_count(std::string_view clave, const std::vector<std::string>& giratorios, unsigned procesadores,
                            const std::function<int(std::string_view)>& penalizacion);

std::vector<TotalTipo> make_type_totals(const std::vector<std::string>& etiquetas,
                                        const std::vector<std::pair<std::uint64_t, std::uint64_t>>& pares);

// First folder rule, in catalogue order, that the folder passes.
std::optional<std::size_t> match_folder_rules(const std::vector<ReglaCarpeta>& reglas,
                                              std::string_view nombre_minuscula,
                                              const std::vector<std::string>& hermanos, std::string_view ruta_carpeta);

LargeFileEntry make_file_candidate(std::string_view carpeta, const ListingEntry& entrada, std::uint64_t tam,
                                   std::uint64_t local, std::uint64_t modificado);

// Labels in bucket order.
const std::vector<std::string>& type_labels();
const std::vector<std::string>& age_labels();
const std::vector<std::string>& size_labels();
// Bucket of a lower-case file name (after its last ".").
std::size_t type_bucket(std::string_view nombre_minuscula);
std::size_t age_bucket(std::uint64_t edad_segundos);
std::size_t size_bucket(std::uint64_t tam);

}  // namespace escaneo
