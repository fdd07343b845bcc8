#pragma once
// The shared state of the windowed process: one instance, reached by every
// command. Each field has its own lock, except the data folder (set once)
// and the atomic counter and flags.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/ajustes.h"
#include "lib/historial.h"
#include "lib/protegido.h"
#include "comandos/registros.h"
#include "escaneo/progreso.h"
#include "salud/inventario.h"
#include "escritores/actividad.h"

namespace comandos {

using lib::Protegido;

class Estado {
 public:
  explicit Estado(std::string carpeta);
  Estado(const Estado&) = delete;
  Estado& operator=(const Estado&) = delete;

  // The data folder; never changes.
  const std::string carpeta_datos;

  Protegido<std::optional<HeldAnalysis>> resultado;
  // The set-up puts a new empty record here; each analysis replaces it.
  Protegido<std::shared_ptr<escaneo::ProgressRecord>> progreso_actual;
  // The in-memory journal; take this lock before historial.lock.
  Protegido<std::vector<lib::Accion>> acciones;
  // Item path -> `hasta` (Unix seconds).
  Protegido<std::map<std::string, std::uint64_t>> descartes;
  Protegido<std::vector<Registro>> analisis_guardados;
  // The id for the next Accion: only raised, never lowered.
  std::atomic<std::uint64_t> siguiente_accion{1};
  Protegido<lib::Ajustes> ajustes;
  Protegido<std::optional<std::string>> carpeta_solicitada;
  Protegido<std::optional<std::pair<HeldAnalysis, Resumen>>> analisis_anterior;
  // The held summary: the one home of the held findings.
  Protegido<std::optional<Resumen>> resumen_actual;
  // Held around every change of the held result, the held summary and the
  // previous pair, so the three always come from matching analyses (taken
  // before any of their own locks; see comandos/anteriores.h).
  std::mutex cambio_resultado;
  // Items an apply took out of the held findings, so "why" still knows them
  // once undone: lower-case path -> the finding's title, the journal entry
  // and the held summary's date (a later analysis makes the entry stale).
  struct Aplicado {
    std::string titulo;
    std::uint64_t accion = 0, fecha_resumen = 0;
  };
  Protegido<std::map<std::string, Aplicado>> aplicados;
  // Source and destination of the last complete folder move.
  Protegido<std::optional<std::pair<std::string, std::string>>> ultimo_movimiento;
  Protegido<std::optional<std::string>> pantalla_solicitada;
  // The physical disks of the last inventory.
  salud::DiskInventoryCache cache_discos;
  std::atomic<bool> parar_accion{false};
  std::atomic<bool> pausa_mover{false};
  // The folder (its place in the run) the pause was asked for; -1: the running one.
  std::atomic<std::int64_t> pausa_mover_carpeta{-1};
  std::atomic<bool> parar_velocidad{false};
  // speed_test_running: one speed test at a time.
  std::atomic<bool> speed_test_running{false};
  // The previous disk-activity sample of `quien_escribe`.
  escritores::RanuraActividad muestra_escritores;
  // Shut while the start-up settling runs: `historial` waits at it, so it
  // never lists an entry that settling is about to change.
  class Pestillo {
   public:
    void cerrar() {
      std::lock_guard<std::mutex> g(m_);
      cerrado_ = true;
    }
    void abrir() {
      {
        std::lock_guard<std::mutex> g(m_);
        cerrado_ = false;
      }
      cv_.notify_all();
    }
    void esperar() {
      std::unique_lock<std::mutex> g(m_);
      cv_.wait(g, [this] { return !cerrado_; });
    }

   private:
    std::mutex m_;
    std::condition_variable cv_;
    bool cerrado_ = false;
  };
  Pestillo asentando;

  // Puts the journal in place and sets the next id from it.
  void set_journal(std::vector<lib::Accion> lista);
  // Takes the next journal id (current value, then one more).
  std::uint64_t take_action_id();
  // Raises the next id to at least `minimo`.
  void raise_next_action_id(std::uint64_t minimo);
};

// Merges the file with the in-memory list, puts the new entry first, saves
// and returns it as stored (its id may change). Never fails: lock or file
// problems are absorbed (and traced).
lib::Accion update_action_journal(Estado& estado, lib::Accion nueva);

// The same with the writer's own change of the merged list; `nueva` may be
// absent (undo changes an entry and adds none).
std::optional<lib::Accion> update_action_journal(Estado& estado, std::optional<lib::Accion> nueva,
                                                 const lib::CambioHistorial& cambio);

// `historial`: the journal update without a change of its own, then a copy
// of the list made while the journal lock is still held.
std::vector<lib::Accion> refresh_action_journal(Estado& estado);

}  // namespace comandos
