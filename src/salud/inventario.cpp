/*
 * Builds the list of physical disks and serves it through a cache. A PowerShell script supplies
 * the base list, and then each drive that can be opened is queried to correct or complete its
 * record. Callers that build a list take a ticket first and hand it back with the result, which
 * lets the cache tell an older build from a newer one.
 */
#include "salud/inventario.h"

#include <utility>

#include "plataforma/programas.h"
#include "plataforma/rutas_protegidas.h"
#include "salud/consultas.h"
#include "salud/numeros.h"
#include "plataforma/texto.h"

namespace salud {

namespace {

bool es_nvme(std::string_view bus) { return plataforma::ascii_equal_ignore_case(bus, "nvme"); }

// Exact, case-sensitive match, unlike es_nvme.
bool pide_ata(std::string_view bus) {
  return bus == "SATA" || bus == "RAID" || bus == "SCSI" || bus == "ATA" || bus == "SAS";
}

// Merges the drive's own answers into d; a query that fails leaves the parsed values as they were.
// The order matters: the ATA page may settle the medium, the seek penalty is asked only if it is
// still empty, and the trim check needs the final medium. The verdict comes last so that it is
// made from the merged record.
void completar(PhysicalDisk& d, win::Dispositivo& h, const DiskNumberMap& mapa) {
  if (es_nvme(d.bus)) {
    if (auto it = mapa.find(d.numero); it != mapa.end()) {
      if (auto l = read_pcie_link_property(it->second)) {
        d.pcie_generacion = l->current_speed;
        // Without a maximum, the current speed stands in for it.
        d.pcie_generacion_max = l->max_speed ? l->max_speed : l->current_speed;
        if (l->current_width) d.pcie_carriles = l->current_width;
      }
    }
    auto p = query_protocol_specific_data(h, kProtocolTypeNvme, kDataTypeIdentify, 1, 4096);
    if (auto* pagina = std::get_if<std::string>(&p))
      if (auto id = parse_nvme_identify(*pagina)) {
        // The drive's serial replaces the parsed one, while its firmware only fills a gap.
        if (!id->serial.empty()) d.serie = id->serial;
        if (d.firmware.empty()) d.firmware = id->firmware;
      }
  } else if (pide_ata(d.bus)) {
    auto p = query_protocol_specific_data(h, kProtocolTypeAta, kDataTypeIdentify, 0, 512);
    if (auto* pagina = std::get_if<std::string>(&p))
      if (auto a = decode_ata_identify(*pagina)) {
        d.sata_gbps_max = a->sata_gbps_max;
        d.sata_gbps = a->sata_gbps;
        if (!d.rpm && d.medio != "SSD" && a->rpm) d.rpm = a->rpm;
        if (d.medio.empty() && a->no_rota) d.medio = "SSD";
      }
  }
  // A seek penalty means moving heads, hence HDD. No usable answer leaves the medium empty.
  if (d.medio.empty()) {
    auto r = query_storage_property(h, kStorageDeviceSeekPenaltyProperty, 12);
    if (auto* b = std::get_if<std::string>(&r))
      if (auto penal = one_byte_answer(*b)) d.medio = *penal ? "HDD" : "SSD";
  }
  // The drive can only turn a reported true into false; an unknown or false state is not asked
  // about.
  if (d.medio == "SSD" && d.trim_activo == std::optional<bool>(true)) {
    auto r = query_storage_property(h, kStorageDeviceTrimProperty, 12);
    if (auto* b = std::get_if<std::string>(&r))
      if (one_byte_answer(*b) == std::optional<bool>(false)) d.trim_activo = false;
  }
  describe_disk_verdict(d);
}

}  // namespace

void complete_from_drives(std::vector<PhysicalDisk>& discos) {
  const DiskNumberMap mapa = map_disk_numbers_to_devices();
  for (auto& d : discos) {
    auto h = open_physical_drive(d.numero, 0);
    auto* manejador = std::get_if<Manejador>(&h);
    // A drive that does not open keeps its parsed data and the verdict it already had.
    if (!manejador) continue;
    completar(d, **manejador, mapa);
  }  // each handle closes before the next drive is opened
}

std::vector<PhysicalDisk> query_disk_inventory() {
  const auto salida = plataforma::run_powershell_script(kInventoryScript, kInventoryScriptLimitSeconds);
  if (!salida) return {};
  auto discos = parse_disk_inventory(*salida, plataforma::system_drive());
  if (discos.empty()) return discos;
  const json doc = parse_script_json(*salida);
  // operator[] on a const json needs the key to exist, so contains is asked first and a null goes
  // in when it is missing.
  apply_trim_state(discos, doc.contains("trim") ? doc["trim"] : json());
  // Needed before the drive queries, because complete_from_drives skips drives it cannot open.
  for (auto& d : discos) describe_disk_verdict(d);
  complete_from_drives(discos);
  return discos;
}

std::optional<std::vector<PhysicalDisk>> DiskInventoryCache::copy() const {
  std::lock_guard<std::mutex> l(m_);
  return lista_;
}

std::uint64_t DiskInventoryCache::begin_build() {
  std::lock_guard<std::mutex> l(m_);
  return siguiente_++;
}

void DiskInventoryCache::store(std::vector<PhysicalDisk> lista, std::uint64_t ticket) {
  std::lock_guard<std::mutex> l(m_);
  // If build 1 is still running when build 2 is stored, build 1 arrives with 1 < 2 and is dropped.
  // guardado_ starts at 0 and tickets at 1, so the first store gets in.
  if (ticket < guardado_) return;
  guardado_ = ticket;
  lista_ = std::move(lista);
}

std::vector<PhysicalDisk> cached_physical_disks(DiskInventoryCache& cache) {
  if (auto l = cache.copy()) return std::move(*l);
  // No lock is held while building, so two callers may both find the cache empty and both build.
  // Each returns its own list, even if the cache drops it.
  const auto ticket = cache.begin_build();
  auto nueva = query_disk_inventory();
  cache.store(nueva, ticket);
  return nueva;
}

void refresh_disk_inventory_cache(DiskInventoryCache& cache) {
  const auto ticket = cache.begin_build();
  cache.store(query_disk_inventory(), ticket);
}

// An absent refrescar counts as false. An empty list that was stored counts as cached and is
// served without a new build.
nlohmann::ordered_json discos_fisicos(DiskInventoryCache& cache, std::optional<bool> refrescar) {
  if (refrescar != std::optional<bool>(true))
    if (auto l = cache.copy()) return to_json(*l);
  const auto ticket = cache.begin_build();
  auto nueva = query_disk_inventory();
  cache.store(nueva, ticket);
  return to_json(nueva);
}

}  // namespace salud
