#pragma once
// Bringing a Recycle Bin entry of the journal back: each item is paired with
// the deletion made at the time of its action (under `ruta`, else under
// `canonica`), and the pairs go back 64 per restore, never over anything.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "comandos/estado.h"
#include "lib/comandos.h"
#include "win/papelera.h"

namespace comandos {

inline constexpr std::size_t kLoteRestaurar = 64;

struct Devolucion {
  std::vector<std::string> devueltos;  // each item by its `ruta`
  std::vector<std::string> fallidos;
};

// The bin's two calls; each empty member is the real one.
struct PiezasPapelera {
  std::function<std::vector<win::EntradaPapelera>()> listar;
  std::function<win::CodigoError(const std::vector<win::EntradaPapelera>&)> restaurar;
};

// Of the deletions of one path (in listing order), the one made by an action
// that started at `fecha`: the earliest at or after fecha - 2, else the
// latest. Answers its position.
std::size_t choose_deletion(const std::vector<win::EntradaPapelera>& candidatas, std::int64_t fecha);

Devolucion undo_recycled_items(const lib::Accion& entrada, const PiezasPapelera& piezas = {});

}  // namespace comandos
