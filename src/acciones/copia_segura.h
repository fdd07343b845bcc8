#pragma once
// Moving one file to a new name without ever replacing anything and without
// losing the file when a step fails half-way.
#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "win/archivos.h"
#include "win/bajo_raiz.h"
#include "win/copia_verificada.h"
#include "win/resultado.h"

namespace acciones {

inline constexpr std::string_view kYaExiste = "ya existe un archivo con ese nombre";
inline constexpr std::string_view kCopiaIncompleta = "la copia quedó incompleta";
inline constexpr std::string_view kOrigenCambiado = "el archivo cambió mientras se copiaba";
inline constexpr std::string_view kSufijoParte = win::kSufijoParte;

struct ErrorCopia {
  win::CodigoError codigo = win::kErrorSuccess;  // kErrorSuccess for our own two texts
  std::string texto;                             // what the caller shows or records
  bool destino_ocupado = false;                  // the target name was taken
};

// "<target>.quorvane-parte", beside the target.
std::string temporary_copy_path(std::string_view destino);

// On success the file is at `destino` and no longer at `origen`; on failure
// `origen` is untouched and this call left nothing at `destino` (at most a
// ".quorvane-parte" it could not delete, which the next try removes). On one
// volume it is a hard link and a delete (no data read); across volumes a copy
// that reports to `progreso` and stops when `cancelar` is set.
// Both ends are reached beneath their drives (win/bajo_raiz.h): a link above
// or at the source, or among the target's folders, refuses the move.
std::optional<ErrorCopia> copy_file_safely(std::string_view origen, std::string_view destino,
                                           const win::ProgresoCopia& progreso = {},
                                           const std::atomic<bool>* cancelar = nullptr);

// Who flushes `destino` once the copy has its name: this call (the name is
// on the disk when it returns, as a move needs before it deletes the source),
// or the caller, once for the many copies it places there.
enum class NuevoNombre { vaciado, lo_vacia_quien_llama };

// A copy of `origen` at `nombre` in `destino`, the source only read, made by
// the layer's checked copy (win/copia_verificada.h): under the part name,
// its size checked against the source's and the source checked unchanged
// (kOrigenCambiado otherwise), flushed (a read-only mark stays), then given
// its name without replacing anything. On failure nothing of ours stays.
std::optional<ErrorCopia> copy_file_into_place(const win::ItemAbierto& origen, const win::CarpetaAbierta& destino,
                                               std::string_view nombre, const win::ProgresoCopia& progreso = {},
                                               const std::atomic<bool>* cancelar = nullptr,
                                               NuevoNombre carpeta = NuevoNombre::vaciado);

// The same move between held handles: `origen` into `destino` as `nombre`.
std::optional<ErrorCopia> move_reached_file(const win::ItemAbierto& origen, const win::CarpetaAbierta& destino,
                                            std::string_view nombre, const win::ProgresoCopia& progreso = {},
                                            const std::atomic<bool>* cancelar = nullptr);

}  // namespace acciones
