#pragma once
// Events pushed to the window. The shell (src/app) installs the emitter at
// start-up; until then, and in the windowless modes, sends just fail.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lib {

class EmisorEventos {
 public:
  virtual ~EmisorEventos() = default;
  // Sends one event to every window; false when it could not be sent.
  virtual bool emit(std::string_view nombre, const nlohmann::ordered_json& payload) = 0;
};

// Process-wide emitter; nullptr removes it.
void set_event_emitter(std::shared_ptr<EmisorEventos> emisor);
std::shared_ptr<EmisorEventos> event_emitter();
// Sends through the installed emitter; false without one or when it fails.
bool emit_event(std::string_view nombre, const nlohmann::ordered_json& payload);

inline constexpr std::string_view EVENTO_AVANCE_ACCION = "avance-accion";
inline constexpr std::string_view EVENTO_DETALLE_MOVER = "detalle-mover";
inline constexpr std::string_view EVENTO_DETALLE_MUDANZA = "detalle-mudanza";

struct ActionProgress {
  std::uint64_t hechos = 0;
  std::uint64_t total = 0;
  std::uint64_t bytes = 0;
  std::uint64_t bytes_total = 0;
  std::string actual;
  std::uint64_t tipica = 0;  // MB/s of the drive, 0 when unknown
  std::string disco;
  bool operator==(const ActionProgress&) const = default;
};

struct MoveDetail {
  std::string origen;
  std::string destino;
  std::string fase;  // "contando", "copiando", "borrando"
  std::uint64_t bytes_retomados = 0;
  std::uint64_t archivos_retomados = 0;
};

nlohmann::ordered_json to_json(const ActionProgress& avance);
nlohmann::ordered_json to_json(const MoveDetail& detalle);

// Callers ignore the answer: a lost progress event never stops an operation.
bool emit_action_progress(const ActionProgress& avance);
bool emit_move_detail(const MoveDetail& detalle);

// The pace of one operation's progress events: the time of the last send,
// behind its own lock, first set one second back so the first report goes
// out at once. Reports may come from several threads.
class ProgressPacer {
 public:
  using Reloj = std::chrono::steady_clock;
  explicit ProgressPacer(std::function<Reloj::time_point()> reloj = {});
  // True when `avance` is due: 150 ms or more since the last one that was, or
  // its done count equals its total (the closing report); the time is kept.
  bool due(const ActionProgress& avance);

 private:
  std::function<Reloj::time_point()> reloj_;
  std::mutex m_;
  Reloj::time_point ultimo_;
};

// Test binaries only: the clock of the pacers made without one from now on
// (empty: the steady clock).
void set_pacer_clock_for_test(std::function<ProgressPacer::Reloj::time_point()> reloj);

// `avance` sent as `avance-accion` when the pacer says it is due, else dropped.
void throttled_action_progress(ProgressPacer& ritmo, const ActionProgress& avance);

}  // namespace lib
