/*
 * Asks Windows storage devices how a disk is attached and what it reports about itself, and offers
 * small helpers for drive-letter arguments. Both probes read the device descriptor first, because
 * the bus name found there decides which protocol queries follow. Each query may fail on its own
 * and just leaves its field empty, so callers get partial results instead of an error.
 */
#include "salud/identificacion.h"

#include "plataforma/texto.h"
#include "win/archivos.h"
#include "win/ruta_windows.h"

namespace salud {

namespace {

// Each byte passes through std::uint8_t because char may be signed: 0x80 would otherwise spread
// ones into the upper bits. Bytes 01 02 00 00 give 513. The caller guarantees four bytes from
// `at`.
std::uint32_t le32(std::string_view b, std::size_t at) {
  return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
         std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

}  // namespace

// A seek penalty means rotating media. An unanswered query gives an empty text, not a guess.
std::string read_medium_of(win::Dispositivo& h) {
  auto r = query_storage_property(h, kStorageDeviceSeekPenaltyProperty, 12);
  if (const auto* b = std::get_if<std::string>(&r))
    if (auto penal = one_byte_answer(*b)) return *penal ? "HDD" : "SSD";
  return {};
}

std::optional<NvmeHealthLog> read_nvme_health_temperature(win::Dispositivo& h) {
  auto p = query_protocol_specific_data(h, kProtocolTypeNvme, kDataTypeLogPage, 2, 512);
  const auto* pagina = std::get_if<std::string>(&p);
  if (!pagina) return std::nullopt;
  return parse_nvme_health_log(*pagina);
}

// `letra` must be like "C:", with no trailing backslash, which would name the root directory
// instead of the volume. Access 0 is enough for property queries and needs no read rights on the
// volume.
VolumeDiskInfo identify_volume_disk(std::string_view letra) {
  VolumeDiskInfo v;
  auto abierto =
      win::Dispositivo::CreateFileW("\\\\.\\" + std::string(letra), 0, win::kFileShareRead | win::kFileShareWrite, 0);
  if (!abierto) return v;
  win::Dispositivo& h = **abierto;
  char numero[12] = {};
  win::DWORD devueltos = 0;
  // The reply holds three 4-byte fields: device type, device number, partition number. The number
  // sits in bytes 4 to 7, hence the minimum of 8 returned bytes.
  if (h.DeviceIoControl(win::kIoctlStorageGetDeviceNumber, nullptr, 0, numero, sizeof numero, devueltos) ==
          win::kErrorSuccess &&
      devueltos >= 8)
    v.disk_number = le32(std::string_view(numero, sizeof numero), 4);
  if (auto d = read_device_descriptor(h)) v.bus = bus_type_name(d->bus);
  v.medium = read_medium_of(h);
  // The device map is built only for NVMe disks with a known number, since no other case uses it.
  if (v.bus == "NVMe" && v.disk_number) {
    const auto mapa = map_disk_numbers_to_devices();
    if (auto it = mapa.find(*v.disk_number); it != mapa.end())
      if (auto l = read_pcie_link_property(it->second)) v.pcie_generation = l->current_speed;
  }
  return v;
}

// Order matters here: later sources either override earlier values or only fill the gaps they
// left.
DiskLinkInfo probe_disk_link(std::uint32_t n) {
  DiskLinkInfo info;
  auto abierto = open_physical_drive(n, 0);
  auto* manejador = std::get_if<Manejador>(&abierto);
  if (!manejador) return info;
  win::Dispositivo& h = **manejador;
  if (auto d = read_device_descriptor(h)) {
    info.model = d->modelo;
    info.firmware = d->firmware;
    info.bus = bus_type_name(d->bus);
  }
  info.medium = read_medium_of(h);
  const std::string& bus = info.bus;
  // ATA disks can sit behind SAS, RAID or SCSI controllers, so those are asked too; `sata` stays
  // empty when no identify page comes back.
  if (bus == "ATA" || bus == "SAS" || bus == "SATA" || bus == "RAID" || bus == "SCSI") {
    auto p = query_protocol_specific_data(h, kProtocolTypeAta, kDataTypeIdentify, 0, 512);
    if (const auto* pagina = std::get_if<std::string>(&p))
      if (auto a = decode_ata_identify(*pagina)) info.sata = SataLink{a->sata_gbps, a->sata_gbps_max};
  } else if (bus == "NVMe") {
    auto p = query_protocol_specific_data(h, kProtocolTypeNvme, kDataTypeIdentify, 1, 4096);
    if (const auto* pagina = std::get_if<std::string>(&p))
      if (auto id = parse_nvme_identify(*pagina)) {
        // The controller's own strings replace the descriptor's, but only when not empty, so a
        // blank answer does not erase a known model.
        if (!id->model.empty()) info.model = id->model;
        if (!id->firmware.empty()) info.firmware = id->firmware;
        info.warning_temp_c = id->warning_temp_c;
        info.critical_temp_c = id->critical_temp_c;
      }
    const auto mapa = map_disk_numbers_to_devices();
    if (auto it = mapa.find(n); it != mapa.end()) info.pcie_link = read_pcie_link_property(it->second);
    info.nvme_health_log = read_nvme_health_temperature(h);
  }
  // Limits from the NVMe identify data win, and this property only supplies missing ones. Its
  // current reading is provisional: a valid composite temperature from the health log replaces it
  // below.
  if (auto t = read_temperature_property(h)) {
    if (!info.warning_temp_c) info.warning_temp_c = t->aviso;
    if (!info.critical_temp_c) info.critical_temp_c = t->critica;
    info.current_temp_c = t->actual;
  }
  if (info.nvme_health_log && info.nvme_health_log->compuesta_valida)
    info.current_temp_c = info.nvme_health_log->compuesta;
  // TRIM is asked only of SSDs; for other media the state stays `desconocido`.
  if (info.medium == "SSD") {
    auto r = query_storage_property(h, kStorageDeviceTrimProperty, 12);
    if (const auto* b = std::get_if<std::string>(&r))
      if (auto t = one_byte_answer(*b)) info.trim_enabled = *t ? TrimState::activado : TrimState::desactivado;
  }
  return info;
}

// Both sides are cut down to the bare letter and compared without case, so "c:\" finds a partition
// listed as "C:". The first match wins.
std::optional<std::uint32_t> find_disk_number_for_letter(const DiskInventoryCache& cache, std::string_view letra) {
  while (!letra.empty() && (letra.back() == '\\' || letra.back() == ':')) letra.remove_suffix(1);
  // An empty text would match every partition without a letter.
  if (letra.empty()) return std::nullopt;
  // Held in a local through the loops, because `l` is a view into its text.
  const auto lista = cache.copy();
  if (!lista) return std::nullopt;
  for (const auto& d : *lista)
    for (const auto& p : d.particiones) {
      std::string_view l = p.letra;
      while (!l.empty() && l.back() == ':') l.remove_suffix(1);
      if (plataforma::ascii_equal_ignore_case(l, letra)) return d.numero;
    }
  return std::nullopt;
}

// Only the first character after trimming decides: " c:\temp" gives "C:".
LetraNormalizada normalize_drive_letter(std::string_view letra) {
  const std::string_view t = plataforma::trim_unicode_space(letra);
  if (!t.empty() && win::is_drive_letter(t[0])) {
    return {std::string{plataforma::ascii_upper(t[0]), ':'}, {}};
  }
  return {std::nullopt, "Letra de unidad inválida: " + std::string(letra)};
}

// Expects "X:" and adds the backslash, since "X:" alone means the current directory on that drive,
// not its root.
std::optional<std::pair<std::uint64_t, std::uint64_t>> volume_free_space(std::string_view letra) {
  auto e = win::GetDiskFreeSpaceExW(std::string(letra) + "\\");
  if (!e) return std::nullopt;
  return std::make_pair(e->libre, e->total);
}

}  // namespace salud
