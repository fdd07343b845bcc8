#include "salud/identificacion.h"

#include <mutex>

#include "plataforma/texto_windows.h"
#include "win/archivos.h"

namespace salud {

namespace {

std::mutex g_lectores_m;
TemperaturePropertyReader g_propiedad;
NvmeHealthLogParser g_registro;

std::uint32_t le32(std::string_view b, std::size_t at) {
  return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
         std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

// A NUL-terminated text at an offset of the descriptor; "" for offset 0 or
// one outside the answer.
std::string texto_en(std::string_view d, std::uint32_t desde) {
  if (desde == 0 || desde >= d.size()) return {};
  const auto fin = d.find('\0', desde);
  return identify_text_field(d, desde, fin == std::string_view::npos ? d.size() : fin);
}


}  // namespace

void set_temperature_readers(TemperaturePropertyReader propiedad, NvmeHealthLogParser registro_nvme) {
  std::lock_guard<std::mutex> l(g_lectores_m);
  g_propiedad = std::move(propiedad);
  g_registro = std::move(registro_nvme);
}

std::optional<TemperatureReading> read_temperature_property_seam(win::Dispositivo& h) {
  TemperaturePropertyReader f;
  {
    std::lock_guard<std::mutex> l(g_lectores_m);
    f = g_propiedad;
  }
  return f ? f(h) : std::nullopt;
}

std::optional<NvmeHealthTemperatures> parse_nvme_health_log_seam(std::string_view pagina) {
  NvmeHealthLogParser f;
  {
    std::lock_guard<std::mutex> l(g_lectores_m);
    f = g_registro;
  }
  return f ? f(pagina) : std::nullopt;
}

std::optional<DeviceDescriptor> read_descriptor_of(win::Dispositivo& h) {
  auto r = query_storage_property(h, kStorageDeviceProperty, 1024);
  const auto* d = std::get_if<std::string>(&r);
  if (!d || d->size() < 32) return std::nullopt;
  DeviceDescriptor out;
  out.product = texto_en(*d, le32(*d, 16));
  out.revision = texto_en(*d, le32(*d, 20));
  out.bus_type = le32(*d, 28);
  return out;
}

std::string read_medium_of(win::Dispositivo& h) {
  auto r = query_storage_property(h, kStorageDeviceSeekPenaltyProperty, 12);
  if (const auto* b = std::get_if<std::string>(&r))
    if (auto penal = one_byte_answer(*b)) return *penal ? "HDD" : "SSD";
  return {};
}

std::optional<NvmeHealthTemperatures> read_nvme_health_temperature(win::Dispositivo& h) {
  auto p = query_protocol_specific_data(h, kProtocolTypeNvme, kDataTypeLogPage, 2, 512);
  const auto* pagina = std::get_if<std::string>(&p);
  if (!pagina) return std::nullopt;
  return parse_nvme_health_log_seam(*pagina);
}

VolumeDiskInfo identify_volume_disk(std::string_view letra) {
  VolumeDiskInfo v;
  auto abierto = win::Dispositivo::CreateFileW("\\\\.\\" + std::string(letra), 0,
                                               win::kFileShareRead | win::kFileShareWrite, 0);
  if (!abierto) return v;
  win::Dispositivo& h = **abierto;
  char numero[12] = {};
  win::DWORD devueltos = 0;
  if (h.DeviceIoControl(win::kIoctlStorageGetDeviceNumber, nullptr, 0, numero, sizeof numero, devueltos) ==
          win::kErrorSuccess &&
      devueltos >= 8)
    v.disk_number = le32(std::string_view(numero, sizeof numero), 4);
  if (auto d = read_descriptor_of(h)) v.bus = bus_type_name(d->bus_type);
  v.medium = read_medium_of(h);
  if (v.bus == "NVMe" && v.disk_number) {
    const auto mapa = map_disk_numbers_to_devices();
    if (auto it = mapa.find(*v.disk_number); it != mapa.end())
      if (auto l = read_pcie_link_property(it->second)) v.pcie_generation = l->current_speed;
  }
  return v;
}

DiskLinkInfo probe_disk_link(std::uint32_t n) {
  DiskLinkInfo info;
  auto abierto = open_physical_drive(n, 0);
  auto* manejador = std::get_if<Manejador>(&abierto);
  if (!manejador) return info;
  win::Dispositivo& h = **manejador;
  if (auto d = read_descriptor_of(h)) {
    info.model = d->product;
    info.firmware = d->revision;
    info.bus = bus_type_name(d->bus_type);
  }
  info.medium = read_medium_of(h);
  const std::string& bus = info.bus;
  if (bus == "ATA" || bus == "SAS" || bus == "SATA" || bus == "RAID" || bus == "SCSI") {
    auto p = query_protocol_specific_data(h, kProtocolTypeAta, kDataTypeIdentify, 0, 512);
    if (const auto* pagina = std::get_if<std::string>(&p))
      if (auto a = decode_ata_identify(*pagina)) info.sata = SataLink{a->sata_gbps, a->sata_gbps_max};
  } else if (bus == "NVMe") {
    auto p = query_protocol_specific_data(h, kProtocolTypeNvme, kDataTypeIdentify, 1, 4096);
    if (const auto* pagina = std::get_if<std::string>(&p))
      if (auto id = parse_nvme_identify(*pagina)) {
        if (!id->model.empty()) info.model = id->model;
        if (!id->firmware.empty()) info.firmware = id->firmware;
        info.warning_temp_c = id->warning_temp_c;
        info.critical_temp_c = id->critical_temp_c;
      }
    const auto mapa = map_disk_numbers_to_devices();
    if (auto it = mapa.find(n); it != mapa.end()) info.pcie_link = read_pcie_link_property(it->second);
    info.nvme_health_log = read_nvme_health_temperature(h);
  }
  if (auto t = read_temperature_property_seam(h)) {
    if (!info.warning_temp_c) info.warning_temp_c = t->aviso;
    if (!info.critical_temp_c) info.critical_temp_c = t->critica;
    info.current_temp_c = t->actual;
  }
  if (info.nvme_health_log && info.nvme_health_log->composite_c) info.current_temp_c = info.nvme_health_log->composite_c;
  if (info.medium == "SSD") {
    auto r = query_storage_property(h, kStorageDeviceTrimProperty, 12);
    if (const auto* b = std::get_if<std::string>(&r))
      if (auto t = one_byte_answer(*b)) info.trim_enabled = *t ? TrimState::activado : TrimState::desactivado;
  }
  return info;
}

std::optional<std::uint32_t> find_disk_number_for_letter(const DiskInventoryCache& cache, std::string_view letra) {
  while (!letra.empty() && (letra.back() == '\\' || letra.back() == ':')) letra.remove_suffix(1);
  // An empty text would match every partition without a letter.
  if (letra.empty()) return std::nullopt;
  const auto lista = cache.copy();
  if (!lista) return std::nullopt;
  auto igual = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      auto baja = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
      if (baja(a[i]) != baja(b[i])) return false;
    }
    return true;
  };
  for (const auto& d : *lista)
    for (const auto& p : d.particiones) {
      std::string_view l = p.letra;
      while (!l.empty() && l.back() == ':') l.remove_suffix(1);
      if (igual(l, letra)) return d.numero;
    }
  return std::nullopt;
}

LetraNormalizada normalize_drive_letter(std::string_view letra) {
  const std::string_view t = plataforma::trim_unicode_space(letra);
  if (!t.empty() && ((t[0] >= 'A' && t[0] <= 'Z') || (t[0] >= 'a' && t[0] <= 'z'))) {
    const char c = t[0] >= 'a' ? char(t[0] - 32) : t[0];
    return {std::string{c, ':'}, {}};
  }
  return {std::nullopt, "Letra de unidad inválida: " + std::string(letra)};
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> volume_free_space(std::string_view letra) {
  auto e = win::GetDiskFreeSpaceExW(std::string(letra) + "\\");
  if (!e) return std::nullopt;
  return std::make_pair(e->libre, e->total);
}

}  // namespace salud
