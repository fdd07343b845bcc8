#pragma once
// The backup copy: chosen folders copied file by file, each checked, and
// flushed (a batch at a time) before it gets its name, into a new dated
// folder on another drive.
// Nothing at the source is ever changed. A run cut short leaves its dated
// folder marked unfinished; the next run goes on in it or removes it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "acciones/lotes_de_copias.h"
#include "lib/eventos.h"
#include "win/reloj.h"

namespace copia {

inline constexpr std::string_view kCarpetaCopias = "Quorvane - copia de seguridad";
// In a dated folder from before its first copy until every name is on the
// disk: its first lines are the chosen folders, one a line, then an empty
// line and kTextoMarcadorCopia. A dated folder with it is an unfinished
// backup, never a backup: the next run of the same folders goes on in it,
// any other run removes it.
inline constexpr std::string_view kMarcadorCopia = "Quorvane - copia a medias.txt";
inline constexpr std::string_view kTextoMarcadorCopia =
    "Esta carpeta es una copia de seguridad a medias que hizo Quorvane de las carpetas de arriba.\r\nNo es una "
    "copia completa. La próxima copia de esas carpetas sigue aquí; cualquier otra copia la borra. Los originales no "
    "se tocaron.\r\n";

struct ArchivoListado {
  std::string ruta;
  std::uint64_t tam = 0;  // as the listing gave it
};

// What the walk adds to; the caller owns it and may walk several folders into it.
struct Listado {
  std::vector<ArchivoListado> archivos;
  std::uint64_t en_la_nube = 0;         // bytes of cloud-only files, not listed
  std::vector<std::string> sin_entrar;  // folders that could not be listed
  std::vector<std::string> sin_seguir;  // links met, neither followed nor copied (also in sin_entrar)
};

// Walks `carpeta` (a Windows path) depth first in listing order. Only
// listings are read: no file is opened. Earlier backups are skipped at any
// depth, and a drive root's system files and "$" names at its top.
void list_backup_files(std::string_view carpeta, Listado& listado);

// One personal folder measured (`carpetas_usuario`).
struct CarpetaMedida {
  std::string clave, nombre, ruta;
  std::uint64_t bytes = 0, archivos = 0, en_la_nube = 0;
};
std::vector<CarpetaMedida> measure_user_folders();
nlohmann::ordered_json to_json(const CarpetaMedida& c);

struct ResultadoCopia {
  std::uint64_t copiados = 0;
  std::uint64_t bytes = 0;
  std::vector<std::string> fallidos;  // paths not walked (links met too), then files not copied
  std::uint64_t omitidos_nube = 0;
  std::string carpeta;  // the dated folder of this run
  bool cancelado = false;
  std::vector<std::string> sin_seguir;  // links left out, in walk order
  bool sin_terminar = false;            // the dated folder still holds the marker
};
nlohmann::ordered_json to_json(const ResultadoCopia& r);

// One dated folder of the backups on a drive (`copias_seguridad`).
struct CopiaGuardada {
  std::string carpeta;
  // It holds the marker: an unfinished backup, never a backup.
  bool sin_terminar = false;
  std::vector<std::string> carpetas;  // of an unfinished one, the chosen folders its marker names
};
// The dated folders below "<raiz>Quorvane - copia de seguridad", in name
// order; links and folders still under their part name are left out.
std::vector<CopiaGuardada> list_backups(const std::string& raiz);
nlohmann::ordered_json to_json(const CopiaGuardada& c);

struct PedidoCopia {
  std::vector<std::string> carpetas;
  std::string destino;  // a drive letter, optionally with ":" and "\"
  win::SYSTEMTIME inicio{};
  acciones::LimitesLote lote{};  // copies flushed together
};

// Offered reports; the caller paces them.
using AvanceCopia = std::function<void(const lib::ActionProgress&)>;

// The dated folder's name, "2026-11-27 13-10".
std::string dated_folder_name(const win::SYSTEMTIME& t);

// The result, or the refusal text. `parar` is read before each file; a
// started file is always finished.
std::variant<ResultadoCopia, std::string> copy_to_backup(const PedidoCopia& pedido, const std::atomic<bool>& parar,
                                                         const AvanceCopia& avance);

}  // namespace copia
