#pragma once
// The one engine that moves or copies a folder tree to another place: it
// counts, copies file by file under temporary names and checks each copy,
// remakes the tree's junctions, and deletes the source only after the whole
// tree is proven at the destination. An unfinished destination carries a
// marker naming the source, so a later run (`retomar`) carries on from there.
// Every file is reached beneath its drive without links (win/bajo_raiz.h) and
// acted on by handle.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/eventos.h"

namespace mudanza {

inline constexpr std::string_view kNoEntra = "No entra: hacen falta {} GB y el disco {} tiene {} GB libres.";
inline constexpr std::string_view kAnidadas =
    "El destino queda dentro de lo que se mueve (o al revés): no se hizo nada.";
inline constexpr std::string_view kSoloEnLaNube =
    "Esa carpeta tiene archivos que están sólo en la nube: no se mueve (se borrarían también de la nube). Usa "
    "\"Copiar\".";
// After the marker's first line (the source), exactly.
inline constexpr std::string_view kTextoMarcador =
    "\r\n\r\nEsta carpeta es una copia a medias que hizo Quorvane al mover la carpeta de arriba.\r\nEl original no "
    "se tocó. Para terminar, vuelve a moverla con Quorvane: sigue desde aquí sin volver a copiar lo hecho.\r\nSi ya "
    "no la quieres, borra esta carpeta entera: no se pierde nada.\r\n";

struct MoveRequest {
  std::string origen;
  std::string destino;
  std::string disco;  // the destination drive's root, as the drive list's `raiz`
  bool retomar = false;
  bool renombrar = false;
  bool mover = false;
  bool revisar_nube = false;
  bool conservar_raiz = false;
};

struct MoveOutcome {
  std::string destino;
  std::vector<std::string> fallidos;
  std::vector<std::string> sin_borrar;
  std::uint64_t archivos = 0;
  std::uint64_t bytes = 0;
  std::uint64_t en_la_nube = 0;
  bool cancelado = false;
  bool pausado = false;

  // Neither stopped nor a file left uncopied; originals still in use may
  // remain in the old place (`sin_borrar`).
  bool every_file_copied() const { return !cancelado && !pausado && fallidos.empty(); }
  // The above, and no original left: the old place holds none of the files.
  bool moved_whole() const { return every_file_copied() && sin_borrar.empty(); }
};

using Nanos = unsigned __int128;  // since 1970-01-01 UTC

// One file found by the walk; `ruta` relative to the walked folder ("a\b.txt").
struct MoveFileEntry {
  std::string ruta;
  std::uint64_t tam = 0;
  Nanos modificado = 0;
};
// One junction or symbolic link found by the walk, relative as above.
struct MoveLink {
  std::string ruta;
};
struct TreeListing {
  std::vector<MoveFileEntry> archivos;
  std::vector<std::string> carpetas;   // relative, the root ("") first, each before its contents
  std::vector<std::string> ilegibles;  // full texts of folders that could not be listed
  std::vector<MoveLink> enlaces;
};

using ProgressSink = std::function<void(lib::ActionProgress)>;
using DetailSink = std::function<void(lib::MoveDetail)>;

// A FILETIME as nanoseconds since 1970 (0 before).
Nanos nanos_from_filetime(std::uint64_t ft);

TreeListing list_tree_files(std::string_view origen);

// A refusal (one message) or the outcome. `parar` and `pausa` are only read:
// a pause raises `pausa` and then `parar`; a cancel raises `parar` alone.
std::variant<MoveOutcome, std::string> move_folder_tree(const MoveRequest& pedido, const std::atomic<bool>& parar,
                                                        const std::atomic<bool>& pausa, const ProgressSink& avance,
                                                        const DetailSink& detalle);
// The same with nothing to stop it: a move that finishes or undoes another
// one, where no cancel or pause is offered.
std::variant<MoveOutcome, std::string> move_folder_tree_unstopped(const MoveRequest& pedido,
                                                                  const ProgressSink& avance = {},
                                                                  const DetailSink& detalle = {});

// `destino` holds nothing but a marker cut short (a run killed while it wrote
// it): as much of this very source's marker as reached the disk, perhaps
// nothing. Such a destination is this source's partial copy all the same.
bool is_torn_partial_copy_of(std::string_view destino, std::string_view origen);

// Both trees listed whole, and every file of `origen` at the same relative
// path in `destino` with the same size and time: a copy whose originals were
// still being deleted when the run stopped.
bool holds_every_file_of(const TreeListing& destino, const TreeListing& origen);

// Removes the "<name>.quorvane-parte" files at the places of `origen`'s
// files in `destino` (what a killed run left there); answers how many.
std::size_t remove_leftover_parts(std::string_view destino, const TreeListing& origen);

// Deletes `ruta` as a file; the error given is dropped, the deletion's own returned.
std::uint32_t remove_file_after_error(std::string_view ruta, std::uint32_t error);
// Clears the folder's read-only mark, then removes it when it is empty.
std::uint32_t remove_emptied_folder(std::string_view carpeta);

}  // namespace mudanza
