#pragma once
// The action runner: one executor run with the stop flag cleared first, the
// progress forwarded as `avance-accion` (at most one event per 150 ms, and
// the closing one), and the entry recorded in the journal. `aplicar` and
// `papelera_desde_explorar` go through it; their guard covers the whole run.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "comandos/estado.h"
#include "limpieza/ejecutor.h"

namespace comandos {

using limpieza::ActionOutcome;

// The executor as the runner calls it.
using Ejecutor = std::function<ActionOutcome(const Hallazgo&, const std::vector<std::uint64_t>&, std::uint64_t,
                                             const std::optional<std::string>&, bool, const std::atomic<bool>&,
                                             const limpieza::ProgressSink&)>;

// What the runner reaches outside; each empty member is the real thing.
struct PiezasCorredor {
  Ejecutor ejecutor;                                           // run_cleanup_actions
  std::function<bool(const std::string& regla)> de_ubicacion;  // a location rule of the catalogue
  std::function<std::chrono::steady_clock::time_point()> reloj;
};

// The value of `definitivo` the executor gets: the caller's wish, narrowed
// by the finding's kind and risk; `de_ubicacion` asked only when it matters.
bool narrow_definitivo(const Hallazgo& h, std::optional<bool> pedido, const std::function<bool()>& de_ubicacion);

// `tipica` and `disco` of the events: the physical disk holding the drive of
// the finding's first item (0 and "" when none is known).
std::pair<std::uint64_t, std::string> event_disk_facts(const Hallazgo& h,
                                                       const std::optional<std::vector<salud::PhysicalDisk>>& discos);

// The runner's own journal change for a `vaciar` entry: older Recycle Bin
// entries of the emptied drives (all of them when none is named) lose undo.
void switch_off_undo_after_emptying(std::vector<lib::Accion>& lista, const std::vector<std::string>& unidades);

// The runner's outcome: the executor's, and what the journal made of it.
struct RunOutcome : ActionOutcome {
  // The entry could not be written before acting: nothing was touched.
  std::optional<std::string> rechazo;
  // The change was made but its completion could not be written.
  std::optional<std::string> aviso;
};

// The entry written before the executor runs: the chosen items, planned.
lib::Accion planned_entry(const Hallazgo& h, const std::vector<std::uint64_t>& elegidos, std::uint64_t id,
                          const std::optional<std::string>& destino, bool definitivo);

// The entry goes in (unfinished) before the executor runs and is completed
// after; the outcome carries it, with its final id.
RunOutcome run_actions_and_record(Estado& estado, const Hallazgo& hallazgo, const std::vector<std::uint64_t>& elegidos,
                                  const std::optional<std::string>& destino, std::optional<bool> definitivo,
                                  const PiezasCorredor& piezas = {});

// {hechos, bytes, fallidos, accion, cancelado}, and "aviso" when there is one.
nlohmann::ordered_json outcome_to_json(const RunOutcome& r);

}  // namespace comandos
