#pragma once
// What was archived, where each archive lies now (also after its drive came
// back under another letter), and the search of the archived names, which
// works while the drive is away. Nothing here changes anything.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "archivo/registro.h"
#include "plataforma/disco.h"

namespace archivo {

inline constexpr std::size_t kAciertosMaximos = 500;

struct ArchivedFolderView {
  std::string id, origen, destino, disco;
  std::uint64_t fecha = 0, bytes = 0, archivos = 0;
  std::string dejado;
  bool truncado = false;
  bool conectado = false;
  std::string ruta_actual;  // "" when not located
};

struct ArchiveSearchHit {
  std::string id;
  std::string carpeta;  // the archived folder's `origen`
  std::string ruta;     // where the hit was before archiving
  std::string nombre;
  std::string disco;
  bool conectado = false;
};

// Record id -> the folder where that archive lies now; unlocated ids absent.
using ArchiveLocationMap = std::map<std::string, std::string>;

// Only fixed and removable drives take part. A record lies at `destino` when
// that is a folder (not a partial copy of `origen`), else at the same path
// below the root of the first drive whose catalogue lists its id, when that
// is a folder. The relative path is taken only when `destino` begins with
// `raiz_disco` on a character boundary.
ArchiveLocationMap locate_archived_folders(const std::vector<Archivada>& registros,
                                           const std::vector<plataforma::Disco>& discos);

// The index's records as rows, located now, newest `fecha` first.
std::vector<ArchivedFolderView> list_archived_folders(std::string_view carpeta_datos);

// The words of `texto` (split at Unicode white space, Unicode lower case);
// none when they hold fewer than 2 characters together.
std::vector<std::string> search_words(std::string_view texto);

// Every word a substring of the lower-cased path: each record's folder
// first, then its names in order; at most kAciertosMaximos.
std::vector<ArchiveSearchHit> search_archive(const std::vector<Archivada>& registros, const ArchiveLocationMap& donde,
                                             std::string_view texto);

// The same over the index, read a record at a time: nothing for an index
// that is missing, damaged or unreadable, even past hits found before the
// damage; the hits located once the whole index has been read.
std::vector<ArchiveSearchHit> search_archived_names(std::string_view carpeta_datos, std::string_view texto);

// A path without "\\?\", split at "\" and "/", absolute and without a "."
// or ".." component.
bool is_plain_absolute(std::string_view ruta);
// `ruta` (verbatim prefix removed) lies strictly below the drive's
// "Quorvane - Archivo", checked component by component.
bool is_strictly_inside_archive_folder(std::string_view ruta, const plataforma::Disco& disco);

}  // namespace archivo
