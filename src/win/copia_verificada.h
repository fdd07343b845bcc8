#pragma once
// The one way a file is copied for a move, an archive, a put-back, a backup
// and the safe move of one file: written under "<name>.quorvane-parte", the
// copy and the source checked afterwards, flushed, then given its name
// without replacing anything. Two steps, so a caller that places many files
// can flush their data together between them.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "win/archivos.h"
#include "win/bajo_raiz.h"

namespace win {

inline constexpr std::string_view kSufijoParte = ".quorvane-parte";

enum class CausaFallo : std::uint8_t {
  sistema,          // a call failed; `codigo` says which error
  nombre_ocupado,   // the final name holds something already
  incompleta,       // the copy's size is not the source's
  origen_cambiado,  // the source was written to, resized or replaced during the copy
};
struct FalloCopia {
  CausaFallo causa = CausaFallo::sistema;
  CodigoError codigo = kErrorSuccess;
};

// Step one. `origen` as it was reached stands for what the caller listed
// (its size, last write and identity): the copy is made under the part name
// in `destino` (a leftover plain file of that name removed first; anything
// else there, and nothing is copied), then its size is compared with the
// listed one and the source, reached again by its name, must still be the
// same file with the same size and time. On success `parte` holds the copy;
// on failure nothing of this call stays (at most a part file whose delete
// failed).
std::optional<FalloCopia> copy_under_part_name(const ItemAbierto& origen, const CarpetaAbierta& destino,
                                               std::string_view nombre, std::optional<ItemAbierto>& parte,
                                               const ProgresoCopia& progreso = {},
                                               const std::atomic<bool>* cancelar = nullptr);

// What step two flushes: the copy's data before the rename (unless the
// caller flushed it already), the folder's entries after it (unless the
// caller flushes the folder once for many names).
struct Vaciado {
  bool datos = true;
  bool carpeta = true;
};

// Step two: the part file `parte` (in `destino`) takes `nombre` without
// replacing anything. Any flush that fails is a failure: the part file, or
// the new name when the folder's flush failed, is removed again.
std::optional<FalloCopia> give_part_its_name(const ItemAbierto& parte, const CarpetaAbierta& destino,
                                             std::string_view nombre, Vaciado vaciado = {});

// Both steps with every flush.
std::optional<FalloCopia> copy_file_checked(const ItemAbierto& origen, const CarpetaAbierta& destino,
                                            std::string_view nombre, const ProgresoCopia& progreso = {},
                                            const std::atomic<bool>* cancelar = nullptr, Vaciado vaciado = {});

}  // namespace win
