#pragma once
// Putting an archived folder back where it was: the archive must be a plain
// folder strictly inside a local drive's "Quorvane - Archivo", the old place
// free (or holding only its junction into the archive, or a half-done copy
// of it), then the move engine brings it back, and the note, the emptied
// archive folders and the records go.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archivo/registro.h"
#include "mudanza/motor.h"

namespace archivo {

// Index and catalogue writes that failed once the files were back: tried
// again later (`retry_record_writes`), never reported to the user.
struct PendingRecordWrites {
  std::optional<std::vector<Archivada>> indice;
  std::optional<std::pair<std::string, std::vector<Archivada>>> catalogo;  // its path, its records
};

// Nothing when the folder is back at `origen`; else one message in the
// user's language, the archive still whole on its drive. With `pendientes`
// a failed record write is handed back, else it is tried again at once.
std::optional<std::string> restore_archived_folder(std::string_view origen, std::string_view destino,
                                                   std::string_view carpeta_datos, const mudanza::ProgressSink& avance,
                                                   PendingRecordWrites* pendientes = nullptr);

// Each pending write tried once more; a second failure is traced.
void retry_record_writes(std::string_view carpeta_datos, const PendingRecordWrites& pendientes);

// The note beside `origen` naming `lugar` on a line of its own: every such
// plain file under 16 KiB is deleted; anything else is left alone.
void remove_archive_notes(std::string_view origen, std::string_view lugar);

}  // namespace archivo
