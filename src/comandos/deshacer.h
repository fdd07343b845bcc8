#pragma once
// `deshacer`: one history entry reversed item by item by its kind, and the
// entry left holding only what did not come back.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comandos/estado.h"
#include "comandos/restaurar.h"
#include "lib/comandos.h"
#include "lib/historial.h"
#include "win/bajo_raiz.h"

namespace comandos {

// Every item of an entry by its `ruta`, in at most one of the two lists.
using UndoOutcome = Devolucion;

inline constexpr std::string_view kCarpetaInstalador = "Quorvane - Instalador de Windows";
inline constexpr std::string_view kSufijoCopiaEnlace = ".quorvane-parte";

// What the reversals reach outside this process. The defaults are the real ones.
struct Reversiones {
  // Elevated start, waited for without a limit: true on exit code 0.
  std::function<bool(std::string_view programa, std::string_view argumentos)> elevado;
  // Hidden start of a tool with four arguments in a held folder (names
  // relative to it): true on exit code 0.
  std::function<bool(std::string_view programa, const std::array<std::string, 4>& argumentos,
                     const win::CarpetaAbierta& carpeta)>
      oculto;
  // Moves the names from one folder to another elevated; answers the names moved.
  std::function<std::vector<std::string>(std::string_view origen, std::string_view destino,
                                         const std::vector<std::string>& nombres)>
      mover_instalador;
  std::function<std::string()> cache_instalador;
  // A moved folder brought back (old place, new place): an error text or nothing.
  std::function<std::optional<std::string>(std::string_view ruta, std::string_view destino)> deshacer_mudanza;
  // An archived folder put back (old place, archived copy, data folder).
  std::function<std::optional<std::string>(std::string_view ruta, std::string_view archivo, std::string_view datos)>
      restaurar_archivo;
  std::function<UndoOutcome(const lib::Accion&)> papelera;
  std::string carpeta_datos;

  static Reversiones reales(std::string carpeta_datos = {});
};

// Reverses the entry's items by its `tipo`; changes nothing in the history.
UndoOutcome undo_action(const lib::Accion& entrada, const Reversiones& r);

// Writer's change of the journal update: the first entry with `id` keeps the
// items whose path (lower case) did not come back.
void drop_returned_items(std::vector<lib::Accion>& lista, std::uint64_t id, const std::vector<std::string>& devueltos);
// The same on one entry.
void drop_returned_items(lib::Accion& entrada, const std::vector<std::string>& devueltos);

Respuesta deshacer(Estado& e, std::uint64_t id, const Reversiones& r);
Respuesta deshacer(Estado& e, std::uint64_t id);

}  // namespace comandos
