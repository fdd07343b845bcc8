// The attribute rows of a drive's own health pages and the report fields they
// give: pure functions of the bytes read.
#include <algorithm>
#include <cstdio>
#include <limits>

#include "salud/constructor.h"
#include "salud/numeros.h"
#include "salud/smart.h"

namespace salud {

namespace {

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kTopeTotales = 100000000000000000ull;  // 10^17 bytes: beyond it a unit guess is wrong

// Multiplies and stops at the maximum instead of wrapping. A wrapped product could look like a
// small, believable total, while the maximum is above kTopeTotales and gets dropped by
// fields_from_smart_rows.
std::uint64_t por(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? kMax64 : r;
}

// Reads `n` little-endian bytes, last one first: 39 30 gives 0x3039, which is 12345. The caller
// must make sure that at + n lies within the data and that n is at most 8.
std::uint64_t le(std::string_view b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | std::uint8_t(b[at + std::size_t(i)]);
  return v;
}

// `ancho` is a minimum, filled with zeros: id 9 becomes "09". A wider value is not cut, and the 16
// digits of a full 64-bit number still fit the buffer.
std::string hex(std::uint64_t v, int ancho) {
  char b[24];
  std::snprintf(b, sizeof b, "%0*llX", ancho, static_cast<unsigned long long>(v));
  return b;
}

AttributeRow fila(std::uint8_t id, std::uint64_t crudo) {
  AttributeRow a;
  a.id = id;
  a.id_hex = hex(id, 2);
  a.crudo = crudo;
  // 12 digits match the 6 raw bytes of a SMART attribute; the NVMe counters may need more.
  a.crudo_hex = hex(crudo, 12);
  return a;
}

void textos(AttributeRow& a, const std::string& es, const std::string& en) {
  a.valor = es;
  a.valor_en = en;
}

std::string envuelto(const char* plantilla, const std::string& x) {
  std::string r = plantilla;
  // The template must contain "{}", because replace throws when find returns npos.
  r.replace(r.find("{}"), 2, x);
  return r;
}

}  // namespace

std::vector<AttributeRow> smart_attribute_rows(std::string_view p, const std::string* umbrales,
                                               const std::string& medio, const std::string& modelo) {
  std::vector<AttributeRow> filas;
  // 362 bytes are 2 leading bytes plus 30 slots of 12. A shorter page gives no rows, and every
  // read below relies on this check.
  if (p.size() < 362) return filas;
  const bool ssd = medio == "SSD";
  const int limite_temp = ssd ? 70 : 55;
  // Null means that no thresholds were read. The rows are still built, but their `umbral` stays
  // empty.
  const bool con_umbrales = umbrales && umbrales->size() >= 4;
  for (std::size_t k = 0; k < 30; ++k) {
    const std::size_t at = 2 + 12 * k;
    const std::uint8_t id = std::uint8_t(p[at]);
    // Id 0 marks an empty slot. Later slots may still be in use, so the loop goes on.
    if (id == 0) continue;
    const std::uint16_t flags = std::uint16_t(le(p, at + 1, 2));
    const std::uint8_t actual = std::uint8_t(p[at + 3]), peor = std::uint8_t(p[at + 4]);
    const std::uint64_t crudo = le(p, at + 5, 6);
    // Some drives pack other data into the upper raw bytes, so plain counters use the low 32 bits:
    // 0x000100002710 reads as 10000.
    const std::uint32_t crudo32 = std::uint32_t(crudo);
    AttributeRow a = fila(id, crudo);
    a.actual = actual;
    a.peor = peor;
    if (con_umbrales) {
      // The threshold is matched by id, not by slot, since the two tables need not share an order.
      // The length is checked at each entry because this table may be shorter than 362 bytes.
      for (std::size_t t = 0; t < 30; ++t) {
        const std::size_t u = 2 + 12 * t;
        if (u + 1 >= umbrales->size()) break;
        if (std::uint8_t((*umbrales)[u]) == id) {
          a.umbral = std::uint8_t((*umbrales)[u + 1]);
          break;
        }
      }
    }
    AttributeClass clase = AttributeClass::kOther;
    if (const auto* info = find_smart_attribute(id)) {
      a.nombre = info->nombre;
      a.nombre_en = info->nombre_en;
      a.explicacion = info->explicacion;
      a.explicacion_en = info->explicacion_en;
      clase = info->clase;
    } else {
      a.nombre = "Atributo del fabricante";
      a.nombre_en = "Vendor-specific attribute";
      a.explicacion = "Dato propio del fabricante: sólo importa si el valor normalizado baja hasta el umbral.";
      a.explicacion_en = "Vendor-specific data: only matters if the normalized value drops to the threshold.";
    }
    // Remaining life makes sense only for an SSD. On any other medium, the undetermined one
    // included, id 231 is read as a temperature and the rest as plain counters.
    if (clase == AttributeClass::kLifePercent && !ssd)
      clase = id == 231 ? AttributeClass::kTemperature : AttributeClass::kOther;
    std::string estado = "ok";
    switch (clase) {
      case AttributeClass::kTemperature: {
        // The low byte is the current temperature; the upper ones may hold other data such as
        // minimum and maximum.
        const unsigned b = unsigned(crudo & 0xFF);
        textos(a, std::to_string(b) + " °C", std::to_string(b) + " °C");
        // Readings of 120 or more are not believable and raise no warning. A hard disk warns from
        // 56 °C, an SSD from 71 °C.
        if (int(b) > limite_temp && b < 120) estado = "atencion";
        break;
      }
      case AttributeClass::kHours:
        textos(a, envuelto("{} h", format_thousands(crudo32, true)),
               envuelto("{} h", format_thousands(crudo32, false)));
        break;
      case AttributeClass::kLifePercent:
        // The percentage is the normalized value, not the raw one, and it warns at 10 or less.
        textos(a, std::to_string(actual) + " % de vida restante", std::to_string(actual) + "% life left");
        if (actual < 11) estado = "atencion";
        break;
      case AttributeClass::kWritten:
      case AttributeClass::kRead: {
        const std::uint64_t bytes = por(crudo, smart_total_unit(modelo));
        textos(a, format_size(bytes, true), format_size(bytes, false));
        break;
      }
      default:
        textos(a, format_thousands(crudo32, true), format_thousands(crudo32, false));
        // A single damaged sector is enough to warn, while transfer errors, often a matter of the
        // cable, are tolerated up to 10.
        if (clase == AttributeClass::kDamage && crudo32 != 0) estado = "atencion";
        if (clase == AttributeClass::kTransferCrc && crudo32 >= 11) estado = "atencion";
        break;
    }
    // Comes last because it overrides the state chosen above. A zero threshold or value does not
    // count. With threshold 10, a value of 10 already trips it: bit 0 of the flags marks a failure
    // warning attribute and gives "falla", otherwise "atencion".
    if (a.umbral && *a.umbral != 0 && actual >= 1 && actual <= *a.umbral) estado = (flags & 1) ? "falla" : "atencion";
    a.estado = estado;
    filas.push_back(std::move(a));
  }
  return filas;
}

// Needs `atributos`, `medio` and `modelo` already filled in. If an id appears twice, its first row
// counts.
void fields_from_smart_rows(HealthReport& r) {
  auto primera = [&](std::uint8_t id) -> const AttributeRow* {
    for (const auto& a : r.atributos)
      if (a.id == id) return &a;
    return nullptr;
  };
  auto bajo32 = [&](std::uint8_t id) -> std::optional<std::uint64_t> {
    if (const auto* a = primera(id)) return std::uint32_t(a->crudo);
    return std::nullopt;
  };
  const bool ssd = r.medio == "SSD";
  r.horas_encendido = bajo32(9);
  r.ciclos_encendido = bajo32(12);
  r.sectores_reasignados = bajo32(5);
  r.sectores_pendientes = bajo32(197);
  r.errores_crc = bajo32(199);
  const auto i187 = bajo32(187), i198 = bajo32(198);
  // Takes the larger of the two counts, as adding them could count the same sector twice. With
  // only one present that one is used, and with none the field stays empty.
  if (i187 && i198) r.sectores_incorregibles = std::max(*i187, *i198);
  else r.sectores_incorregibles = i187 ? i187 : i198;
  r.apagados_inseguros = bajo32(192) ? bajo32(192) : bajo32(174);
  const AttributeRow* t = primera(194);
  if (!t) t = primera(190);
  if (t) {
    const std::int32_t c = std::int32_t(t->crudo & 0xFF);
    // A reading outside 1 to 119 leaves `temperatura` as it was, unlike the counters above, which
    // are cleared when their row is absent.
    if (c >= 1 && c <= 119) r.temperatura = c;
  }
  // Both are cleared first, since only one of them applies to each medium and an old value must
  // not remain.
  r.desgaste_pct = std::nullopt;
  r.arranques_motor = std::nullopt;
  if (ssd) {
    // The ids are in order of preference. A value outside 1 to 100 moves on to the next id; the
    // first good one is turned from life left into wear, so 97 gives 3.
    for (std::uint8_t id : {231, 169, 177, 233, 202, 173}) {
      const auto* a = primera(id);
      if (a && a->actual && *a->actual >= 1 && *a->actual <= 100) {
        r.desgaste_pct = 100u - *a->actual;
        break;
      }
    }
  } else {
    r.arranques_motor = bajo32(4);
  }
  const std::uint64_t unidad = smart_total_unit(r.modelo);
  auto total = [&](std::uint8_t id) -> std::optional<std::uint64_t> {
    const auto* a = primera(id);
    if (!a) return std::nullopt;
    const std::uint64_t b = por(a->crudo, unidad);
    // A total this large means the unit does not fit this drive, so no figure is given instead of
    // an absurd one.
    if (b >= kTopeTotales) return std::nullopt;
    return b;
  };
  r.bytes_escritos = total(241);
  r.bytes_leidos = total(242);
}

void apply_nvme_health_log(HealthReport& r, const NvmeHealthLog& l) {
  r.aviso_critico_nvme = l.aviso_critico;
  // The composite temperature comes first, then the hottest sensor. With neither, the field is
  // cleared so that no old reading remains.
  if (l.compuesta_valida) r.temperatura = l.compuesta;
  else if (!l.sensores.empty()) r.temperatura = *std::max_element(l.sensores.begin(), l.sensores.end());
  else r.temperatura = std::nullopt;
  r.reserva_pct = l.reserva;
  r.reserva_umbral_pct = l.reserva_umbral;
  r.desgaste_pct = l.usado;
  // An NVMe data unit is 1000 blocks of 512 bytes, so 2000 units are 1,024,000,000 bytes.
  const std::uint64_t leidos = por(l.unidades_leidas.saturado(), 512000);
  const std::uint64_t escritos = por(l.unidades_escritas.saturado(), 512000);
  r.bytes_leidos = leidos;
  r.bytes_escritos = escritos;
  r.ciclos_encendido = l.ciclos.saturado();
  r.horas_encendido = l.horas.saturado();
  r.apagados_inseguros = l.apagados_inseguros.saturado();
  r.errores_medio = l.errores_medio.saturado();
  r.entradas_registro_errores = l.entradas_errores.saturado();

  struct Def {
    const char *nombre, *nombre_en, *explicacion, *explicacion_en;
  };
  // `nueva` finds each row at id - 1, so this order is tied to the ids 1 to 17 used below.
  static const Def kFilas[17] = {
      {"Aviso crítico", "Critical warning", "Alarmas que levanta el propio disco. Lo normal es que no haya ninguna.",
       "Alarms raised by the drive itself. Normally there are none."},
      {"Temperatura", "Temperature", "Temperatura actual del disco. Hasta 70 °C es normal en un NVMe trabajando.",
       "Current drive temperature. Up to 70 °C is normal for a busy NVMe."},
      {"Reserva disponible", "Available spare",
       "Bloques de reserva que quedan para reemplazar celdas gastadas. Empieza en 100 %.",
       "Spare blocks left to replace worn cells. Starts at 100%."},
      {"Umbral de reserva", "Available spare threshold",
       "Si la reserva baja de este valor, el disco avisa que está por agotarse.",
       "If the spare drops below this value, the drive warns it is running out."},
      {"Vida consumida", "Percentage used",
       "Cuánto de la vida útil declarada por el fabricante ya se gastó. 100 % no significa que deje de funcionar, pero "
       "ya pasó lo garantizado.",
       "How much of the rated life has been used. 100% does not mean it stops working, but it is past the rated "
       "endurance."},
      {"Datos leídos", "Data read", "Todo lo que la PC leyó del disco en su vida.",
       "Everything the PC has read from the drive."},
      {"Datos escritos", "Data written", "Todo lo que la PC escribió en el disco. Es lo que gasta un SSD.",
       "Everything the PC has written. This is what wears an SSD."},
      {"Pedidos de lectura", "Host read commands", "Cantidad de pedidos de lectura que recibió.",
       "Number of read commands received."},
      {"Pedidos de escritura", "Host write commands", "Cantidad de pedidos de escritura que recibió.",
       "Number of write commands received."},
      {"Tiempo ocupado", "Controller busy time", "Minutos que el disco estuvo atendiendo pedidos.",
       "Minutes the controller spent busy with I/O."},
      {"Ciclos de encendido", "Power cycles", "Cuántas veces se encendió el disco.",
       "How many times the drive was powered on."},
      {"Horas encendido", "Power-on hours", "Cuántas horas estuvo encendido en toda su vida.",
       "Lifetime powered-on hours."},
      {"Apagados inseguros", "Unsafe shutdowns",
       "Veces que se cortó la energía sin que Windows avisara al disco (corte de luz, apagado forzado, cuelgue).",
       "Times power was cut without warning (outage, forced power-off, hang)."},
      {"Errores de integridad de datos", "Media and data integrity errors",
       "Datos que el disco no pudo recuperar. Debería ser cero; si no lo es, haz una copia.",
       "Data the drive could not recover. Should be zero; if not, back up."},
      {"Entradas del registro de errores", "Error log entries",
       "Avisos internos que anotó el disco. Muchos son inofensivos (pedidos no soportados), así que solo no indica un "
       "problema.",
       "Internal notes logged by the drive. Many are harmless (unsupported commands), so by itself it is not a "
       "problem."},
      {"Minutos en temperatura de aviso", "Warning temperature time",
       "Tiempo que pasó por encima de la temperatura de aviso. Si crece, le falta ventilación o un disipador.",
       "Time spent above the warning temperature. If it grows, it needs airflow or a heatsink."},
      {"Minutos en temperatura crítica", "Critical temperature time",
       "Tiempo que pasó por encima de la temperatura crítica.", "Time spent above the critical temperature."},
  };
  auto nueva = [&](int id, std::uint64_t crudo) {
    AttributeRow a = fila(std::uint8_t(id), crudo);
    const Def& d = kFilas[id - 1];
    a.nombre = d.nombre;
    a.nombre_en = d.nombre_en;
    a.explicacion = d.explicacion;
    a.explicacion_en = d.explicacion_en;
    return a;
  };
  auto miles = [](AttributeRow& a, std::uint64_t v, const char* plantilla = "{}") {
    textos(a, envuelto(plantilla, format_thousands(v, true)), envuelto(plantilla, format_thousands(v, false)));
  };
  auto pct = [](AttributeRow& a, unsigned v) { textos(a, std::to_string(v) + " %", std::to_string(v) + "%"); };
  std::vector<AttributeRow> filas;

  AttributeRow f1 = nueva(1, l.aviso_critico);
  const auto avisos = nvme_warning_texts(l.aviso_critico);
  std::vector<std::string> es, en;
  bool grave = false;
  for (const auto& a : avisos) {
    es.push_back(a.texto);
    en.push_back(a.texto_en);
    // One grave warning among several is enough to mark the whole row as "falla".
    grave = grave || a.grave;
  }
  auto unir = [](const std::vector<std::string>& v, const char* nada) {
    if (v.empty()) return std::string(nada);
    std::string r;
    for (std::size_t i = 0; i < v.size(); ++i) r += (i ? "; " : "") + v[i];
    return r;
  };
  textos(f1, unir(es, "Ninguno"), unir(en, "None"));
  // Any other nonzero value gives "atencion", even if no text came back for its bits.
  f1.estado = grave ? "falla" : l.aviso_critico ? "atencion" : "ok";
  filas.push_back(f1);

  // The raw field is unsigned, so a composite of zero or below is stored as 0 while the text still
  // shows the real figure.
  AttributeRow f2 = nueva(2, l.compuesta_valida && l.compuesta >= 1 ? std::uint64_t(l.compuesta) : 0);
  if (l.compuesta_valida) {
    const std::string t = std::to_string(l.compuesta) + " °C";
    textos(f2, t, t);
    // Uses the drive's own critical limit when the report already has one, but 75 °C warns in any
    // case, even if that limit is higher.
    if ((r.temperatura_critica && l.compuesta >= *r.temperatura_critica) || l.compuesta >= 75) f2.estado = "atencion";
  } else {
    textos(f2, "—", "—");
  }
  filas.push_back(f2);

  AttributeRow f3 = nueva(3, l.reserva);
  pct(f3, l.reserva);
  // Warns within ten points of the threshold, with the limit held to 100. For threshold 10 the
  // limit is 20: a spare of 9 is "falla", 15 is "atencion" and 20 is "ok".
  const unsigned margen = l.reserva_umbral >= 90 ? 100u : unsigned(l.reserva_umbral) + 10;
  f3.estado = l.reserva < l.reserva_umbral ? "falla" : l.reserva < margen ? "atencion" : "ok";
  filas.push_back(f3);
  AttributeRow f4 = nueva(4, l.reserva_umbral);
  pct(f4, l.reserva_umbral);
  filas.push_back(f4);
  AttributeRow f5 = nueva(5, l.usado);
  pct(f5, l.usado);
  // The figure may pass 100, as it measures rated endurance and not what is physically left.
  f5.estado = l.usado >= 100 ? "falla" : l.usado >= 90 ? "atencion" : "ok";
  filas.push_back(f5);
  AttributeRow f6 = nueva(6, l.unidades_leidas.saturado());
  textos(f6, format_size(leidos, true), format_size(leidos, false));
  filas.push_back(f6);
  AttributeRow f7 = nueva(7, l.unidades_escritas.saturado());
  textos(f7, format_size(escritos, true), format_size(escritos, false));
  filas.push_back(f7);
  // The order must match the ids 8 to 15, because the loop derives both the id and the unit from
  // the position: index 2 is id 10, in minutes, and index 4 is id 12, in hours.
  const Contador128* resto[] = {&l.lecturas, &l.escrituras,         &l.tiempo_ocupado, &l.ciclos,
                                &l.horas,    &l.apagados_inseguros, &l.errores_medio,  &l.entradas_errores};
  for (int i = 0; i < 8; ++i) {
    const int id = 8 + i;
    const std::uint64_t v = resto[i]->saturado();
    AttributeRow a = nueva(id, v);
    miles(a, v, id == 10 ? "{} min" : id == 12 ? "{} h" : "{}");
    // Only media errors change the state here. Unsafe shutdowns and log entries are shown but do
    // not warn by themselves.
    if (id == 14 && v != 0) a.estado = "atencion";
    filas.push_back(a);
  }
  AttributeRow f16 = nueva(16, l.minutos_aviso);
  miles(f16, l.minutos_aviso, "{} min");
  // Up to an hour above the warning temperature is tolerated, while the critical row warns from
  // the first minute.
  if (l.minutos_aviso >= 61) f16.estado = "atencion";
  filas.push_back(f16);
  AttributeRow f17 = nueva(17, l.minutos_critica);
  miles(f17, l.minutos_critica, "{} min");
  if (l.minutos_critica != 0) f17.estado = "atencion";
  filas.push_back(f17);
  // Replaces all former rows at once, so running this again does not pile them up.
  r.atributos = std::move(filas);
}

}  // namespace salud
