/*
 * Combines a disk's health record with recent storage events, the saved history and an estimate of
 * how long its write allowance will last. The single-disk answer builds the record, sums up the
 * events, runs the history update and then derives the write pace from the saved snapshots. The
 * all-disks document uses the same record and events but leaves out history and pace. The builder
 * and the event query are passed in, and the short overloads only bind the real ones.
 */
#include "salud/salud_disco.h"

#include "plataforma/archivos_atomicos.h"

#include <cmath>
#include <limits>

#include "lib/archivo_datos.h"
#include "lib/carpeta_datos.h"
#include "salud/constructor.h"
#include "salud/inventario.h"
#include "win/archivos.h"
#include "win/carpeta_actual.h"
#include "win/entorno.h"

namespace salud {

namespace {

using ojson = nlohmann::ordered_json;

constexpr std::uint64_t kDia = 86400;
constexpr std::uint64_t kBaseMinima = 7 * kDia;    // 604,800 s
constexpr std::uint64_t kBaseMaxima = 120 * kDia;  // 10,368,000 s
constexpr double kRitmoMinimo = 1048576.0;         // 1 MiB a day

std::uint64_t to_u64_saturating(double x) {
  if (!(x > 0)) return 0;  // also NaN
  if (x >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(x);
}

ojson events_json(const std::vector<StorageEvent>& l) {
  ojson a = ojson::array();
  for (const auto& e : l) a.push_back(to_json(e));
  return a;
}

}  // namespace

ojson to_json(const DiskHealthResult& r) {
  ojson j;
  j["anterior"] = r.anterior ? ojson(*r.anterior) : ojson();
  j["empeoro"] = r.empeoro;
  j["salud"] = to_json(r.salud);
  j["errores"] = events_json(r.errores);
  j["sin_disco"] = events_json(r.sin_disco);
  return j;
}

// Appends without clearing r and drops the events of other disks: for disk 1, one event each of
// disk 1, disk 2 and no disk leaves one in errores and one in sin_disco.
void split_events(const std::vector<StorageEvent>& eventos, std::uint32_t numero, DiskHealthResult& r) {
  for (const auto& e : eventos) {
    if (!e.disco) r.sin_disco.push_back(e);
    else if (*e.disco == numero) r.errores.push_back(e);
  }
}

// Worked example: 10 TB written 30 days ago, 13 TB now and 13% wear give a pace of 100 GB a day
// and a limit of 100 * 13 / 13 = 100 TB; the remaining 87 TB last 870 days, about 2.4 years.
void apply_write_pace(HealthReport& r, const std::vector<FotoSalud>& fotos, std::uint64_t ahora) {
  if (r.serie.empty()) return;
  const FotoSalud* base = nullptr;
  for (const auto& f : fotos) {
    // A snapshot dated after ahora is skipped before the subtraction, which would wrap to a huge
    // unsigned age.
    if (f.serie != r.serie || !f.escritos || ahora < f.fecha) continue;
    const std::uint64_t edad = ahora - f.fecha;
    if (edad < kBaseMinima || edad > kBaseMaxima) continue;
    if (!base || f.fecha < base->fecha) base = &f;
  }
  // A written count below the base would wrap in the same way, so it gives no pace.
  if (!base || !r.bytes_escritos || r.medio != "SSD" || *r.bytes_escritos < *base->escritos) return;
  const double w = double(*r.bytes_escritos);
  const double dias = double(ahora - base->fecha) / double(kDia);
  const double ritmo = double(*r.bytes_escritos - *base->escritos) / dias;
  if (!r.vida_restante) r.vida_restante = RemainingLife{};
  RemainingLife& v = *r.vida_restante;
  v.ritmo_por_dia = to_u64_saturating(ritmo);
  v.ritmo_dias = std::uint32_t(std::llround(dias));
  // At 0 the division below has no meaning, and from 100 no allowance is left to spread; the pace
  // already stored stays.
  if (!r.desgaste_pct || *r.desgaste_pct < 1 || *r.desgaste_pct > 99) return;
  const double limite = 100.0 * w / double(*r.desgaste_pct);
  v.limite_escritura = to_u64_saturating(limite);
  // A pace of zero would divide by zero and a tiny one give absurd years, so only the limit is
  // kept.
  if (ritmo < kRitmoMinimo) return;
  const double anios = (limite - w) / ritmo / 365.0;
  v.anios_ritmo = anios;
  // Beyond 50 years the figure is kept, but no date is set.
  if (anios > 50) return;
  const std::uint64_t resto = to_u64_saturating(anios * 365 * 86400);
  v.fecha_limite = resto > std::numeric_limits<std::uint64_t>::max() - ahora ? std::numeric_limits<std::uint64_t>::max()
                                                                             : ahora + resto;
}

std::variant<DiskHealthResult, std::string> disk_health(std::string_view carpeta_datos, std::uint32_t numero,
                                                        const ReportBuilder& construir, const EventQuery& consulta) {
  auto construido = construir(numero);
  if (auto* error = std::get_if<std::string>(&construido)) return *error;
  DiskHealthResult r;
  r.salud = std::move(std::get<HealthReport>(construido));
  // A failed query counts as no events, so the record is still answered.
  const auto eventos = consulta(30).value_or(std::vector<StorageEvent>{});
  apply_event_summary(r.salud, eventos);
  // Placed after the event summary, so the record handed over includes it, and before the pace
  // fields are filled.
  auto comparacion = update_health_history(carpeta_datos, r.salud);
  r.anterior = comparacion.anterior;
  r.empeoro = std::move(comparacion.empeoro);
  const std::uint64_t ahora = lib::unix_seconds_now();
  const auto fotos = read_health_snapshots(lib::join_path(carpeta_datos, kArchivoSalud));
  apply_write_pace(r.salud, fotos, ahora);
  split_events(eventos, numero, r);
  return r;
}

std::variant<DiskHealthResult, std::string> disk_health(std::string_view carpeta_datos, std::uint32_t numero) {
  return disk_health(carpeta_datos, numero, build_health_report, map_storage_events_to_disks);
}

std::uint64_t warning_window_days(std::uint64_t ahora, std::int64_t desde) {
  // now − desde in 128 bits: desde may be any i64, INT64_MIN included.
  const __int128 diferencia = __int128(ahora) - __int128(desde);
  const __int128 dias = diferencia / __int128(kDia);
  // A desde three and a half days back gives 3 + 1 = 4, the extra day covering the partial one; a
  // desde in the future gives 1 and one a year back gives 90.
  const std::uint64_t atras = dias < 1 ? 0 : dias > 89 ? 89 : std::uint64_t(dias);
  return atras + 1;
}

std::uint32_t count_warnings_since(std::uint32_t numero, std::int64_t desde, const EventQuery& consulta) {
  const auto eventos = consulta(warning_window_days(lib::unix_seconds_now(), desde));
  if (!eventos) return 0;
  std::uint32_t n = 0;
  for (const auto& e : *eventos)
    if (e.disco && *e.disco == numero && e.segundos >= desde) ++n;
  return n;
}

std::uint32_t count_warnings_since(std::uint32_t numero, std::int64_t desde) {
  return count_warnings_since(numero, desde, map_storage_events_to_disks);
}

std::string health_report_text(const std::vector<PhysicalDisk>& discos, const ReportBuilder& construir,
                               const EventQuery& consulta) {
  // One query serves all the disks, so events of no disk are repeated under each.
  const auto eventos = consulta(30).value_or(std::vector<StorageEvent>{});
  ojson doc;
  doc["fisicos"] = to_json(discos);
  ojson salud = ojson::object();
  for (const auto& d : discos) {
    auto construido = construir(d.numero);
    auto* informe = std::get_if<HealthReport>(&construido);
    // A disk whose record fails stays in fisicos but gets no entry in salud.
    if (!informe) continue;
    DiskHealthResult r;
    r.salud = std::move(*informe);
    apply_event_summary(r.salud, eventos);
    split_events(eventos, d.numero, r);
    // The keys are text, so the final byte order puts "10" before "2".
    salud[std::to_string(d.numero)] = to_json(r);
  }
  doc["salud"] = std::move(salud);
  // The generic value's map keeps its keys in byte order at every depth.
  const nlohmann::json ordenado = nlohmann::json::parse(doc.dump(-1, ' ', false, ojson::error_handler_t::replace));
  return ordenado.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

win::CodigoError health_report_json(std::string_view ruta) {
  const auto completa = win::GetFullPathNameW(ruta);
  // A path that cannot be resolved is reported before any disk is queried.
  if (!completa) return completa.error();
  const std::string texto =
      health_report_text(query_disk_inventory(), build_health_report, map_storage_events_to_disks);
  return plataforma::write_named_output(*completa, texto);
}

}  // namespace salud
