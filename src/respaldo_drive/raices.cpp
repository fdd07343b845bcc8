#include "respaldo_drive/raices.h"
#include "respaldo_drive/costuras.h"

#include <sqlite3.h>

#include <mutex>
#include <string_view>

#include "lib/ascii.h"
#include "plataforma/texto.h"
#include "plataforma/tiempo.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/proceso.h"
#include "win/sqlite.h"

namespace respaldo_drive {
namespace {

constexpr std::string_view BASE = "root_preference_sqlite.db";
constexpr int FLAGS =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
static_assert(FLAGS == 0x02008046);
constexpr const char* CONSULTA = "select coalesce(nullif(last_seen_absolute_path, ''), root_path) from roots";

// One call at a time: the copies of concurrent calls never meet, and the
// process-wide folder name stays ours from creation to removal.
std::mutex g_operacion;

// As SQLite handed it, or nothing was replaced: then it was valid UTF-8.
bool utf8_valido(std::string_view s) { return win::utf8_lossy(s) == s; }

// A regular file itself: not a folder, not a link of any kind.
bool archivo_comun(const std::string& ruta) {
  const auto info = win::GetFileInformation(ruta, false);
  return info && (info->atributos & (win::kFileAttributeDirectory | win::kFileAttributeReparsePoint)) == 0;
}

int paso(sqlite3_stmt* s) { return costuras::step(s); }

void leer_filas(const std::string& copia, std::vector<std::string>& lista) {
  sqlite3* db = nullptr;
  if (win::open_sqlite(copia, FLAGS, &db) != SQLITE_OK) {
    if (db) sqlite3_close(db);
    return;
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v3(db, CONSULTA, -1, 0, &st, nullptr) != SQLITE_OK || !st ||
      sqlite3_bind_parameter_count(st) != 0 || sqlite3_column_count(st) != 1) {
    if (st) sqlite3_finalize(st);
    sqlite3_close(db);
    return;
  }
  while (paso(st) == SQLITE_ROW) {
    if (sqlite3_column_type(st, 0) != SQLITE_TEXT) continue;
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    const int n = sqlite3_column_bytes(st, 0);
    if (!p || n < 0) continue;
    const std::string_view bruto(p, static_cast<std::size_t>(n));
    if (!utf8_valido(bruto)) continue;
    const auto texto = plataforma::trim_unicode_space(bruto);
    if (texto.empty()) continue;
    bool repetido = false;
    for (const auto& ya : lista) repetido = repetido || lib::ascii_equal_ignore_case(ya, texto);
    if (!repetido) lista.emplace_back(texto);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}

}  // namespace

std::vector<std::string> read_google_drive_roots() {
  std::vector<std::string> lista;
  const auto local = win::GetEnvironmentVariableW("LOCALAPPDATA");
  if (!local || local->empty() || !utf8_valido(*local)) return lista;
  std::string origen = *local;
  if (origen.back() != '\\') origen += '\\';
  origen += "Google\\DriveFS\\";
  if (!archivo_comun(origen + std::string(BASE))) return lista;

  std::lock_guard operacion(g_operacion);
  const auto temporal = win::GetTempPathW();
  win::create_directory_all(temporal);
  const auto carpeta = temporal + "quorvane-drivefs-" + std::to_string(win::GetCurrentProcessId());
  // Made here, owner-only, or not used at all: a name already taken in a
  // shared TEMP (a link, a file, someone's folder) is never written into.
  if (win::CreateDirectoryW(carpeta, win::Seguridad::solo_propietario) != win::kErrorSuccess) return lista;
  const auto propia = carpeta + "\\" + plataforma::new_random_id();
  if (win::CreateDirectoryW(propia, win::Seguridad::solo_propietario) == win::kErrorSuccess) {
    for (std::string_view sufijo : {"", "-wal", "-shm"}) {
      const auto nombre = std::string(BASE) + std::string(sufijo);
      if (archivo_comun(origen + nombre)) win::CopyFileW(origen + nombre, propia + "\\" + nombre, false);
    }
    leer_filas(propia + "\\" + std::string(BASE), lista);
  }
  win::remove_directory_all(carpeta);
  return lista;
}

}  // namespace respaldo_drive
