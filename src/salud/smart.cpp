/*
 * Turns raw drive data into typed values: it explains SMART attributes by id and decodes three
 * binary buffers, the NVMe health page, the device descriptor and the temperature property. The
 * parsers share one little-endian reader that checks no bounds, so each tests the buffer's size
 * before reading. A buffer that is too short gives nothing, while a single temperature outside its
 * plausible range is left out without losing the others. Nothing here talks to a drive or keeps
 * state between calls.
 */
#include "salud/smart.h"

#include <algorithm>
#include <array>
#include <limits>

#include "plataforma/texto.h"
#include "win/proceso.h"

namespace salud {

namespace {

using C = AttributeClass;

// Rows must stay in ascending id order with no id twice, because the lookup is a binary search and
// a misplaced row could hide itself or others. A row holds id, class, Spanish name, English name,
// Spanish explanation and English explanation. Names are not keys: 171 and 181 share theirs, as do
// 172 and 182. Ids whose meaning depends on the brand, such as 202, 230 and 233, have the class
// kOther.
constexpr SmartAttributeInfo kTabla[] = {
    {1, C::kOther, "Errores de lectura", "Read error rate",
     "Ritmo de errores al leer. En muchos discos el número crudo es interno y no dice nada solo: importa el valor "
     "normalizado.",
     "Rate of read errors. On many drives the raw number is internal and meaningless by itself: the normalized value "
     "is what matters."},
    {2, C::kOther, "Rendimiento general", "Throughput performance",
     "Medida interna del rendimiento del disco. Sólo preocupa si el valor normalizado baja hasta el umbral.",
     "The drive's own measure of its throughput. Only a concern if the normalized value drops to the threshold."},
    {3, C::kOther, "Tiempo de arranque del motor", "Spin-up time",
     "Cuánto tarda el motor en llegar a su velocidad. Si el valor normalizado cae mucho, el motor se está gastando.",
     "How long the motor takes to reach full speed. A large drop of the normalized value means a tiring motor."},
    {4, C::kCounts, "Arranques del motor", "Start/stop count",
     "Cuántas veces arrancó y paró el motor. Sólo informativo.",
     "How many times the motor started and stopped. Informational only."},
    {5, C::kDamage, "Sectores reasignados", "Reallocated sectors",
     "Partes del disco que se dañaron y fueron reemplazadas por reservas. Lo ideal es cero; si sube, el disco se está "
     "degradando: haz una copia.",
     "Damaged areas replaced with spare ones. Zero is ideal; if it grows, the drive is degrading: back up."},
    {7, C::kOther, "Errores de posicionamiento", "Seek error rate",
     "Ritmo de errores al mover el cabezal. El número crudo suele ser interno: importa el valor normalizado.",
     "Rate of errors while moving the heads. The raw number is usually internal: the normalized value is what "
     "matters."},
    {8, C::kOther, "Rendimiento del posicionamiento", "Seek time performance",
     "Qué tan rápido mueve el cabezal. Si baja mucho, la mecánica puede estar gastada.",
     "How fast the heads move. A large drop can mean worn mechanics."},
    {9, C::kHours, "Horas encendido", "Power-on hours", "Cuántas horas estuvo encendido el disco en toda su vida.",
     "How many hours the drive has been powered on in its lifetime."},
    {10, C::kDamage, "Reintentos de arranque del motor", "Spin retry count",
     "Veces que el motor no arrancó a la primera. Debería ser cero; si sube, puede fallar la mecánica o la "
     "alimentación.",
     "Times the motor did not spin up on the first try. Should be zero; if it grows, the mechanics or the power may be "
     "failing."},
    {11, C::kOther, "Reintentos de calibración", "Calibration retry count",
     "Veces que el disco tuvo que repetir la calibración del cabezal. Sólo importa si crece rápido.",
     "Times the drive had to repeat the head calibration. Only matters if it grows quickly."},
    {12, C::kCounts, "Ciclos de encendido", "Power cycle count", "Cuántas veces se encendió el disco.",
     "How many times the drive was powered on."},
    {13, C::kOther, "Errores de lectura leves", "Soft read error rate",
     "Lecturas que salieron mal pero se corrigieron al repetirlas. Sólo preocupa si el valor normalizado baja hasta "
     "el umbral.",
     "Reads that went wrong but were corrected on retry. Only a concern if the normalized value drops to the "
     "threshold."},
    {169, C::kLifePercent, "Vida restante", "Remaining life",
     "Porcentaje de vida útil que le queda al SSD según el fabricante.",
     "Percentage of rated life left, according to the manufacturer."},
    {170, C::kOther, "Reserva disponible", "Available reserved space",
     "Bloques de reserva que le quedan al SSD para reemplazar celdas gastadas. Si baja mucho, se está agotando.",
     "Spare blocks the SSD has left to replace worn cells. If it drops a lot, the spare is running out."},
    {171, C::kDamage, "Fallas de programación", "Program fail count",
     "Veces que el SSD no pudo grabar en una celda. Debería ser cero; si sube, las celdas se están gastando.",
     "Times the SSD failed to program a cell. Should be zero; if it grows, the cells are wearing out."},
    {172, C::kDamage, "Fallas de borrado", "Erase fail count",
     "Veces que el SSD no pudo borrar un bloque. Debería ser cero; si sube, haz una copia.",
     "Times the SSD failed to erase a block. Should be zero; if it grows, back up."},
    {173, C::kOther, "Desgaste promedio de las celdas", "Average erase count",
     "Cuántas veces, en promedio, se reescribieron las celdas. Es el desgaste normal del SSD.",
     "Average number of times cells were rewritten. Normal SSD wear."},
    {174, C::kPowerLoss, "Cortes de energía inesperados", "Unexpected power loss",
     "Veces que el disco se apagó sin aviso (corte de luz, botón de apagado). Muchos pueden dañar datos.",
     "Times the drive lost power without warning (outage, power button). Many can corrupt data."},
    {177, C::kLifePercent, "Nivel de desgaste", "Wear leveling count",
     "Vida que le queda a las celdas del SSD: empieza en 100 y baja con el uso.",
     "Life left in the SSD cells: starts at 100 and drops with use."},
    {179, C::kOther, "Bloques de reserva usados", "Used reserved blocks",
     "Bloques de reserva que ya se usaron para reemplazar celdas dañadas. Cuantos menos, mejor.",
     "Spare blocks already used to replace damaged cells. The fewer, the better."},
    {180, C::kOther, "Bloques de reserva sin usar", "Unused reserved blocks",
     "Bloques de reserva que todavía quedan libres. Si se acaban, el disco ya no puede reemplazar celdas dañadas.",
     "Spare blocks still free. When they run out, the drive can no longer replace damaged cells."},
    {181, C::kDamage, "Fallas de programación", "Program fail count",
     "Veces que el disco no pudo grabar datos en las celdas. Debería ser cero; si sube, haz una copia.",
     "Times the drive failed to program data into its cells. Should be zero; if it grows, back up."},
    {182, C::kDamage, "Fallas de borrado", "Erase fail count",
     "Veces que el disco no pudo borrar un bloque de celdas. Debería ser cero.",
     "Times the drive failed to erase a block of cells. Should be zero."},
    {183, C::kOther, "Descargadas de velocidad SATA", "SATA downshift errors",
     "Veces que el enlace SATA tuvo que bajar de velocidad. Suele deberse al cable o al puerto.",
     "Times the SATA link had to drop to a lower speed. Usually the cable or the port."},
    {184, C::kDamage, "Errores internos de datos", "End-to-end errors",
     "Datos que se alteraron dentro del propio disco, entre su memoria y las celdas. Debería ser cero; si no, haz una "
     "copia.",
     "Data that changed inside the drive itself, between its cache and the media. Should be zero; if not, back up."},
    {187, C::kDamage, "Errores incorregibles", "Reported uncorrectable errors",
     "Lecturas que el disco no pudo corregir: cada una puede ser un archivo dañado.",
     "Reads the drive could not correct: each one may be a damaged file."},
    {188, C::kOther, "Comandos que tardaron demasiado", "Command timeout",
     "Pedidos que el disco no terminó a tiempo. Unos pocos son normales; muchos apuntan al cable o a la alimentación.",
     "Commands the drive did not finish in time. A few are normal; many point to the cable or the power."},
    {189, C::kOther, "Escrituras con el cabezal alto", "High fly writes",
     "Escrituras hechas con el cabezal más lejos del plato de lo debido, a menudo por golpes o vibración.",
     "Writes made with the head flying higher than it should, often from knocks or vibration."},
    {190, C::kTemperature, "Temperatura del aire", "Airflow temperature", "Temperatura del aire dentro del disco.",
     "Air temperature inside the drive."},
    {191, C::kOther, "Golpes detectados", "G-sense error rate",
     "Golpes o vibraciones fuertes que notó el sensor del disco. Si sube, protégelo de los golpes.",
     "Knocks or strong vibrations noticed by the drive's sensor. If it grows, keep it away from knocks."},
    {192, C::kPowerLoss, "Apagados bruscos", "Power-off retract count",
     "Veces que el disco se apagó de golpe, sin aviso.", "Times the drive was powered off abruptly."},
    {193, C::kOther, "Ciclos de carga del cabezal", "Load/unload cycle count",
     "Veces que el cabezal se estacionó y volvió al plato. Es desgaste normal; los discos aguantan cientos de miles.",
     "Times the heads parked and returned to the platter. Normal wear; drives are rated for hundreds of thousands."},
    {194, C::kTemperature, "Temperatura", "Temperature", "Temperatura actual del disco.", "Current drive temperature."},
    {195, C::kOther, "Errores corregidos por hardware", "Hardware ECC recovered",
     "Errores de lectura que el propio disco corrigió al momento. El número crudo suele ser interno y no indica un "
     "problema.",
     "Read errors the drive corrected on the fly. The raw number is usually internal and not a problem."},
    {196, C::kDamage, "Eventos de reasignación", "Reallocation events",
     "Veces que el disco tuvo que mover datos de una zona dañada a una reserva. Debería ser cero; si sube, haz una "
     "copia.",
     "Times the drive had to move data from a damaged area to a spare one. Should be zero; if it grows, back up."},
    {197, C::kDamage, "Sectores pendientes", "Current pending sectors",
     "Sectores que no se pudieron leer y esperan ser reemplazados. Es de las señales más serias: copia lo importante.",
     "Sectors that could not be read and await replacement. One of the most serious signs: back up now."},
    {198, C::kDamage, "Sectores incorregibles", "Offline uncorrectable",
     "Sectores que el disco no pudo leer ni corregir en su autocontrol. Debería ser cero.",
     "Sectors the drive could not read or fix during self-check. Should be zero."},
    {199, C::kTransferCrc, "Errores de transmisión (CRC)", "UltraDMA CRC errors",
     "Errores en el viaje de los datos entre el disco y la PC. Casi siempre es el cable SATA o el conector, no el "
     "disco.",
     "Errors in transit between drive and PC. Almost always the SATA cable or connector, not the drive."},
    {200, C::kOther, "Errores de escritura", "Write error rate",
     "Ritmo de errores al escribir. Sólo preocupa si el valor normalizado baja hasta el umbral.",
     "Rate of errors while writing. Only a concern if the normalized value drops to the threshold."},
    {202, C::kOther, "Vida consumida / marcas de dirección", "Percent lifetime used / data address mark errors",
     "Según la marca: vida consumida del SSD o errores de marcas de dirección del disco duro.",
     "Depending on the brand: SSD life used or hard-disk address mark errors."},
    {220, C::kOther, "Desplazamiento del plato", "Disk shift",
     "Cuánto se movió el plato de su eje, por golpes o calor. Si crece, el disco sufrió un golpe.",
     "How far the platter has shifted off its axis, from knocks or heat. If it grows, the drive took a knock."},
    {225, C::kOther, "Datos escritos (Intel)", "Host writes (Intel)",
     "Total que la PC escribió en el disco, en unidades propias del fabricante. Sólo informativo.",
     "Total the PC has written to the drive, in the maker's own units. Informational only."},
    {230, C::kOther, "Estado del cabezal / protección", "Head amplitude / life protection",
     "Según la marca: la señal del cabezal o la protección de vida del SSD. Sólo importa si llega al umbral.",
     "Depending on the brand: the head signal or the SSD's life protection. Only matters at the threshold."},
    {231, C::kLifePercent, "Vida restante del SSD", "SSD life left",
     "Porcentaje de vida útil que le queda al SSD: empieza en 100.", "Percentage of rated life left: starts at 100."},
    {232, C::kOther, "Reserva disponible", "Available reserved space",
     "Espacio de reserva que le queda al SSD para reemplazar celdas gastadas. Si se acaba, el disco avisa que está "
     "por fallar.",
     "Spare space the SSD has left to replace worn cells. When it runs out, the drive warns it may fail."},
    {233, C::kOther, "Desgaste / escrito en celdas", "Media wearout / NAND writes",
     "Según la marca: indicador de desgaste o total escrito en las celdas.",
     "Depending on the brand: wear indicator or total written to NAND."},
    {240, C::kOther, "Horas de vuelo del cabezal", "Head flying hours",
     "Horas que el cabezal pasó sobre el plato leyendo o escribiendo. Sólo informativo.",
     "Hours the heads spent over the platter reading or writing. Informational only."},
    {241, C::kWritten, "Total escrito", "Total host writes", "Todo lo que la PC escribió en el disco en su vida.",
     "Everything the PC has written to the drive in its lifetime."},
    {242, C::kRead, "Total leído", "Total host reads", "Todo lo que la PC leyó del disco en su vida.",
     "Everything the PC has read from the drive in its lifetime."},
    {249, C::kOther, "Escrito en las celdas", "NAND writes",
     "Lo que el SSD grabó de verdad en sus celdas, contando su trabajo interno. Suele ser más que lo escrito por la "
     "PC.",
     "What the SSD actually programmed into its cells, internal work included. Usually more than the PC wrote."},
    {254, C::kOther, "Protección contra caídas", "Free fall protection",
     "Veces que el disco detectó una caída y protegió el cabezal. Si sube, el equipo recibe golpes.",
     "Times the drive sensed a fall and protected its heads. If it grows, the computer is taking knocks."},
};

// Reads n bytes as a little-endian number, from the last byte to the first, so each shift makes
// room for the next lower one: the hex bytes 34 12 give 0x12, then 0x1234. The caller must make
// sure that at + n lies inside b, since indexing a string_view is unchecked, and n must not pass
// 8, or the highest bytes are shifted out.
std::uint64_t le(std::string_view b, std::size_t at, int n) {
  std::uint64_t v = 0;
  // The unsigned cast matters: where char is signed, a byte of 0x80 or more would extend its sign
  // and set all the higher bits of v.
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | std::uint8_t(b[at + std::size_t(i)]);
  return v;
}

// Turns Kelvin into whole Celsius degrees: 310 gives 37. Only 201 to 499 pass, that is -72 to 226,
// so a field left at 0 becomes no reading instead of -273.
std::optional<std::int32_t> kelvin(std::uint64_t k) {
  if (k < 201 || k > 499) return std::nullopt;
  return std::int32_t(k) - 273;
}

// A descriptor text: at its offset when that lies inside, to the first zero.
std::string texto_en(std::string_view b, std::size_t campo) {
  const std::uint64_t off = le(b, campo, 4);
  // Zero means that the descriptor has no such text; an offset past the end would make substr
  // throw.
  if (off == 0 || off >= b.size()) return {};
  std::string_view t = b.substr(std::size_t(off));
  // Without a zero byte, find gives npos and the text runs to the end of the buffer.
  t = t.substr(0, t.find('\0'));
  return std::string(plataforma::trim_unicode_space(win::utf8_lossy(t)));
}

}  // namespace

std::span<const SmartAttributeInfo> smart_attribute_table() { return kTabla; }

// The pointer leads into the constant table, so it stays valid for the whole run and is not the
// caller's to free; null means that the id has no row.
const SmartAttributeInfo* find_smart_attribute(std::uint8_t id) {
  const auto it = std::lower_bound(std::begin(kTabla), std::end(kTabla), id,
                                   [](const SmartAttributeInfo& a, std::uint8_t v) { return a.id < v; });
  // The search stops at the first row whose id is not smaller: 6 stops at 7, which is no match,
  // and 255 runs to the end, so the end test must come before the row is read.
  return it != std::end(kTabla) && it->id == id ? &*it : nullptr;
}

// Picks the size of one count in a SMART total from the model name, as makers use different units:
// a raw 1000 stands for 512,000 bytes by default, but for 1000 GiB where the unit is 1073741824.
std::uint64_t smart_total_unit(std::string_view modelo) {
  const std::string m = plataforma::ascii_upper(modelo);
  // This unit is 32 MiB, or 65,536 sectors of 512 bytes. It is tested first, so it wins when the
  // model also holds a name from the list below.
  if (m.find("INTEL") != std::string::npos) return 33554432ull;
  static constexpr const char* kMarcas[] = {"KINGSTON", "SANDISK",   "ADATA", "PNY",           "TEAM",  "PATRIOT",
                                            "GOODRAM",  "TRANSCEND", "LEXAR", "SILICON POWER", "NETAC", "HIKVISION"};
  // A name matches anywhere in the model, even inside a longer word, so a short entry added here
  // may catch other drives. The names share one unit, so their order has no effect.
  for (const char* marca : kMarcas)
    if (m.find(marca) != std::string::npos) return 1073741824ull;
  return 512;
}

// Gives the text of each known bit set in the critical warning byte, in bit order: 0x05 has bits 0
// and 2, so it gives low spare capacity and then degraded reliability. Zero gives an empty list.
std::vector<NvmeWarning> nvme_warning_texts(std::uint8_t aviso) {
  // The position in the array is the bit number, so rows cannot be reordered or inserted in the
  // middle.
  static const NvmeWarning kBits[] = {
      {"La reserva de bloques quedó por debajo del mínimo", "Spare capacity fell below the threshold", true},
      {"La temperatura está fuera de lo seguro", "Temperature is outside the safe range", false},
      {"El disco informa que su confiabilidad se degradó por errores internos",
       "The drive reports degraded reliability due to internal errors", true},
      {"El disco se puso en modo sólo lectura para proteger los datos",
       "The drive switched to read-only mode to protect data", true},
      {"Falló la memoria de respaldo interna", "The volatile memory backup failed", true},
      {"La memoria persistente se puso en sólo lectura", "Persistent memory region became read-only", true},
  };
  std::vector<NvmeWarning> r;
  // The bound equals the number of rows and must grow with them; bits 6 and 7 have no text and are
  // passed over.
  for (int b = 0; b < 6; ++b)
    if (aviso & (1u << b)) r.push_back(kBits[b]);
  return r;
}

// A value with anything in its upper half does not fit in 64 bits, so the maximum is answered:
// alto 1 with bajo 5 would otherwise look like a plain 5.
std::uint64_t Contador128::saturado() const { return alto ? std::numeric_limits<std::uint64_t>::max() : bajo; }

// Reads the NVMe SMART / Health Information page, whose fields sit at fixed offsets in
// little-endian order. Counters keep their 128 bits and their own units; only temperatures are
// converted.
std::optional<NvmeHealthLog> parse_nvme_health_log(std::string_view p) {
  // The last read below ends at byte 215, so the minimum must not fall under 216. A longer buffer
  // is accepted and its tail ignored.
  if (p.size() < kNvmeHealthLogMinimum) return std::nullopt;
  // A page of zeros is a driver that filled nothing in, not a drive at 0.
  if (p.find_first_not_of('\0') == std::string_view::npos) return std::nullopt;
  NvmeHealthLog l;
  l.aviso_critico = std::uint8_t(p[0]);
  // The field starts at the odd offset 1, which the byte-wise reader handles without any
  // alignment. An implausible value leaves both members untouched.
  if (auto c = kelvin(le(p, 1, 2))) {
    l.compuesta_valida = true;
    l.compuesta = *c;
  }
  l.reserva = std::uint8_t(p[3]);
  l.reserva_umbral = std::uint8_t(p[4]);
  // The percentage used may pass 100 on a drive beyond its rated life, so it is kept without a
  // cap.
  l.usado = std::uint8_t(p[5]);
  // The order is that of the page, because the position in this array decides the offset; swapping
  // two entries would silently swap their counters.
  Contador128* contadores[] = {
      &l.unidades_leidas, &l.unidades_escritas,  &l.lecturas,      &l.escrituras,      &l.tiempo_ocupado, &l.ciclos,
      &l.horas,           &l.apagados_inseguros, &l.errores_medio, &l.entradas_errores};
  for (std::size_t i = 0; i < std::size(contadores); ++i) {
    // Counters take 16 bytes each from offset 32, low half first: i = 2 reads at 64 and 72, and
    // the last, i = 9, ends at byte 191, right before the minutes.
    contadores[i]->bajo = le(p, 32 + 16 * i, 8);
    contadores[i]->alto = le(p, 40 + 16 * i, 8);
  }
  l.minutos_aviso = std::uint32_t(le(p, 192, 4));
  l.minutos_critica = std::uint32_t(le(p, 196, 4));
  // Eight two-byte sensors start at 200. Absent ones are left out, so a position in sensores is
  // not a sensor number: with only the first and third present, the list holds two entries.
  for (std::size_t s = 0; s < 8; ++s)
    if (auto c = kelvin(le(p, 200 + 2 * s, 2))) l.sensores.push_back(*c);
  return l;
}

// Reads the Windows STORAGE_DEVICE_DESCRIPTOR layout, whose header holds the bus type and the
// offsets of texts placed later in the same buffer. The whole answer must be passed, not just the
// header, or the texts come out empty.
std::optional<DeviceDescriptor> parse_device_descriptor(std::string_view b) {
  if (b.size() < kDeviceDescriptorMinimum) return std::nullopt;
  if (b.find_first_not_of('\0') == std::string_view::npos) return std::nullopt;
  DeviceDescriptor d;
  // This read ends at byte 31, so the minimum size must be at least 32.
  d.bus = std::uint32_t(le(b, 28, 4));
  d.modelo = texto_en(b, 16);
  d.firmware = texto_en(b, 20);
  d.serie = texto_en(b, 24);
  return d;
}

// Reads the Windows STORAGE_TEMPERATURE_DATA_DESCRIPTOR layout: a 24-byte header with the limits
// and the sensor count, then 16 bytes per sensor. The hottest plausible sensor becomes the current
// temperature; without one there is no answer, even when the limits are present.
std::optional<TemperatureReading> parse_temperature_property(std::string_view b) {
  // 40 is the header plus one sensor, so the header reads stay inside and the later size - 24
  // cannot wrap.
  if (b.size() < 40) return std::nullopt;
  // Going through 16 bits restores the sign: 0xFFF6 becomes -10 instead of 65526.
  const auto s16 = [&](std::size_t at) { return std::int32_t(std::int16_t(std::uint16_t(le(b, at, 2)))); };
  const std::size_t cuenta = std::size_t(le(b, 12, 2));
  if (cuenta == 0) return std::nullopt;
  // The stated count may exceed what the buffer holds: with a count of 5 and 56 bytes, only (56 -
  // 24) / 16 = 2 sensors are read.
  const std::size_t n = std::min(cuenta, (b.size() - 24) / 16);
  std::optional<std::int32_t> mayor;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t t = s16(24 + 16 * i + 2);
    // Zero is taken as a sensor that reports nothing, and values outside -40 to 149 as
    // implausible; the loop goes on with the next sensor.
    if (t == 0 || t < -40 || t > 149) continue;
    // Starting from an empty optional instead of 0 lets readings that are all negative still give
    // their highest: -12 and -5 give -5.
    if (!mayor || t > *mayor) mayor = t;
  }
  if (!mayor) return std::nullopt;
  TemperatureReading r;
  r.actual = *mayor;
  const std::int32_t critica = s16(8), aviso = s16(10);
  // Limits must lie between 1 and 149, stricter than the readings, and are judged one by one, so
  // either may be set without the other.
  if (aviso >= 1 && aviso <= 149) r.aviso = aviso;
  if (critica >= 1 && critica <= 149) r.critica = critica;
  return r;
}

}  // namespace salud
