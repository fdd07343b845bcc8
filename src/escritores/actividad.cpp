/*
 * Works out which programs are writing to disk, and how free space moves, from the difference
 * between two samples. Each call to quien_escribe takes a new sample, compares it with the
 * baseline kept in the caller's slot and then replaces that baseline. The first call has nothing
 * to compare with, so it reports drives with no change and no writers. Process differences become
 * rates per second, are merged by program, then sorted and cut, in that order. The slot's mutex is
 * held for the whole call, so concurrent calls on one slot run one after another.
 */
#include "escritores/actividad.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "escaneo/discos.h"
#include "plataforma/campos_json.h"
#include "plataforma/texto.h"
#include "win/proceso.h"
#include "win/procesos_io.h"

namespace escritores {

namespace {

constexpr std::size_t kIdsMaximos = 4096;
constexpr std::size_t kFilasMaximas = 12;
// Shortest interval used as a divisor, so two calls close together neither divide by zero nor
// inflate the rates.
constexpr double kSegundosMinimos = 0.2;

}  // namespace

nlohmann::ordered_json to_json(const ProcessWriter& f) {
  using P = ProcessWriter;
  return plataforma::json_de_campos(f, "pid", &P::pid, "nombre", &P::nombre, "ruta", &P::ruta, "escribe", &P::escribe,
                                    "lee", &P::lee);
}

nlohmann::ordered_json to_json(const DriveFreeChange& d) {
  using D = DriveFreeChange;
  return plataforma::json_de_campos(d, "letra", &D::letra, "libre", &D::libre, "cambio", &D::cambio);
}

nlohmann::ordered_json to_json(const WriterActivity& a) {
  using W = WriterActivity;
  return plataforma::json_de_campos(a, "escritores", &W::escritores, "discos", &W::discos, "segundos", &W::segundos);
}

// Falls back to "PID n" when there is no path or when it ends in a backslash.
std::string process_name(std::string_view ruta, std::uint32_t pid) {
  const auto barra = ruta.rfind('\\');
  const std::string_view nombre = barra == std::string_view::npos ? ruta : ruta.substr(barra + 1);
  return nombre.empty() ? "PID " + std::to_string(pid) : std::string(nombre);
}

MuestraProcesos sample_process_io() {
  MuestraProcesos muestra;
  std::vector<win::DWORD> ids(kIdsMaximos);
  win::DWORD bytes = 0;
  if (win::K32EnumProcesses(ids.data(), win::DWORD(ids.size() * 4), &bytes) != win::kErrorSuccess) return muestra;
  // The call reports bytes, and an id takes 4 of them: 800 bytes are 200 processes. Ids past the
  // buffer are not seen.
  const std::size_t n = std::min<std::size_t>(bytes / 4, kIdsMaximos);
  std::u16string imagen(1024, u'\0');
  for (std::size_t i = 0; i < n; ++i) {
    const win::DWORD pid = ids[i];
    // Id 0 is the system idle process, which cannot be opened.
    if (pid == 0) continue;
    // One handle at a time, closed before the next process is looked at.
    auto h = win::OpenProcess(win::kProcessQueryLimitedInformation, false, pid);
    if (!h) continue;
    const auto contadores = win::GetProcessIoCounters(*h);
    // Goes in as the buffer's capacity and comes back as the path's length, so it must be set
    // again for each process.
    win::DWORD tam = win::DWORD(imagen.size());
    const bool con_ruta = win::QueryFullProcessImageNameW(*h, 0, imagen.data(), &tam) == win::kErrorSuccess;
    h->CloseHandle();
    // Without counters there is nothing to compare, but a process whose path could not be read is
    // still kept, named by its id.
    if (!contadores) continue;
    ProcessIoSample s;
    if (con_ruta) s.ruta = win::WideCharToMultiByte(std::u16string_view(imagen.data(), tam));
    s.nombre = process_name(s.ruta, pid);
    s.escrito = contadores->WriteTransferCount;
    s.leido = contadores->ReadTransferCount;
    muestra.insert_or_assign(pid, std::move(s));
  }
  return muestra;
}

MuestraUnidades sample_fixed_drive_space(const std::vector<plataforma::Disco>& unidades) {
  MuestraUnidades m;
  for (const auto& d : unidades)
    if (d.clase == "fijo" && d.total != 0) m.insert_or_assign(d.letra, d.libre);
  return m;
}

double elapsed_seconds(win::Monotono::time_point antes, win::Monotono::time_point ahora) {
  if (ahora < antes) return kSegundosMinimos;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(ahora - antes).count();
  // Whole seconds and the remainder are converted apart: 2,500,000,000 ns is 2 + 0.5.
  const double s = double(ns / 1'000'000'000) + double(ns % 1'000'000'000) / 1e9;
  return std::max(s, kSegundosMinimos);
}

std::uint64_t rate_to_u64(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  // This is 2^64, the first double that does not fit; converting it or anything larger would be
  // undefined, so the result is held at the maximum.
  if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return std::uint64_t(v);
}

std::int64_t rate_to_i64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  // The lower bound is -2^63, which fits exactly, so including it changes nothing.
  if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return std::int64_t(v);
}

