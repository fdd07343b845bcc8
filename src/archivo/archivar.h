#pragma once
// Archiving one folder: it goes under "Quorvane - Archivo" on another local
// drive through the move engine, a note or a junction stays in its place, and
// the index and the drive's catalogue record it with its file names.
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/historial.h"
#include "mudanza/motor.h"

namespace archivo {

struct Archivado {
  lib::ItemAccion item;  // ruta = the folder, destino = the archive, bytes
  // Done all the same, but something was not recorded or stayed behind.
  std::optional<std::string> aviso;
};

// The archive path of `origen` (canonical, no "\\?\") on the drive root
// `raiz`: "E:\Quorvane - Archivo\C\Users\Usuario\Fotos"; nothing for a
// share, a "." or ".." component or a drive root.
std::optional<std::string> archive_path_for(std::string_view origen, std::string_view raiz);

// The names kept for search: the files below `origen`, relative, at most
// kNombresMaximos of them (a stack of folders, the last added taken first;
// links neither listed nor entered), with the count and bytes of all.
struct NombresArchivo {
  std::vector<std::string> lista;
  bool truncado = false;
  std::uint64_t archivos = 0, bytes = 0;
};
NombresArchivo archive_names(const std::string& origen);

// `destino` is the drive as the interface names it ("E:"); `dejar_acceso`
// leaves a junction instead of the note. The progress is the engine's own
// (the caller folds it into its run). One refusal or failure text in the
// user's language, or the archived folder.
std::variant<Archivado, std::string> archive_folder(std::string_view origen, std::string_view destino,
                                                    bool dejar_acceso, std::string_view carpeta_datos,
                                                    const std::atomic<bool>& parar,
                                                    const mudanza::ProgressSink& avance);

}  // namespace archivo
