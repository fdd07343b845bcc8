/*
 * Asks one physical drive through Windows device calls and turns the raw answer bytes into typed
 * values. A caller opens a handle first and passes it to the query functions, which return the
 * bytes the driver wrote or a FalloConsulta. The page decoders then work on those bytes alone,
 * without a handle, and give nothing when a page is too short to hold the fields they read. The
 * disk map and the PCIe reader go through the Windows configuration manager instead: an instance
 * id found in the map is the kind of text the link reader takes.
 */
#include "salud/consultas.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "plataforma/texto.h"
#include "win/archivos.h"
#include "win/proceso.h"

namespace salud {

namespace {

void put32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = char(v >> (8 * i));
}

// Neither this nor le16 checks bounds, so a caller must first make sure that all the bytes from
// `at` exist. The casts through uint8_t stop a negative char from spreading its sign into the
// upper bits.
std::uint32_t le32(std::string_view b, std::size_t at) {
  return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
         std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

std::uint16_t le16(std::string_view b, std::size_t at) {
  return std::uint16_t(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8);
}

FalloConsulta codigo(win::DWORD c) { return FalloConsulta{c}; }

// Accepts 201 to 499 K, that is -72 to 226 °C, and gives nothing outside it, so a field left at 0
// does not become -273 °C. 358 K gives 85 °C.
std::optional<std::int32_t> kelvin_a_celsius(std::uint16_t k) {
  if (k < 201 || k > 499) return std::nullopt;
  return std::int32_t(k) - 273;
}

}  // namespace

Consulta<Manejador> open_physical_drive(std::uint32_t numero, win::DWORD acceso) {
  // Sharing read and write lets the open succeed while the system and other programs keep using
  // the disk.
  auto r = win::Dispositivo::CreateFileW("\\\\.\\PhysicalDrive" + std::to_string(numero), acceso,
                                         win::kFileShareRead | win::kFileShareWrite, 0);
  if (!r) return codigo(r.error());
  return std::move(*r);
}

Consulta<std::string> query_storage_property(win::Dispositivo& h, std::uint32_t propiedad, std::size_t tam) {
  // The query is the property id followed by zeros, and a zero query type asks for the standard
  // answer.
  std::string consulta(12, '\0');
  put32(consulta, 0, propiedad);
  std::string respuesta(tam, '\0');
  win::DWORD devueltos = 0;
  const win::CodigoError e = h.DeviceIoControl(win::kIoctlStorageQueryProperty, consulta.data(), consulta.size(),
                                               respuesta.data(), tam, devueltos);
  if (e != win::kErrorSuccess) return codigo(e);
  // Cut to what the driver wrote, so that length checks such as the one in one_byte_answer do not
  // take our zero filling for data.
  respuesta.resize(std::min<std::size_t>(devueltos, tam));
  return respuesta;
}

Consulta<std::string> query_protocol_specific_data(win::Dispositivo& h, std::uint32_t protocolo, std::uint32_t dato,
                                                   std::uint32_t valor, std::size_t tam_pagina) {
  // 8 bytes of query header and 40 of protocol structure come before the page, and the same layout
  // serves the question and the answer.
  const std::size_t total = 48 + tam_pagina;
  std::string b(total, '\0');
  put32(b, 0, kStorageDeviceProtocolSpecificProperty);
  put32(b, 4, 0);
  put32(b, 8, protocolo);
  put32(b, 12, dato);
  put32(b, 16, valor);
  put32(b, 20, 0);
  // This offset counts from the protocol structure, which begins at byte 8, so 40 places the page
  // at byte 48.
  put32(b, 24, 40);
  put32(b, 28, std::uint32_t(tam_pagina));
  std::string respuesta(total, '\0');
  win::DWORD devueltos = 0;
  const win::CodigoError e =
      h.DeviceIoControl(win::kIoctlStorageQueryProperty, b.data(), total, respuesta.data(), total, devueltos);
  if (e != win::kErrorSuccess) return codigo(e);
  // Only what the driver wrote counts; the rest of the buffer is our zeros.
  const std::size_t valido = std::min<std::size_t>(devueltos, total);
  // The offset and length of the data sit at bytes 24 to 31, so a shorter answer cannot tell where
  // its page is.
  if (valido < 32) return FalloConsulta{std::string(kSinDatosDelControlador)};
  const std::uint64_t d = le32(respuesta, 24), l = le32(respuesta, 28);
  // The sums are made in 64 bits, so a huge offset from the driver cannot wrap round and pass
  // these tests. The page must begin inside the part that was written.
  if (d == 0 || l == 0 || d + 8 >= total || d + 8 >= valido) return FalloConsulta{std::string(kSinDatosDelControlador)};
  const std::size_t inicio = std::size_t(d + 8);
  // The result may be shorter than the page asked for: with d = 40 and 300 bytes written, at most
  // 252 remain. Decoders therefore check the size again.
  const std::size_t n = std::min<std::size_t>({std::size_t(l), tam_pagina, valido - inicio});
  return respuesta.substr(inicio, n);
}

std::optional<bool> one_byte_answer(const std::string& r) {
  if (r.size() < 9) return std::nullopt;
  return r[8] != 0;
}

std::string identify_text_field(std::string_view pagina, std::size_t inicio, std::size_t fin) {
  const std::string texto = win::utf8_lossy(pagina.substr(inicio, fin - inicio));
  return std::string(plataforma::trim_unicode_space(texto));
}

std::optional<NvmeIdentity> parse_nvme_identify(std::string_view p) {
  if (p.size() < 512) return std::nullopt;
  NvmeIdentity id;
  id.serial = identify_text_field(p, 4, 24);
  id.model = identify_text_field(p, 24, 64);
  id.firmware = identify_text_field(p, 64, 72);
  id.warning_temp_c = kelvin_a_celsius(le16(p, 266));
  id.critical_temp_c = kelvin_a_celsius(le16(p, 268));
  // A page with neither serial nor model counts as no answer, even if its other fields hold
  // something.
  if (id.serial.empty() && id.model.empty()) return std::nullopt;
  return id;
}

std::optional<AtaIdentify> decode_ata_identify(std::string_view p) {
  if (p.size() < 512) return std::nullopt;
  if (std::all_of(p.begin(), p.begin() + 512, [](char c) { return c == 0; })) return std::nullopt;
  AtaIdentify a;
  // ATA numbers its fields in 16-bit words, so word N starts at byte 2N: 76 at 152, 77 at 154 and
  // 217 at 434.
  const std::uint16_t w76 = le16(p, 152), w77 = le16(p, 154), w217 = le16(p, 434);
  // Both 0 and 0xFFFF mean the word is not reported. The speed bits add up, so the highest is
  // tested first: 0x000E gives 6.0.
  if (w76 != 0 && w76 != 0xFFFF) {
    if (w76 & (1u << 3)) a.sata_gbps_max = 6.0;
    else if (w76 & (1u << 2)) a.sata_gbps_max = 3.0;
    else if (w76 & (1u << 1)) a.sata_gbps_max = 1.5;
  }
  if (w77 != 0xFFFF) {
    // Bits 1 to 3 hold the negotiated speed as a number, not as separate flags, and other codes
    // leave the speed unset.
    switch ((w77 >> 1) & 7) {
      case 3:
        a.sata_gbps = 6.0;
        break;
      case 2:
        a.sata_gbps = 3.0;
        break;
      case 1:
        a.sata_gbps = 1.5;
        break;
      default:
        break;
    }
  }
  if (w217 == 1) a.no_rota = true;
  else if (w217 >= 1025 && w217 <= 65534) a.rpm = w217;
  return a;
}

std::string bus_type_name(std::uint32_t t) {
  static constexpr const char* NOMBRES[] = {"",        "SCSI",    "ATAPI",  "ATA",  "1394", "SSA", "Fibre Channel",
                                            "USB",     "RAID",    "iSCSI",  "SAS",  "SATA", "SD",  "MMC",
                                            "Virtual", "Virtual", "Spaces", "NVMe", "SCM",  "UFS", "NVMe-oF"};
  if (t >= std::size(NOMBRES)) return {};
  return NOMBRES[t];
}

DiskNumberMap map_disk_numbers_to_devices() {
  DiskNumberMap mapa;
  std::uint32_t largo = 0;
  // A length of 1 is just the closing NUL, an empty list.
  if (win::CM_Get_Device_Interface_List_SizeW(largo, win::kGuidDevinterfaceDisk) != win::kCrSuccess || largo <= 1)
    return mapa;
  std::u16string lista(largo, u'\0');
  if (win::CM_Get_Device_Interface_ListW(win::kGuidDevinterfaceDisk, lista.data(), largo) != win::kCrSuccess)
    return mapa;
  std::size_t i = 0;
  // The list is a run of NUL-ended paths closed by an empty one, so a NUL at the start of an entry
  // ends the walk.
  while (i < lista.size() && lista[i] != u'\0') {
    const std::size_t fin = lista.find(u'\0', i);
    const std::u16string ruta = lista.substr(i, fin == std::u16string::npos ? std::u16string::npos : fin - i);
    i = fin == std::u16string::npos ? lista.size() : fin + 1;
    // Access 0 is enough to ask for the device number. A device that fails here or in a later step
    // is left out and the walk goes on.
    auto h =
        win::Dispositivo::CreateFileW(win::WideCharToMultiByte(ruta), 0, win::kFileShareRead | win::kFileShareWrite, 0);
    if (!h) continue;
    unsigned char numero[12] = {};
    win::DWORD devueltos = 0;
    if ((*h)->DeviceIoControl(win::kIoctlStorageGetDeviceNumber, nullptr, 0, numero, sizeof numero, devueltos) !=
            win::kErrorSuccess ||
        devueltos < 8)
      continue;
    // The answer holds the device type in bytes 0 to 3 and the disk number in bytes 4 to 7, hence
    // the minimum of 8.
    const std::uint32_t n = std::uint32_t(numero[4]) | std::uint32_t(numero[5]) << 8 | std::uint32_t(numero[6]) << 16 |
                            std::uint32_t(numero[7]) << 24;
    char16_t id[512] = {};
    std::uint32_t tam = sizeof id;
    win::DWORD tipo = 0;
    if (win::CM_Get_Device_Interface_PropertyW(ruta, win::kDevpkeyDeviceInstanceId, tipo, id, tam) != win::kCrSuccess)
      continue;
    // The size comes back in bytes, so half of it is the count of UTF-16 units; the text is then
    // cut at its NUL.
    std::u16string texto(id, std::min<std::size_t>(tam / 2, std::size(id)));
    if (auto nul = texto.find(u'\0'); nul != std::u16string::npos) texto.resize(nul);
    mapa[n] = win::WideCharToMultiByte(texto);
  }
  return mapa;
}

std::optional<PcieLink> read_pcie_link_property(std::string_view instancia) {
  win::DevInst nodo = 0, padre = 0;
  if (win::CM_Locate_DevNodeW(nodo, win::MultiByteToWideChar(instancia)) != win::kCrSuccess) return std::nullopt;
  // The link belongs to the controller, which is the parent of the disk's node.
  if (win::CM_Get_Parent(padre, nodo) != win::kCrSuccess) return std::nullopt;
  auto leer = [&](const win::DevPropKey& clave) -> std::optional<std::uint8_t> {
    unsigned char b[4] = {};
    std::uint32_t tam = sizeof b;
    win::DWORD tipo = 0;
    if (win::CM_Get_DevNode_PropertyW(padre, clave, tipo, b, tam) != win::kCrSuccess || tipo != win::kDevpropTypeUint32)
      return std::nullopt;
    return b[0];
  };
  const auto actual = leer(win::kDevpkeyPciDeviceCurrentLinkSpeed);
  // Without a plausible current speed there is no link at all. The other values are optional: an
  // unknown maximum speed repeats the current one, so no slowdown is implied, and an unknown width
  // is 0.
  if (!actual || *actual < 1 || *actual > 9) return std::nullopt;
  PcieLink l;
  l.current_speed = *actual;
  l.current_width = leer(win::kDevpkeyPciDeviceCurrentLinkWidth).value_or(0);
  l.max_speed = leer(win::kDevpkeyPciDeviceMaxLinkSpeed).value_or(*actual);
  l.max_width = leer(win::kDevpkeyPciDeviceMaxLinkWidth).value_or(0);
  return l;
}

}  // namespace salud
