// Rates from pairs of raw samples, the program's own process tree and the
// half-and-half means of a test phase.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "diagnostico/diagnostico.h"

namespace diagnostico {

namespace {
// Subtraction that stops at 0: a counter that went back, say from 500 to 20, counts as no movement
// instead of a huge unsigned number.
std::uint64_t menos(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }
}  // namespace

// Gathers parent links from all samples, so a child that lived through only some of them is still
// found. When an id appears with different parents, the later sample's link wins.
OwnPids collect_own_process_ids(std::uint32_t propio, const std::vector<RawActivitySample>& muestras) {
  std::unordered_map<std::uint32_t, std::uint32_t> padres;
  padres.reserve(1024);
  for (const auto& m : muestras)
    for (const auto& [pid, p] : m.procesos) padres[pid] = p.padre;
  OwnPids r{propio};
  // Repeats until a pass adds nothing, because the map has no useful order: with 100 as own id,
  // 300 (child of 200) may be visited before 200 (child of 100) and has to wait for the next pass.
  for (bool creció = true; creció;) {
    creció = false;
    for (const auto& [pid, padre] : padres)
      if (pid >= 5 && pid != padre && r.contains(padre) && r.insert(pid).second) creció = true;
  }
  return r;
}

namespace {

// `lista` false leaves the per-process list out: the timeline needs only the
// own-process rate, and names would be copied for every pair.
ActivityDelta comparar(const RawActivitySample& a, const RawActivitySample& b, const OwnPids& propios, bool lista) {
  ActivityDelta d;
  // The floor of one millisecond keeps two samples with equal times from dividing by zero.
  const double t = std::max(b.t - a.t, 0.001);
  if (a.disco && b.disco) {
    d.disk_counters = true;
    d.read_mb_s = double(menos(b.bytes_leidos, a.bytes_leidos)) / 1e6 / t;
    d.write_mb_s = double(menos(b.bytes_escritos, a.bytes_escritos)) / 1e6 / t;
    // The time counters run in units of 100 ns, 1e7 to a second. Over 1 s, an idle time that grew
    // by 2,500,000 is 25 % idle, so 75 % active.
    const double ventana = t * 1e7;
    d.active_pct = std::clamp(100.0 - double(menos(b.tiempo_ocioso, a.tiempo_ocioso)) / ventana * 100.0, 0.0, 100.0);
    const double ocupado =
        double(menos(b.tiempo_lectura, a.tiempo_lectura)) + double(menos(b.tiempo_escritura, a.tiempo_escritura));
    // Read and write time add up over overlapping requests, so this can pass 1: 20,000,000 units
    // of work within 1 s is a mean queue of 2.
    d.average_queue = ocupado / ventana;
    // Request counts are 32-bit counters that wrap.
    const std::uint64_t pedidos = std::uint64_t(std::uint32_t(b.lecturas - a.lecturas)) +
                                  std::uint64_t(std::uint32_t(b.escrituras - a.escrituras));
    // 10,000 units make a millisecond: 20,000,000 units over 1,000 requests is 2 ms each. With no
    // requests the latency stays empty, not 0.
    if (pedidos != 0) d.latency_ms = ocupado / double(pedidos) / 10'000.0;
  }
  double total = 0;
  if (a.cpu && b.cpu) {
    total = double(menos(b.cpu_nucleo, a.cpu_nucleo)) + double(menos(b.cpu_usuario, a.cpu_usuario));
    if (total > 0) {
      // Kernel time includes idle time, hence the subtraction: kernel 700, user 300 and idle 600
      // give 400 busy of 1,000, or 40 %.
      const double ocupado = std::max(total - double(menos(b.cpu_ocioso, a.cpu_ocioso)), 0.0);
      d.cpu_busy_pct = std::min(100.0, ocupado / total * 100.0);
    }
  }
  if (a.procesos.empty()) return d;
  // Both tables are ordered by id: one walk side by side finds each earlier entry.
  auto it = a.procesos.begin();
  for (const auto& [pid, p] : b.procesos) {
    while (it != a.procesos.end() && it->first < pid) ++it;
    if (pid == 0) continue;
    // A process needs an entry in both samples. The name is compared too, since Windows reuses ids
    // and a new program must not be measured against an old one's counters.
    if (it == a.procesos.end() || it->first != pid || it->second.nombre != p.nombre) continue;
    const double r = double(menos(p.bytes_leidos, it->second.bytes_leidos)) / 1e6 / t;
    const double w = double(menos(p.bytes_escritos, it->second.bytes_escritos)) / 1e6 / t;
    // Own processes go into the totals and never into the list, whichever way `lista` is set.
    if (!propios.empty() && propios.contains(pid)) {
      d.own_mb_s += r + w;
      d.own_read_mb_s += r;
      d.own_write_mb_s += w;
      continue;
    }
    if (!lista) continue;
    // cpu_busy_pct is set only when total is above 0, so testing it also guards this division.
    const double cpu = d.cpu_busy_pct ? double(menos(p.cpu, it->second.cpu)) / total * 100.0 : 0.0;
    if (r + w > 0 || cpu > 0) d.processes.push_back({p.nombre, r, w, pid, cpu});
  }
  return d;
}

}  // namespace

ActivityDelta compare_activity_samples(const RawActivitySample& a, const RawActivitySample& b, const OwnPids& propios) {
  return comparar(a, b, propios, true);
}

// A running total, not a rate. The disk's counters cover the traffic of every program; without
// them only the own processes are summed, and a sum of 0 there counts as no reading.
std::optional<std::uint64_t> bytes_moved_so_far(const OwnPids& propios, const RawActivitySample& m) {
  if (m.disco) return m.bytes_leidos + m.bytes_escritos;
  if (propios.empty()) return std::nullopt;
  std::uint64_t s = 0;
  for (const auto& [pid, p] : m.procesos)
    if (propios.contains(pid)) s += p.bytes_leidos + p.bytes_escritos;
  if (s == 0) return std::nullopt;
  return s;
}

std::string_view phase_name(std::uint8_t fase) {
  static constexpr std::string_view NOMBRES[] = {"antes", "preparando", "escritura", "lectura", "aleatoria"};
  return fase < 5 ? NOMBRES[fase] : "despues";
}

std::vector<ActivitySample> build_activity_samples(const std::vector<RawActivitySample>& m, const OwnPids& propios) {
  std::vector<ActivitySample> r;
  // Each point covers the stretch since the previous sample, so n samples give n - 1 points, each
  // with the later sample's time and phase.
  for (std::size_t i = 1; i < m.size(); ++i) {
    const ActivityDelta d = comparar(m[i - 1], m[i], propios, false);
    ActivitySample s;
    s.t = round2(m[i].t);
    s.fase = phase_name(m[i].fase);
    // Without the disk's own counters the test's reads and writes are what
    // the disk did: the chart draws them instead of a flat 0.
    s.disco_lectura_mb_s = round2(d.disk_counters ? d.read_mb_s : d.own_read_mb_s);
    s.disco_escritura_mb_s = round2(d.disk_counters ? d.write_mb_s : d.own_write_mb_s);
    s.activo_pct = round2(d.active_pct);
    s.cola = m[i].disco ? m[i].cola : 0;
    // Without disk counters the disk rates are 0, and the lower bound keeps the own traffic from
    // turning this negative.
    s.otros_mb_s = round2(std::max(d.read_mb_s + d.write_mb_s - d.own_mb_s, 0.0));
    s.cpu_pct = round2(d.cpu_busy_pct.value_or(0));
    s.temperatura = m[i].temperatura;
    r.push_back(std::move(s));
  }
  return r;
}

double sample_read_rate(const ActivitySample& s) { return s.disco_lectura_mb_s; }
double sample_write_rate(const ActivitySample& s) { return s.disco_escritura_mb_s; }

std::vector<double> pair_values_in_phase(const std::vector<ActivitySample>& s, std::string_view fase, SampleRate r) {
  std::vector<double> v;
  // Each point already spans two raw samples, so the one before must share the phase: otherwise
  // the rate would mix in traffic from before the phase began. The first point is never used,
  // having none before it.
  for (std::size_t i = 1; i < s.size(); ++i)
    if (s[i - 1].fase == fase && s[i].fase == fase) v.push_back(r(s[i]));
  return v;
}

std::optional<std::pair<double, double>> phase_half_means(const std::vector<ActivitySample>& s, std::string_view fase,
                                                          SampleRate r) {
  const std::vector<double> v = pair_values_in_phase(s, fase, r);
  const std::size_t n = v.size();
  if (n < 4) return std::nullopt;
  // With an odd count the second half takes the extra value: 5 values split into 2 and 3, each sum
  // divided by its own count.
  const std::size_t h = n / 2;
  double a = 0, b = 0;
  for (std::size_t i = 0; i < h; ++i) a += v[i];
  for (std::size_t i = h; i < n; ++i) b += v[i];
  return std::make_pair(a / double(h), b / double(n - h));
}

}  // namespace diagnostico
