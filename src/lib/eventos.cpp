/*
 * Passes progress events to one process-wide emitter and thins out frequent ones. The emitter
 * pointer is shared under a mutex; emit_event takes its own reference, so the object lives through
 * the call even if another thread replaces it. Progress records become JSON here, and a pacer per
 * operation decides which reports go on to be sent.
 */
#include "lib/eventos.h"
#include "lib/costuras.h"
#include "plataforma/campos_json.h"

#include <mutex>

namespace lib {
namespace {
std::mutex mutex_emisor;
std::shared_ptr<EmisorEventos> emisor_actual;
}  // namespace

void set_event_emitter(std::shared_ptr<EmisorEventos> emisor) {
  std::lock_guard<std::mutex> g(mutex_emisor);
  emisor_actual = std::move(emisor);
}

std::shared_ptr<EmisorEventos> event_emitter() {
  std::lock_guard<std::mutex> g(mutex_emisor);
  return emisor_actual;
}

bool emit_event(std::string_view nombre, const nlohmann::ordered_json& payload) {
  // The emitter is called outside the lock: a slow window never blocks a setter.
  auto emisor = event_emitter();
  if (!emisor) return false;
  // An exception from the emitter counts as an event not sent, so it does not reach the operation
  // that reports.
  try {
    return emisor->emit(nombre, payload);
  } catch (...) {
    return false;
  }
}

nlohmann::ordered_json to_json(const ActionProgress& a) {
  using A = ActionProgress;
  return plataforma::json_de_campos(a, "hechos", &A::hechos, "total", &A::total, "bytes", &A::bytes, "bytes_total",
                                    &A::bytes_total, "actual", &A::actual, "tipica", &A::tipica, "disco", &A::disco);
}

nlohmann::ordered_json to_json(const MoveDetail& d) {
  using M = MoveDetail;
  return plataforma::json_de_campos(d, "origen", &M::origen, "destino", &M::destino, "fase", &M::fase,
                                    "bytes_retomados", &M::bytes_retomados, "archivos_retomados",
                                    &M::archivos_retomados);
}

bool emit_action_progress(const ActionProgress& avance) { return emit_event(EVENTO_AVANCE_ACCION, to_json(avance)); }
bool emit_move_detail(const MoveDetail& detalle) { return emit_event(EVENTO_DETALLE_MOVER, to_json(detalle)); }

ProgressPacer::ProgressPacer(std::function<Reloj::time_point()> reloj)
    : reloj_(reloj ? std::move(reloj) : costuras::pacer_clock()) {
  ultimo_ = (reloj_ ? reloj_() : Reloj::now()) - std::chrono::seconds(1);
}

bool ProgressPacer::due(const ActionProgress& a) {
  // Deciding and keeping the time under one lock: two reports never both pass within 150 ms.
  std::lock_guard g(m_);
  const auto t = reloj_ ? reloj_() : Reloj::now();
  // A clock that reads earlier than the last send counts as no time passed. Fractions are cut:
  // 149.9 ms gives 149 and waits, 150 passes.
  const auto ms = t < ultimo_ ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(t - ultimo_).count();
  // Equal counts pass whatever the time, 0 of 0 included. A dropped report leaves ultimo_ alone,
  // so steady reports cannot push the next send back.
  if (ms < 150 && a.hechos != a.total) return false;
  ultimo_ = t;
  return true;
}

void throttled_action_progress(ProgressPacer& ritmo, const ActionProgress& avance) {
  if (ritmo.due(avance)) emit_action_progress(avance);
}

}  // namespace lib
