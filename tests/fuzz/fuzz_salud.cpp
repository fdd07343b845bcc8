// Any bytes through one drive-page decoder (chosen at build time by
// QUORVANE_DECODIFICADOR), then through the rows, the score and the record's
// JSON: nothing may crash, and the judgement must stay within its words and
// range whatever the page says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "roto.h"
#include "salud/consultas.h"
#include "salud/constructor.h"
#include "salud/smart.h"
#include "salud/veredicto.h"

namespace {

void juzgar(salud::HealthReport& r) {
  salud::health_verdict_texts(r);
  const std::string una = salud::to_json(r).dump();
  salud::health_verdict_texts(r);
  if (salud::to_json(r).dump() != una) roto("una segunda pasada cambia el registro");
  if (r.salud_pct && *r.salud_pct > 100) roto("puntaje fuera de 0..100");
  if (r.estado != "bien" && r.estado != "atencion" && r.estado != "falla" && r.estado != "desconocido")
    roto("estado desconocido");
  for (const auto& m : r.motivos)
    if (m.gravedad != "falla" && m.gravedad != "atencion" && m.gravedad != "info") roto("gravedad desconocida");
  if (r.veredicto.empty() || r.veredicto_en.empty()) roto("veredicto vacío");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tam) {
  const std::string_view b(reinterpret_cast<const char*>(datos), tam);
  salud::HealthReport r;
#if QUORVANE_DECODIFICADOR == 1
  // The NVMe health log.
  r.medio = "SSD";
  if (auto l = salud::parse_nvme_health_log(b)) {
    if (tam < salud::kNvmeHealthLogMinimum) roto("página corta leída");
    salud::apply_nvme_health_log(r, *l);
    if (r.atributos.size() != 17) roto("filas NVMe");
  }
#elif QUORVANE_DECODIFICADOR == 2
  // An ATA attribute page; its second half, when there is one, is the
  // threshold page.
  const std::size_t corte = tam > 512 ? 512 : tam;
  const std::string umbrales(b.substr(corte));
  r.medio = tam % 2 ? "SSD" : "HDD";
  r.modelo = tam % 3 ? "INTEL X" : "";
  r.atributos = salud::smart_attribute_rows(b.substr(0, corte), tam > 512 ? &umbrales : nullptr, r.medio, r.modelo);
  if (corte < 362 && !r.atributos.empty()) roto("página corta leída");
  if (r.atributos.size() > 30) roto("más de 30 filas");
  salud::fields_from_smart_rows(r);
  if (r.temperatura && (*r.temperatura < 1 || *r.temperatura > 119)) roto("temperatura SMART fuera de rango");
  if (r.bytes_escritos && *r.bytes_escritos >= 100000000000000000ull) roto("total de 10^17 o más");
#elif QUORVANE_DECODIFICADOR == 3
  // The device descriptor.
  if (auto d = salud::parse_device_descriptor(b)) {
    if (tam < salud::kDeviceDescriptorMinimum) roto("descriptor corto leído");
    r.modelo = d->modelo;
    r.serie = d->serie;
    r.bus = salud::bus_type_name(d->bus);
  }
#elif QUORVANE_DECODIFICADOR == 4
  // The temperature property.
  if (auto t = salud::parse_temperature_property(b)) {
    if (t->actual == 0 || t->actual < -40 || t->actual > 149) roto("temperatura fuera de rango");
    r.temperatura = t->actual;
    r.temperatura_aviso = t->aviso;
    r.temperatura_critica = t->critica;
  }
#elif QUORVANE_DECODIFICADOR == 5
  // NVMe identify and ATA identify.
  if (auto id = salud::parse_nvme_identify(b)) {
    r.modelo = id->model;
    r.temperatura_critica = id->critical_temp_c;
  }
  (void)salud::decode_ata_identify(b);
#else
#error QUORVANE_DECODIFICADOR
#endif
  juzgar(r);
  return 0;
}
