#pragma once
// The cleanup executor: the only place where an accepted finding changes the
// user's files or the system. The action runner records what it returns.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corrida/tipos.h"
#include "lib/eventos.h"
#include "lib/historial.h"

namespace limpieza {

// One progress report: the fields of the event `avance-accion`.
using ActionProgress = lib::ActionProgress;

// May be called from several threads at once.
using ProgressSink = std::function<void(ActionProgress)>;

struct ActionOutcome {
  std::uint64_t hechos = 0;
  std::uint64_t bytes = 0;
  std::vector<std::string> fallidos;
  std::optional<lib::Accion> accion;  // present when anything was done
  bool cancelado = false;
};

// Whether an entry of this history kind (`borrar` for a deletion for good)
// can be undone.
bool kind_is_undoable(std::string_view tipo, std::string_view regla);

// Never fails: every problem becomes a failure text. `elegidos` index the
// finding's items (an index past the end is skipped). `parar` is only read.
// `carpeta_datos` is where the archive kind keeps its index (empty: the
// process's data folder).
ActionOutcome run_cleanup_actions(const corrida::Hallazgo& hallazgo, const std::vector<std::uint64_t>& elegidos,
                                  std::uint64_t id, const std::optional<std::string>& destino, bool definitivo,
                                  const std::atomic<bool>& parar, const ProgressSink& sink,
                                  std::string_view carpeta_datos = {});

}  // namespace limpieza