// Only processes present in both samples can give a rate; one that started or ended in between is
// left out. `segundos` must be above zero, which elapsed_seconds ensures.
std::vector<ProcessWriter> collect_process_rates(const MuestraProcesos& antes, const MuestraProcesos& ahora,
                                                 double segundos) {
  std::vector<ProcessWriter> filas;
  for (const auto& [pid, s] : ahora) {
    const auto it = antes.find(pid);
    // Another name under the same id: the id went to another program.
    if (it == antes.end() || it->second.nombre != s.nombre) continue;
    // A new instance under the same id starts its counters again.
    const std::uint64_t escrito = s.escrito >= it->second.escrito ? s.escrito - it->second.escrito : 0;
    const std::uint64_t leido = s.leido >= it->second.leido ? s.leido - it->second.leido : 0;
    const std::uint64_t escribe = rate_to_u64(double(escrito) / segundos);
    // The rate is already cut to whole bytes, so a process writing 100 bytes in 200 seconds counts
    // as 0 and is dropped, however much it reads.
    if (escribe == 0) continue;
    filas.push_back({pid, s.nombre, s.ruta, escribe, rate_to_u64(double(leido) / segundos)});
  }
  return filas;
}

namespace {

std::uint64_t suma_tope(std::uint64_t a, std::uint64_t b) {
  // The test subtracts from the maximum because a + b could itself wrap round.
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

// Merges rows with the same path regardless of case, or the same name where no path is known. The
// first row of a group lends its pid, name and path, and the others only add their rates: rows
// writing 300 and 200 become one of 500.
std::vector<ProcessWriter> group_writers_by_program(const std::vector<ProcessWriter>& filas) {
  std::vector<ProcessWriter> grupos;
  std::unordered_map<std::string, std::size_t> donde;
  for (const auto& f : filas) {
    const std::string clave = plataforma::to_lower_unicode(f.ruta.empty() ? f.nombre : f.ruta);
    const auto [it, nuevo] = donde.try_emplace(clave, grupos.size());
    if (nuevo) {
      grupos.push_back(f);
      continue;
    }
    auto& g = grupos[it->second];
    g.escribe = suma_tope(g.escribe, f.escribe);
    g.lee = suma_tope(g.lee, f.lee);
  }
  return grupos;
}

void sort_writers_by_write_rate(std::vector<ProcessWriter>& filas) {
  // Must run after the grouping: cutting single processes first could lose a program whose many
  // small writers add up to a high rate. Equal rates keep their order.
  std::stable_sort(filas.begin(), filas.end(), [](const auto& a, const auto& b) { return a.escribe > b.escribe; });
  if (filas.size() > kFilasMaximas) filas.resize(kFilasMaximas);
}

std::vector<DriveFreeChange> collect_drive_changes(const MuestraUnidades& antes, const MuestraUnidades& ahora,
                                                   double segundos) {
  std::vector<DriveFreeChange> discos;
  for (const auto& [letra, libre] : ahora) {
    const auto it = antes.find(letra);
    // A drive missing from the earlier sample shows no change. The values become doubles before
    // subtracting, since the difference may be negative: from 1000 free to 400 in 2 seconds gives
    // -300.
    const std::int64_t cambio = it == antes.end() ? 0 : rate_to_i64((double(libre) - double(it->second)) / segundos);
    discos.push_back({letra, libre, cambio});
  }
  return discos;
}

void sort_drive_changes_by_letter(std::vector<DriveFreeChange>& discos) {
  // std::string compares as unsigned bytes, a prefix first.
  std::stable_sort(discos.begin(), discos.end(), [](const auto& a, const auto& b) { return a.letra < b.letra; });
}

WriterActivity quien_escribe(RanuraActividad& ranura, const FuentesActividad& fuentes) {
  std::lock_guard<std::mutex> l(ranura.m);
  ActivityBaseline nueva;
  // The time is taken before the samples on every call, so the interval runs between matching
  // points of two rounds.
  nueva.momento = win::monotono();
  nueva.procesos = fuentes.procesos ? fuentes.procesos() : sample_process_io();
  nueva.unidades = sample_fixed_drive_space(fuentes.unidades ? fuentes.unidades() : escaneo::list_drives());
  WriterActivity r;
  if (!ranura.base) {
    for (const auto& [letra, libre] : nueva.unidades) r.discos.push_back({letra, libre, 0});
  } else {
    const double s = elapsed_seconds(ranura.base->momento, nueva.momento);
    r.escritores = group_writers_by_program(collect_process_rates(ranura.base->procesos, nueva.procesos, s));
    sort_writers_by_write_rate(r.escritores);
    r.discos = collect_drive_changes(ranura.base->unidades, nueva.unidades, s);
    r.segundos = s;
  }
  sort_drive_changes_by_letter(r.discos);
  // Replaced last, after the comparison has read the old baseline; if sampling throws, the old one
  // stays in place for the next call.
  ranura.base = std::move(nueva);
  return r;
}

}  // namespace escritores
