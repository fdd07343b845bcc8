/*
 * Declares the path from one drive's readings to a finished report: diagnose_speed_test takes
 * DiagnosisInputs and returns a SlownessDiagnosis, which write_diagnosis_json turns into JSON. The
 * activity functions compare running counters in pairs, giving an ActivityDelta for two samples or
 * a row of ActivitySample points for a series. OwnPids separates the program's own traffic from
 * that of others in both. ProcessRate lists are folded into ProgramGroups, from which the
 * DiagnosisProcess rows are drawn. Report texts travel in pairs, the English one marked `_en`.
 */
#pragma once
// The slowness diagnosis engine: everything gathered around one drive in,
// one bilingual report out. Pure computation over its input: no clock, file,
// device, thread or lock, so this library links none of the layer.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "idioma/cifras.h"

#include "salud/eventos.h"
#include "salud/identificacion.h"
#include "salud/informe.h"
#include "salud/muestreo.h"
#include "salud/seguridad_volumen.h"
#include "salud/velocidad.h"

namespace diagnostico {

using salud::DiskLinkInfo;
using salud::RawActivitySample;

struct PowerScheme {
  std::string guid;  // lower-case, 36 characters
  std::string name;  // friendly name, may be empty
};

// While `known` is false the four bytes are mere defaults: a battery_percent of 0 then says
// nothing about the battery.
struct PowerStatus {
  bool known = false;
  std::uint8_t ac_line_status = 0, battery_flag = 0, battery_percent = 0, system_status_flag = 0;
};

struct MemoryStatus {
  std::uint32_t load_pct = 0;
  std::uint64_t total_bytes = 0, available_bytes = 0;
};

// Optional members keep "not obtained" apart from a real zero or an empty list. `now` and
// `process_id` are handed in because the engine reads neither clock nor system, so equal inputs
// can be replayed.
struct DiagnosisInputs {
  std::string drive;  // "X:"
  std::optional<std::uint32_t> disk_number;
  DiskLinkInfo link_before, link_now;
  std::uint64_t volume_total_bytes = 0, volume_free_bytes = 0;
  std::optional<salud::SpeedTestResult> speed_test;
  std::optional<std::pair<std::int64_t, std::int64_t>> test_window;
  // Must run in time order, as neighbours are subtracted from each other; a single sample yields
  // no rate at all.
  std::vector<RawActivitySample> samples;
  std::optional<salud::HealthReport> health;
  std::optional<std::vector<salud::StorageEvent>> storage_events;
  // The kind of each storage event, same order (the run classifies them);
  // an event without one counts as "other".
  std::vector<salud::StorageEventKind> event_kinds;
  salud::VolumeSecurity volume_security;
  bool is_system_drive = false;
  std::optional<PowerScheme> power_scheme;
  std::optional<std::string> overlay_scheme;
  PowerStatus power_status;
  std::optional<MemoryStatus> memory;
  std::uint64_t now = 0;
  std::uint32_t process_id = 0;
};

struct DiagnosisCondition {
  std::string codigo, titulo, titulo_en, valor, valor_en, estado, explicacion, explicacion_en;
  bool operator==(const DiagnosisCondition&) const = default;
};

// One row of the program table. The `_antes` figures belong to the window before the test and the
// plain ones to the window during it.
struct DiagnosisProcess {
  std::string nombre, nombre_visible;
  std::uint32_t pid = 0;
  std::uint32_t procesos = 0;
  double lectura_mb_s = 0, escritura_mb_s = 0, cpu_pct = 0;
  double lectura_antes_mb_s = 0, escritura_antes_mb_s = 0, cpu_antes_pct = 0;
  std::string tipo, tipo_texto, tipo_texto_en;
  bool pesado = false, se_puede_cerrar = false;
  std::string consejo, consejo_en;
};

struct DiagnosisRecommendation {
  std::string codigo;
  std::uint8_t prioridad = 3;
  std::string texto, texto_en;
  bool operator==(const DiagnosisRecommendation&) const = default;
};

// One chart point, made from two neighbouring raw samples and carrying the time and phase of the
// later one. Its figures are rounded when it is built, so means taken over points use rounded
// values.
struct ActivitySample {
  double t = 0;
  std::string fase;
  // Without disk counters the two disk rates hold the program's own traffic instead, while
  // activo_pct stays 0.
  double disco_lectura_mb_s = 0, disco_escritura_mb_s = 0, activo_pct = 0;
  // 0 stands both for an empty queue and for a sample without disk counters.
  std::uint32_t cola = 0;
  double otros_mb_s = 0, cpu_pct = 0;
  std::optional<std::int32_t> temperatura;
};

// write_diagnosis_json names every member by hand, in this order. A member added here reaches the
// interface only once it is added there too.
struct SlownessDiagnosis {
  std::string letra;
  std::optional<std::uint32_t> disco;
  std::string modelo;
  bool con_prueba = false;
  std::string causa;
  std::string veredicto, veredicto_en, causa_probable, causa_probable_en;
  bool condiciones_ok = true;
  std::vector<DiagnosisCondition> condiciones;
  std::vector<DiagnosisProcess> procesos;
  std::string nota_procesos, nota_procesos_en;
  std::vector<DiagnosisRecommendation> recomendaciones;
  std::vector<ActivitySample> muestras;
};

SlownessDiagnosis diagnose_speed_test(const DiagnosisInputs& in);
// The report as the interface reads it: 16 keys in order, nulls written,
// non-finite numbers as null, floats rounded half away from zero to 2 decimals.
nlohmann::ordered_json write_diagnosis_json(const SlownessDiagnosis& d);

// ---- Activity figures -------------------------------------------------------

using OwnPids = std::set<std::uint32_t>;

// Filled by position in actividad.cpp (name, read, write, id, CPU). Swapping the two rates here
// would still compile and would exchange their values.
struct ProcessRate {
  std::string name;
  double read_mb_s = 0, write_mb_s = 0;
  std::uint32_t pid = 0;
  // Share of the whole machine's CPU time, all cores together; 0 also when the samples have no CPU
  // reading.
  double cpu_busy_pct = 0;
};

// What changed between two raw samples, as rates per second in units of 1,000,000 bytes.
struct ActivityDelta {
  // False leaves the four figures below at their default 0, which then means unmeasured and not
  // idle.
  bool disk_counters = false;
  double read_mb_s = 0, write_mb_s = 0, active_pct = 0, average_queue = 0;
  // Empty when no request was counted between the samples, or without disk counters.
  std::optional<double> latency_ms;
  // Empty when either sample lacks CPU times or they did not advance.
  std::optional<double> cpu_busy_pct;
  // Other programs only, and only those that moved bytes or used CPU time between the samples.
  std::vector<ProcessRate> processes;
  // The sum of the two own rates below.
  double own_mb_s = 0;
  double own_read_mb_s = 0, own_write_mb_s = 0;
};

// `propio` itself is always in the result, even when no sample lists it.
OwnPids collect_own_process_ids(std::uint32_t propio, const std::vector<RawActivitySample>& muestras);
// `antes` must be the earlier sample: the other way round, growing byte counters come out as rates
// of 0.
ActivityDelta compare_activity_samples(const RawActivitySample& antes, const RawActivitySample& despues,
                                       const OwnPids& propios);
// Subtract two results only when both samples have disk counters or both lack them, since the two
// cases count different traffic.
std::optional<std::uint64_t> bytes_moved_so_far(const OwnPids& propios, const RawActivitySample& m);
std::vector<ActivitySample> build_activity_samples(const std::vector<RawActivitySample>& muestras,
                                                   const OwnPids& propios);
// Any number from 5 up is "despues". The view points at constant text and stays valid.
std::string_view phase_name(std::uint8_t fase);

// This and the next function have the shape of SampleRate, so the phase helpers can work on either
// rate.
double sample_read_rate(const ActivitySample& s);
double sample_write_rate(const ActivitySample& s);
using SampleRate = double (*)(const ActivitySample&);
std::vector<double> pair_values_in_phase(const std::vector<ActivitySample>& s, std::string_view fase, SampleRate r);
// First-half mean, then second-half mean, to show whether a speed held up: 100, 100, 50, 50 gives
// (100, 50). Nothing with fewer than 4 usable values.
std::optional<std::pair<double, double>> phase_half_means(const std::vector<ActivitySample>& s, std::string_view fase,
                                                          SampleRate r);

// ---- Program names and the process list ----------------------------------

std::string classify_process_name(std::string_view imagen);

// Holds views only: the texts must outlive every ProcessKind that refers to them.
struct ProcessKind {
  std::string_view tipo, tipo_texto, tipo_texto_en;
  bool pesado, se_puede_cerrar;
  std::string_view consejo, consejo_en;
};
const ProcessKind& process_kind_of(std::string_view imagen);

// One program group under construction.
struct ProgramAggregate {
  DiagnosisProcess fila;
  std::set<std::uint32_t> pids;
  // Starts below 0, the lowest rate or CPU share a ProcessRate gets from a comparison.
  double mayor = -1;
};
using ProgramGroups = std::map<std::string, ProgramAggregate>;

// Fold the before and during windows' process lists into groups.
ProgramGroups group_programs(const std::vector<ProcessRate>* antes, const std::vector<ProcessRate>* durante);
// Takes groups one at a time; nothing once the map is exhausted.
std::optional<DiagnosisProcess> next_listed_process(ProgramGroups& grupos);
double process_score(const DiagnosisProcess& p);
// At most five rows, by score then `nombre`.
std::vector<DiagnosisProcess> rank_processes(ProgramGroups grupos);

// ---- Texts ----------------------------------------------------------------

using idioma::format_decimal;
using idioma::format_size;
using idioma::format_thousands;
using idioma::join_with_conjunction;

double round_half_away(double x);  // to a whole number
double round2(double x);           // to 2 decimals
std::string format_mb_per_s(double v, bool es);
std::string format_percent(std::uint32_t n, bool es);
std::string whole_percent(double v, bool es);  // max(v, 0) rounded, as a percentage
std::string one_decimal(double v, bool es);
std::string storage_event_count_text(std::uint32_t avisos, std::uint32_t reinicios, bool es);
std::string before_during_percent_text(std::optional<double> antes, std::optional<double> durante, bool es);
using HalfPair = std::optional<std::pair<double, double>>;
// Takes the pairs in the form phase_half_means returns them; an empty one means too few values in
// that phase.
std::string half_speed_change_text(const HalfPair& escritura, const HalfPair& lectura, bool es);
std::string top_active_processes_text(const std::vector<DiagnosisProcess>& p, bool durante, bool es);
using NamePair = std::optional<std::pair<std::string, std::string>>;
std::string power_state_text(const NamePair& plan, const NamePair& modo, bool bateria, std::uint8_t pct, bool enchufada,
                             bool es);
std::string capitalize_first(std::string_view t);
std::string lowercase_first(std::string_view t);
std::string unicode_lower(std::string_view t);

using TextPair = std::pair<std::string, std::string>;
std::vector<TextPair> attention_condition_titles(const std::vector<DiagnosisCondition>& c);
std::vector<std::string> first_texts(const std::vector<TextPair>& p);
std::vector<std::string> second_texts(const std::vector<TextPair>& p);
std::string join_texts(const std::vector<std::string>& t, std::string_view palabra);
std::string join_text_pairs(const std::vector<TextPair>& p, bool es);
// The level sits between the two texts, so a positional initialiser must read texto, nivel,
// texto_en.
struct Disturbance {
  std::string texto;
  std::uint8_t nivel = 1;
  std::string texto_en;
};
std::string join_unique_texts(const std::vector<Disturbance>& d, bool es);

// `estado` comes second here but sixth in DiagnosisCondition. All eight are strings, so a call in
// the struct's order compiles and puts texts in the wrong members.
DiagnosisCondition make_condition(std::string codigo, std::string estado, std::string titulo, std::string titulo_en,
                                  std::string valor, std::string valor_en, std::string explicacion,
                                  std::string explicacion_en);
// Adds to the caller's list, with the priority ahead of the texts as in the struct.
void add_recommendation(std::vector<DiagnosisRecommendation>& lista, std::string_view codigo, std::uint8_t prioridad,
                        std::string texto, std::string texto_en);
void sort_recommendations(std::vector<DiagnosisRecommendation>& lista);

}  // namespace diagnostico
