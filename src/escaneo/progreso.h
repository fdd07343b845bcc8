#pragma once
// Live state of one analysis, shared by the run, its walks and the reporter.
// Counters and flags are atomics; every text or list field has its own lock,
// held only for one copy, replacement or append.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/protegido.h"
#include "win/reloj.h"

namespace escaneo {

struct RootProgress {
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> archivos{0};
  std::atomic<bool> terminada{false};
};

struct RuleMatchCounter {
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> cantidad{0};
};

struct PlaceFinding {
  std::string id;
  std::uint64_t bytes = 0;
  std::uint64_t cantidad = 0;
};

struct PhaseStart {
  std::string codigo;
  win::Monotono::time_point inicio;
};

struct IncrementalNote {
  std::uint64_t desde = 0;
  std::uint64_t cambios = 0;
};

struct ProgressRecord {
  ProgressRecord(std::size_t raices, std::size_t reglas_carpeta, std::size_t reglas_archivo);
  ProgressRecord(const ProgressRecord&) = delete;
  ProgressRecord& operator=(const ProgressRecord&) = delete;

  // Sizes fixed at creation: the vectors are never resized, so their atomics
  // can be reached without a lock.
  std::vector<RootProgress> root_progress;
  std::vector<RuleMatchCounter> rule_counters;  // folder rules, file rules, 3 built-in kinds
  std::size_t folder_rule_count = 0;
  std::size_t file_rule_count = 0;

  std::atomic<std::uint64_t> archivos{0};
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> carpetas{0};
  lib::Protegido<std::string> actual;
  lib::Protegido<std::vector<PlaceFinding>> place_findings;

  lib::Protegido<std::string> fase;
  std::atomic<std::uint64_t> fase_hechos{0};
  std::atomic<std::uint64_t> fase_total{0};
  lib::Protegido<std::vector<PhaseStart>> phase_starts;

  std::atomic<std::uint64_t> places_done{0};
  lib::Protegido<std::vector<std::string>> places_running;
  lib::Protegido<std::vector<std::string>> places_unmeasured;

  std::atomic<std::uint64_t> cambios_desde{0};
  lib::Protegido<std::optional<IncrementalNote>> incremental_note;

  // Only ever go from false to true.
  std::atomic<bool> cancel_requested{false};
  std::atomic<bool> places_stop{false};
  std::atomic<bool> results_now{false};
  std::atomic<bool> duplicates_unfinished{false};
  std::atomic<bool> completo{false};

  // Counter indexes of the three built-in kinds.
  std::size_t versiones_index() const { return folder_rule_count + file_rule_count; }
  std::size_t nube_libera_index() const { return versiones_index() + 1; }
  std::size_t viejos_sistema_index() const { return versiones_index() + 2; }

  // Adds to the counter at i; an index past the list changes nothing.
  void add_rule_match(std::size_t i, std::uint64_t bytes_, std::uint64_t cantidad_);
  bool cancelled() const { return cancel_requested.load(std::memory_order_relaxed); }
};

std::shared_ptr<ProgressRecord> new_progress_record(std::size_t raices, std::size_t reglas_carpeta,
                                                    std::size_t reglas_archivo);

// Enters a phase: replaces `fase`, resets the done count, stores the total
// and appends (key, now) to `phase_starts`.
void set_scan_phase(ProgressRecord& registro, std::string_view fase, std::uint64_t total);

}  // namespace escaneo
