#pragma once
// The progress reporter: every 250 ms one `progreso` event built from the
// analysis's ProgressRecord, until the analysis ends or a newer one starts.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "escaneo/progreso.h"
#include "escaneo/tipos.h"
#include "win/reloj.h"

namespace corrida {

// Raised only by `analizar`; a reporter or thread whose value is older stops publishing.
std::atomic<std::uint64_t>& analysis_generation();

struct ReporterStart {
  std::shared_ptr<escaneo::ProgressRecord> progreso;
  std::vector<std::string> raices;
  std::vector<std::optional<std::uint64_t>> estimados;
  std::shared_ptr<const escaneo::Reglas> reglas;
  win::Monotono::time_point inicio;
  std::shared_ptr<std::atomic<bool>> terminado;
  std::uint64_t generacion = 0;
  // Seams for tests: the event sink and the pause between cycles.
  std::function<bool(const nlohmann::ordered_json&)> emitir;
  std::function<void(std::chrono::milliseconds)> dormir;
};

// One payload, keys in the event's order.
nlohmann::ordered_json progress_payload(escaneo::ProgressRecord& progreso, const std::vector<std::string>& raices,
                                        const std::vector<std::optional<std::uint64_t>>& estimados,
                                        const escaneo::Reglas& reglas, win::Monotono::time_point inicio);

// The reporter loop; returns when its analysis has ended or was replaced.
void run_progress_reporter(const ReporterStart& inicio);

}  // namespace corrida
