#include "escaneo/progreso.h"

namespace escaneo {

ProgressRecord::ProgressRecord(std::size_t raices, std::size_t reglas_carpeta, std::size_t reglas_archivo)
    : root_progress(raices),
      rule_counters(reglas_carpeta + reglas_archivo + 3),
      folder_rule_count(reglas_carpeta),
      file_rule_count(reglas_archivo) {}

void ProgressRecord::add_rule_match(std::size_t i, std::uint64_t b, std::uint64_t c) {
  if (i >= rule_counters.size()) return;
  if (b) rule_counters[i].bytes.fetch_add(b, std::memory_order_relaxed);
  if (c) rule_counters[i].cantidad.fetch_add(c, std::memory_order_relaxed);
}

std::shared_ptr<ProgressRecord> new_progress_record(std::size_t raices, std::size_t reglas_carpeta,
                                                    std::size_t reglas_archivo) {
  return std::make_shared<ProgressRecord>(raices, reglas_carpeta, reglas_archivo);
}

void set_scan_phase(ProgressRecord& r, std::string_view fase, std::uint64_t total) {
  r.fase.set(std::string(fase));
  r.fase_hechos.store(0);
  r.fase_total.store(total);
  const auto ahora = win::monotono();
  r.phase_starts.con([&](std::vector<PhaseStart>& v) { v.push_back({std::string(fase), ahora}); });
}

}  // namespace escaneo
