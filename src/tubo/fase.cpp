/*
 * Reads the file tables of NTFS drives, in this process when it is already elevated, otherwise
 * through an elevated copy of the program that sends its data over a named pipe. Both ways take
 * the journal states saved per drive, pass what they read to collect_volume_results and answer a
 * map with one entry per drive that gave a table. On the pipe way, a reader thread and the waiting
 * loop share one HelperPipeState, and the results are taken from it only once that thread has
 * ended.
 */
#include "tubo/fase.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <thread>

#include "lib/carpeta_datos.h"
#include "lib/traza.h"
#include "mft/diario.h"
#include "mft/tabla_volumen.h"
#include "plataforma/programas.h"
#include "plataforma/texto_windows.h"
#include "plataforma/tiempo.h"
#include "tubo/lector.h"
#include "tubo/marcos.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/proceso.h"
#include "win/token.h"
#include "win/tuberia_nombrada.h"
#include "plataforma/texto.h"
#include "win/ruta_windows.h"

namespace tubo {
namespace {

constexpr auto POLL = std::chrono::milliseconds(150);

using plataforma::ascii_upper;
bool es_letra(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// The key of a drive in the table map: both 'C' and 'c' give "c:".
std::string clave(char c) { return std::string(1, plataforma::ascii_lower(c)) + ":"; }

std::optional<mft::SavedCopyState> estado_guardado(const std::optional<TableCopies>& c, char letra) {
  if (!c) return std::nullopt;
  return mft::load_journal_state(c->base, c->completo, letra);
}

std::optional<std::string> base_de(const std::optional<TableCopies>& c) {
  if (!c) return std::nullopt;
  return c->base;
}

// A null table is skipped, so a drive that gave nothing is absent from the map, not present with
// an empty value.
void guardar(TableMap& mapa, char letra, std::shared_ptr<const mft::VolumeTable> t) {
  if (t) mapa[clave(letra)] = std::move(t);
}

TableMap en_proceso(const std::vector<char>& letras, TableProgress* progreso,
                    const std::optional<TableCopies>& copias) {
  TableMap mapa;
  std::atomic<bool> parar{false};
  std::uint64_t base = 0;
  for (char letra : letras) {
    // A cancel between two drives keeps the tables already read.
    if (progreso && progreso->cancel_requested()) break;
    auto guardado = estado_guardado(copias, letra);
    std::optional<mft::JournalState> desde;
    if (guardado) desde = guardado->journal;
    auto r =
        mft::read_volume_or_journal(letra, desde, parar, [&](bool journal, std::uint64_t hecho, std::uint64_t total) {
          if (!journal && progreso) progreso->switch_phase_to_table();
          if (!progreso) return;
          // Counts go on from the drives before: with base at 1000, 200 of 500 is reported as 1200
          // of 1500.
          progreso->set_counts(base + hecho, base + total);
          // The read was given parar, not the progress record, so a cancel is passed on through
          // it.
          if (progreso->cancel_requested()) parar.store(true);
        });
    // A drive that can't be read adds nothing, and the loop goes on with the next one.
    if (mft::ok(r)) {
      guardar(
          mapa, letra,
          mft::collect_volume_results(base_de(copias), letra, guardado, mft::entry_from_read(std::get<0>(std::move(r))),
                                      progreso ? progreso->incremental_note() : nullptr));
    }
    if (progreso) base = progreso->phase_total();
  }
  return mapa;
}

// A full path, so that PATH isn't searched; C:\Windows stands in when SystemRoot is unset or
// empty.
std::string ruta_powershell() {
  auto raiz = win::GetEnvironmentVariableW("SystemRoot");
  std::string r = raiz && !raiz->empty() ? *raiz : "C:\\Windows";
  return r + "\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
}

// The order matters: the pipe exists and its reader is running before the copy starts, so the copy
// finds something to connect to. PowerShell runs without a window, only to ask for elevation, and
// its end closes the wait. Each way out must either join or detach the reader, because destroying
// a joinable thread ends the program.
TableMap con_copia_elevada(const std::vector<char>& letras, TableProgress* progreso,
                           const std::optional<TableCopies>& copias) {
  const std::string nombre = make_helper_pipe_name();
  // One instance, which must be the first of its name, so creation fails if the name is taken.
  // Data only comes in, from this machine alone, through a buffer of 1 MiB.
  auto servidor = win::TuberiaServidor::CreateNamedPipeW(
      nombre, win::kPipeAccessInbound | win::kFileFlagFirstPipeInstance,
      win::kPipeTypeByte | win::kPipeWait | win::kPipeRejectRemoteClients, 1, 0, 1'048'576, 0);
  if (!servidor) return {};
  // Shared with the thread, which holds its own reference, so the state stays alive when the
  // thread is detached and this function has returned.
  auto st = std::make_shared<HelperPipeState>();
  st->pipe = pipe_source(std::move(*servidor));
  std::thread lector([st] { read_helper_pipe(*st); });

  std::map<char, mft::SavedCopyState> guardados;
  for (char letra : letras) {
    // Keyed by the upper-case letter, which is how helper_volume_arguments looks it up.
    if (auto s = estado_guardado(copias, letra)) guardados[ascii_upper(letra)] = *s;
  }
  const std::string argumentos = "--mft \"" + nombre + "\" " + helper_volume_arguments(letras, guardados);
  win::InicioProceso inicio;
  inicio.programa = ruta_powershell();
  inicio.argumentos = {
      "-NoProfile", "-NonInteractive", "-Command",
      plataforma::elevation_script(plataforma::quote_powershell_single(helper_executable_path()), argumentos)};
  inicio.salida = win::Manejador::nulo;
  inicio.flags = win::kCreateNoWindow;
  auto ps = win::Proceso::CreateProcessW(inicio);
  if (!ps) {
    st->allowed_known.store(true);
    unblock_helper_pipe(nombre);
    lector.detach();  // it ends by itself on the unblocking client
    return {};
  }
  // The id is stored before the flag that announces it, so whoever sees the flag set also sees the
  // id.
  st->allowed_process.store(ps->GetProcessId());
  st->allowed_known.store(true);

  for (;;) {
    auto codigo = ps->GetExitCodeProcess();
    // A failed query ends the wait too, so the loop can't go on for a process it can no longer ask
    // about.
    if (!codigo || *codigo != win::kStillActive) break;
    if (progreso && progreso->cancel_requested()) {
      st->stop.store(true);
      // Without a client the reader is still waiting for one, and a connection releases it; with a
      // client, the stop flag has to do.
      if (!st->connected.load()) unblock_helper_pipe(nombre);
      lector.detach();  // the copy runs on until its next write fails
      return {};
    }
    if (progreso) {
      if (st->table_seen.load()) progreso->switch_phase_to_table();
      std::uint64_t hecho = 0, total = 0;
      {
        // Counts are kept per drive and added up here; the lock is released before the progress
        // record is told.
        std::lock_guard<std::mutex> g(st->progress_lock);
        for (const auto& [l, p] : st->progress) {
          hecho += p.first;
          total += p.second;
        }
      }
      progreso->set_counts(hecho, total);
    }
    // Returns at once when PowerShell ends, otherwise after 150 ms, which is the pace at which a
    // cancel or new counts are noticed.
    ps->WaitForSingleObject(win::DWORD(POLL.count()));
  }
  // PowerShell can end with no copy ever connected, for example when the user refuses the
  // elevation; the join would then wait for a client that never comes.
  if (!st->connected.load()) unblock_helper_pipe(nombre);
  lector.join();

  std::vector<std::pair<std::uint8_t, mft::RecordList>> registros;
  std::map<char, mft::HelperVolumeEntry> entradas;
  {
    std::lock_guard<std::mutex> g(st->records_lock);
    registros.swap(st->records);
  }
  {
    std::lock_guard<std::mutex> g(st->entries_lock);
    entradas.swap(st->entries);
  }
  for (auto& [l, r] : registros) {
    if (!es_letra(char(l))) continue;
    // Creates the entry when only records arrived for a drive; a later list for the same drive
    // replaces an earlier one.
    entradas[ascii_upper(char(l))].records = std::move(r);
  }
  TableMap mapa;
  for (auto& [letra, entrada] : entradas) {
    std::optional<mft::SavedCopyState> guardado;
    if (auto it = guardados.find(letra); it != guardados.end()) guardado = it->second;
    guardar(mapa, letra,
            mft::collect_volume_results(base_de(copias), letra, guardado, std::move(entrada),
                                        progreso ? progreso->incremental_note() : nullptr));
  }
  return mapa;
}

// Both kinds of slash separate and empty parts are dropped: "c:\a//b\" gives "c:", "a" and "b".
std::vector<std::string_view> partes(std::string_view ruta) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < ruta.size()) {
    std::size_t j = ruta.find_first_of("\\/", i);
    if (j == std::string_view::npos) j = ruta.size();
    if (j > i) out.push_back(ruta.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

}  // namespace

// Only whole drives count: "D:\" is trimmed to "D:" and kept if it is NTFS, while "D:\x" is passed
// over. Letters keep their case and order, and a repeated drive is repeated here.
std::vector<char> table_drive_letters(const std::vector<std::string>& roots) {
  std::vector<char> out;
  for (const auto& r : roots) {
    std::string_view v = r;
    v = win::trim_trailing_backslashes(v);
    if (v.size() == 2 && is_ntfs_drive(v[0])) out.push_back(v[0]);
  }
  return out;
}

bool is_ntfs_drive(char letter) {
  if (!es_letra(letter)) return false;
  auto n = mft::file_system_name(ascii_upper(letter));
  return n && plataforma::ascii_equal_ignore_case(*n, "NTFS");
}

std::string make_helper_pipe_name() {
  return std::string(PIPE_PREFIX) + std::to_string(win::GetCurrentProcessId()) + "-" + plataforma::new_random_id();
}

// With a package identity, the alias under WindowsApps is preferred if it exists; otherwise the
// running executable's own path is used. An empty answer means that path couldn't be obtained.
std::string helper_executable_path() {
  if (lib::store_package_identity()) {
    if (auto local = win::GetEnvironmentVariableW("LOCALAPPDATA")) {
      std::string alias =
          lib::join_path(lib::join_path(lib::join_path(*local, "Microsoft"), "WindowsApps"), "quorvane.exe");
      if (win::path_exists(alias)) return alias;
    }
  }
  auto exe = win::executable_path();
  if (!exe) return {};
  std::string r = *exe;
  constexpr std::string_view BORRADO = " (deleted)";
  // Removed as often as it is repeated: "q.exe (deleted) (deleted)" becomes "q.exe".
  while (r.size() >= BORRADO.size() && r.compare(r.size() - BORRADO.size(), BORRADO.size(), BORRADO) == 0)
    r.resize(r.size() - BORRADO.size());
  return r;
}

// One word per drive, with the saved journal position in hexadecimal if there is one. Letters c
// and d, with serial 0x1a2b, journal 0xff and next USN 4096 saved for C, give "C=1a2b.ff.1000 D".
std::string helper_volume_arguments(const std::vector<char>& letters,
                                    const std::map<char, mft::SavedCopyState>& saved) {
  std::string out;
  auto hex = [](std::uint64_t v) {
    // Room for the 16 hexadecimal digits of a 64-bit value and the terminator.
    char b[17];
    std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(v));
    return std::string(b);
  };
  for (char l : letters) {
    if (!out.empty()) out += ' ';
    char u = ascii_upper(l);
    out += u;
    if (auto it = saved.find(u); it != saved.end()) {
      const auto& j = it->second.journal;
      out += "=" + hex(j.volume_serial) + "." + hex(j.journal_id) + "." + hex(std::uint64_t(j.next_usn));
    }
  }
  return out;
}

// Connecting as a client is enough to end the server's wait, so the result is dropped and a
// failure ignored.
void unblock_helper_pipe(const std::string& name) { (void)open_helper_pipe(name); }

TableMap read_volume_tables_elevated(const std::vector<std::string>& roots, TableProgress* progress,
                                     const std::optional<TableCopies>& copies) {
  auto letras = table_drive_letters(roots);
  if (letras.empty()) return {};
  auto elevado = win::token_is_elevated();
  // When the elevation can't be determined, the copy is used as if there were none.
  if (elevado && *elevado) return en_proceso(letras, progress, copies);
  return con_copia_elevada(letras, progress, copies);
}

std::string table_copy_base_folder(const std::string& data_folder, bool portable) {
  if (portable) return data_folder;
  auto local = win::GetEnvironmentVariableW("LOCALAPPDATA");
  // Absolute: a drive letter, a colon and a backslash.
  if (!local || local->size() < 3 || !es_letra((*local)[0]) || (*local)[1] != ':' || (*local)[2] != '\\')
    return data_folder;
  return lib::join_path(*local, lib::CARPETA_USUARIO);
}

// Compares text only, part by part and with ASCII case aside. Nothing is resolved, so "C:\a\..\b"
// and "C:\b" count as different.
bool same_path(std::string_view a, std::string_view b) {
  auto x = partes(a), y = partes(b);
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (!plataforma::ascii_equal_ignore_case(x[i], y[i])) return false;
  }
  return true;
}

void remove_old_journal_folder(const std::string& base, const std::string& data_folder) {
  if (same_path(base, data_folder)) return;
  const std::string viejo = lib::join_path(data_folder, "diario");
  auto a = win::GetFileAttributesW(viejo);
  // Only a real folder is removed: a reparse point may lead to contents kept elsewhere.
  if (!a || !(*a & win::kFileAttributeDirectory) || (*a & win::kFileAttributeReparsePoint)) return;
  win::remove_directory_all(viejo);
}

PhaseChoice choose_table_phase(const std::vector<std::string>& roots, const std::string& base, bool completo) {
  PhaseChoice c{"tabla", 0};
  bool hallado = false;
  for (const auto& r : roots) {
    std::string_view v = r;
    v = win::trim_trailing_backslashes(v);
    if (v.size() != 2 || !is_ntfs_drive(v[0])) continue;
    auto s = mft::load_journal_state(base, completo, v[0]);
    if (!s) continue;
    // Keeps the oldest read time: saved times of 500 and 300 give 300. The first one found is
    // taken as it is, because the initial 0 would win each comparison.
    c.cambios_desde = hallado ? std::min(c.cambios_desde, s->read_time) : s->read_time;
    hallado = true;
  }
  if (hallado) c.phase = "cambios";
  return c;
}

}  // namespace tubo
