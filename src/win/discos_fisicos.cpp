#include "win/discos_fisicos.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "win/actividad.h"
#include "win/discos_fisicos_interno.h"
#include "win/entorno.h"
#include "win/interno.h"
#include "win/paginas_vivas.h"
#include "win/proceso.h"
#include "win/respaldo_borrable.h"
#include "win/token.h"

namespace win {

namespace {

using nlohmann::json;

std::mutex g_error_mutex;
std::string g_error;

std::string real(const std::string& ruta) { return interno::backing_real_name(ruta); }

void aplicar_entrada(const json& e, DiscoFisico& d) {
  auto texto = [&](const char* k, std::string& v) {
    if (auto it = e.find(k); it != e.end() && it->is_string()) v = it->get<std::string>();
  };
  texto("modelo", d.modelo);
  texto("serie", d.serie);
  texto("firmware", d.firmware);
  texto("bus", d.bus);
  if (auto it = e.find("medio"); it != e.end() && it->is_string()) {
    d.medio = it->get<std::string>();
    d.rotacional = *d.medio == "HDD";
  }
  if (auto it = e.find("rpm"); it != e.end() && it->is_number_unsigned()) {
    d.rpm = it->get<std::uint32_t>();
    if (*d.rpm > 1) d.rotacional = true;
  }
  if (auto it = e.find("descarte"); it != e.end() && it->is_boolean()) d.descarte = it->get<bool>();
  if (auto it = e.find("sector_logico"); it != e.end() && it->is_number_unsigned())
    d.sector_logico = it->get<std::uint32_t>();
  if (auto it = e.find("sector_fisico"); it != e.end() && it->is_number_unsigned())
    d.sector_fisico = it->get<std::uint32_t>();
  if (auto it = e.find("paginas"); it != e.end() && it->is_string()) d.paginas = it->get<std::string>();
  if (auto it = e.find("id_unico"); it != e.end() && it->is_string()) d.id_unico = it->get<std::string>();
  if (auto it = e.find("windows"); it != e.end() && it->is_boolean()) d.windows = it->get<bool>();
  if (auto it = e.find("puerto_scsi"); it != e.end() && it->is_number_unsigned() && it->get<std::uint64_t>() <= 255)
    d.puerto_scsi = it->get<std::uint8_t>();
  if (auto it = e.find("pcie"); it != e.end() && it->is_object()) {
    EnlacePcie p;
    p.actual = it->value("actual", std::uint8_t(0));
    p.ancho = it->value("ancho", std::uint8_t(0));
    if (it->contains("maximo")) p.maximo = it->value("maximo", std::uint8_t(0));
    if (it->contains("ancho_maximo")) p.ancho_maximo = it->value("ancho_maximo", std::uint8_t(0));
    d.pcie = p;
  }
}

// What Windows reports as a disk's UniqueId is tied to the device; here to
// what the backing is, so a renumbered disk keeps it.
std::string id_unico_de(const std::string& respaldo) { return backing_unique_id(respaldo); }

void poner_error(std::string texto) {
  std::lock_guard<std::mutex> l(g_error_mutex);
  g_error = std::move(texto);
}

// The entries of QUORVANE_DISCOS; nothing (and the reason kept) when malformed.
std::optional<std::vector<json>> entradas_del_archivo() {
  auto f = host_variable("QUORVANE_DISCOS");
  if (!f || f->empty()) return std::vector<json>{};
  const auto texto = interno::read_small_host_file(*f);
  if (!texto) {
    poner_error("QUORVANE_DISCOS: no se puede leer " + *f);
    return std::nullopt;
  }
  const auto doc = json::parse(*texto, nullptr, false);
  if (!doc.is_array()) {
    poner_error("QUORVANE_DISCOS: se esperaba una lista de discos en " + *f);
    return std::nullopt;
  }
  std::vector<json> r;
  for (const auto& e : doc) {
    if (!e.is_object() || !e.contains("numero") || !e["numero"].is_number_unsigned() ||
        e["numero"].get<std::uint64_t>() > 1000000 || (e.contains("respaldo") && !e["respaldo"].is_string())) {
      poner_error("QUORVANE_DISCOS: un disco sin número válido en " + *f);
      return std::nullopt;
    }
    r.push_back(e);
  }
  return r;
}

}  // namespace

std::vector<DiscoFisico> physical_disks() {
  poner_error("");
  std::vector<DiscoFisico> lista;
  std::set<std::uint32_t> ocupados;
  auto entradas = entradas_del_archivo();
  std::vector<json> archivo = entradas.value_or(std::vector<json>{});

  // The drive map's own disks first: their numbers are fixed.
  for (const auto& u : drive_map()) {
    if (!u.disco || u.disco->imagen.empty()) continue;
    if (ocupados.count(u.disco->numero)) continue;
    DiscoFisico d;
    d.numero = u.disco->numero;
    interno::facts_of_backing(u.disco->imagen, d);
    d.respaldo = u.disco->imagen;
    if (drive_map_rotational(u.letra).value_or(false)) d.rotacional = true;
    ocupados.insert(d.numero);
    lista.push_back(std::move(d));
  }
  for (const auto& e : archivo) {
    const auto n = e["numero"].get<std::uint32_t>();
    ocupados.insert(n);
    for (const auto& d : lista) {
      if (d.numero != n || !e.contains("respaldo")) continue;
      if (real(e["respaldo"].get<std::string>()) != real(d.respaldo)) {
        poner_error("QUORVANE_DISCOS: el disco " + std::to_string(n) +
                    " no es el mismo que el \"disco\" de la unidad con ese número");
        archivo.clear();
        ocupados.clear();
        for (const auto& x : lista) ocupados.insert(x.numero);
        break;
      }
    }
    if (archivo.empty()) break;
  }

  // Then each host disk behind a letter, at the lowest free numbers.
  std::set<std::string> vistos;
  for (const auto& d : lista) vistos.insert(real(d.respaldo));
  for (const auto& e : archivo)
    if (e.contains("respaldo")) vistos.insert(real(e["respaldo"].get<std::string>()));
  std::uint32_t siguiente = 0;
  for (auto& s : interno::system_disks()) {
    DiscoFisico d = std::move(s.disco);
    if (!vistos.insert(real(d.respaldo)).second) continue;
    if (!s.numero_fijo || ocupados.count(d.numero)) {
      while (ocupados.count(siguiente)) ++siguiente;
      d.numero = siguiente;
    }
    ocupados.insert(d.numero);
    lista.push_back(std::move(d));
  }

  // The file adds disks or tells more about listed ones.
  std::set<std::uint32_t> dados;  // whose UniqueId the file gives
  for (const auto& e : archivo) {
    const auto n = e["numero"].get<std::uint32_t>();
    if (e.contains("id_unico") && e["id_unico"].is_string()) dados.insert(n);
    auto it = std::find_if(lista.begin(), lista.end(), [&](const DiscoFisico& d) { return d.numero == n; });
    if (it == lista.end()) {
      DiscoFisico d;
      d.numero = n;
      if (e.contains("respaldo")) interno::facts_of_backing(e["respaldo"].get<std::string>(), d);
      lista.push_back(std::move(d));
      it = std::prev(lista.end());
    } else if (e.contains("respaldo") && real(e["respaldo"].get<std::string>()) != real(it->respaldo)) {
      DiscoFisico d;
      d.numero = n;
      interno::facts_of_backing(e["respaldo"].get<std::string>(), d);
      *it = std::move(d);
    }
    aplicar_entrada(e, *it);
  }
  std::sort(lista.begin(), lista.end(), [](const DiscoFisico& a, const DiscoFisico& b) { return a.numero < b.numero; });
  for (auto& d : lista)
    if (!dados.count(d.numero)) {
      d.id_unico = id_unico_de(d.respaldo);
      d.id_del_respaldo = true;
    }
  return lista;
}

std::optional<DiscoFisico> find_physical_disk(std::uint32_t numero) {
  for (auto& d : physical_disks())
    if (d.numero == numero) return d;
  return std::nullopt;
}

std::string physical_disk_list_error() {
  std::lock_guard<std::mutex> l(g_error_mutex);
  return g_error;
}

namespace {

constexpr std::string_view PREFIJO_INTERFAZ = "\\\\?\\storage#disk#quorvane_";
constexpr std::string_view SUFIJO_INTERFAZ = "#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";

std::string interfaz_de(std::uint32_t n) {
  return std::string(PREFIJO_INTERFAZ) + std::to_string(n) + std::string(SUFIJO_INTERFAZ);
}
std::string instancia_de(std::uint32_t n) { return "STORAGE\\DISK\\QUORVANE_" + std::to_string(n); }
std::string instancia_controlador(std::uint32_t n) { return "PCI\\VEN_QUORVANE&DEV_" + std::to_string(n); }

std::optional<std::uint32_t> numero_tras(std::string_view s) {
  if (s.empty() || s.size() > 7) return std::nullopt;
  std::uint32_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + std::uint32_t(c - '0');
  }
  return n;
}

constexpr std::pair<std::string_view, std::uint32_t> TIPOS_DE_BUS[] = {
    {"SCSI", 1},     {"ATAPI", 2},   {"ATA", 3},   {"1394", 4},  {"SSA", 5},  {"Fibre Channel", 6}, {"USB", 7},
    {"RAID", 8},     {"iSCSI", 9},   {"SAS", 10},  {"SATA", 11}, {"SD", 12},  {"MMC", 13},          {"Virtual", 14},
    {"Virtual", 15}, {"Spaces", 16}, {"NVMe", 17}, {"SCM", 18},  {"UFS", 19}, {"NVMe-oF", 20}};

std::uint32_t tipo_de_bus(std::string_view bus) {
  for (const auto& [n, v] : TIPOS_DE_BUS)
    if (interno::lower_ascii(n) == interno::lower_ascii(bus)) return v;
  return 0;
}

void put(std::string& r, std::size_t at, std::uint64_t v, int n) {
  if (r.size() < at + std::size_t(n)) r.resize(at + std::size_t(n), '\0');
  for (int i = 0; i < n; ++i) r[at + std::size_t(i)] = char(v >> (8 * i));
}

std::uint32_t le32(const void* p, std::size_t at) {
  const auto* b = static_cast<const unsigned char*>(p) + at;
  return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

class DispositivoDiscoFisico : public DispositivoEnvoltorio {
 public:
  DispositivoDiscoFisico(std::unique_ptr<Dispositivo> dentro, DiscoFisico d, DWORD acceso)
      : DispositivoEnvoltorio(std::move(dentro)), d_(std::move(d)), escritura_((acceso & kGenericWrite) != 0) {
    if (d_.paginas) {
      if (auto t = interno::read_small_host_file(*d_.paginas + "/errores.json")) {
        const auto doc = json::parse(*t, nullptr, false);
        if (doc.is_object())
          for (auto it = doc.begin(); it != doc.end(); ++it)
            if (it->is_number_unsigned()) errores_.emplace_back(it.key(), it->get<DWORD>());
      }
    }
  }

  CodigoError DeviceIoControl(DWORD codigo, const void* e, std::size_t te, void* s, std::size_t ts,
                              DWORD& devueltos) override {
    devueltos = 0;
    if (codigo == kIoctlStorageGetDeviceNumber) {
      if (auto f = error_de("numero")) return *f;
      std::string r;
      put(r, 0, kFileDeviceDisk, 4);
      put(r, 4, d_.numero, 4);
      put(r, 8, 0, 4);
      return copiar(r, s, ts, devueltos, false);
    }
    if (codigo == kIoctlScsiGetAddress) {
      if (auto f = error_de("scsi")) return *f;
      if (!d_.puerto_scsi) return kErrorInvalidFunction;
      std::string r;
      put(r, 0, kScsiAddressSize, 4);
      put(r, 4, *d_.puerto_scsi, 1);
      put(r, 5, 0, 1);
      put(r, 6, 0, 1);
      put(r, 7, 0, 1);
      return copiar(r, s, ts, devueltos, false);
    }
    if (codigo == kIoctlDiskGetDriveGeometryEx) {
      if (auto f = error_de("geometria")) return *f;
      const std::uint64_t sector = d_.sector_logico ? d_.sector_logico : 512;
      std::string r;
      put(r, 0, d_.tamano / (255ull * 63 * sector), 8);
      put(r, 8, d_.extraible ? 11 : 12, 4);  // RemovableMedia or FixedMedia
      put(r, 12, 255, 4);
      put(r, 16, 63, 4);
      put(r, 20, sector, 4);
      put(r, 24, d_.tamano, 8);
      return copiar(r, s, ts, devueltos, false);
    }
    if (codigo == kSmartRcvDriveData) return smart(e, te, s, ts, devueltos);
    if (codigo == kIoctlStoragePredictFailure) return prediccion(s, ts, devueltos);
    if (codigo == kIoctlDiskPerformance) {
      // The kernel counts for block devices only; an image file has none.
      if (auto f = error_de("rendimiento")) return *f;
      auto r = interno::disk_performance_of_backing(d_.respaldo);
      if (!r) return kErrorInvalidFunction;
      return copiar(*r, s, ts, devueltos, false);
    }
    if (codigo != kIoctlStorageQueryProperty)
      return DispositivoEnvoltorio::DeviceIoControl(codigo, e, te, s, ts, devueltos);
    if (!e || te < 8) return kErrorInvalidParameter;
    const std::uint32_t id = le32(e, 0), tipo = le32(e, 4);
    if (tipo != 0) return kErrorInvalidParameter;
    switch (id) {
      case 0:
        return descriptor(s, ts, devueltos);
      case 7:
      case 8: {
        if (auto f = error_de("propiedad-" + std::to_string(id))) return *f;
        std::string r;
        put(r, 0, 12, 4);
        put(r, 4, 12, 4);
        put(r, 8, id == 7 ? d_.rotacional : d_.descarte, 1);
        put(r, 9, 0, 3);
        return copiar(r, s, ts, devueltos, true);
      }
      case 50:
        return protocolo(e, te, s, ts, devueltos);
      case 52: {
        if (auto f = error_de("temperatura")) return *f;
        auto p = pagina("temperatura");
        if (!p) return kErrorNotSupported;
        return copiar(*p, s, ts, devueltos, true);
      }
      default:
        return kErrorNotSupported;
    }
  }

 private:
  std::optional<DWORD> error_de(const std::string& nombre) const {
    for (const auto& [n, c] : errores_)
      if (n == nombre || (!escritura_ && n == nombre + ":consulta")) return c;
    return std::nullopt;
  }

  // The SMART command of the ATA registers: only SMART READ DATA and READ
  // THRESHOLDS are answered, from the recorded pages.
  CodigoError smart(const void* e, std::size_t te, void* s, std::size_t ts, DWORD& devueltos) {
    if (!e || te < kSendCmdInSize) return kErrorInvalidParameter;
    const auto* in = static_cast<const unsigned char*>(e);
    const unsigned char feature = in[4], cyl_bajo = in[7], cyl_alto = in[8], comando = in[10];
    if (comando != 0xB0 || cyl_bajo != 0x4F || cyl_alto != 0xC2 || (feature != 0xD0 && feature != 0xD1))
      return kErrorInvalidParameter;
    // Windows refuses the register interface on a query handle and to a
    // process without administrator rights.
    if (!escritura_ || !token_is_elevated().value_or(false)) return kErrorAccessDenied;
    if (!s || ts < kSendCmdOutHeaderSize + kSmartPageSize) return kErrorInsufficientBuffer;
    const std::string nombre = feature == 0xD0 ? "smart-d0" : "smart-d1";
    if (auto f = error_de(nombre)) return *f;
    auto p = pagina(nombre);
    if (!p) return kErrorInvalidFunction;  // what a drive without SMART gives
    std::string r(kSendCmdOutHeaderSize, '\0');
    put(r, 0, kSmartPageSize, 4);
    std::string datos = p->substr(0, kSmartPageSize);
    datos.resize(kSmartPageSize, '\0');
    r += datos;
    std::memcpy(s, r.data(), r.size());
    devueltos = DWORD(r.size());
    return kErrorSuccess;
  }

  // Failure prediction: the recorded answer, or what the disk driver makes of
  // the attribute page (the revision word and the 30 entries, no thresholds).
  CodigoError prediccion(void* s, std::size_t ts, DWORD& devueltos) {
    if (auto f = error_de("predict")) return *f;
    if (!s || ts < kPredictFailureSize) return kErrorInsufficientBuffer;
    std::string r;
    if (auto p = pagina("predict")) {
      r = p->substr(0, kPredictFailureSize);
    } else if (auto a = pagina("smart-d0")) {
      r.assign(4, '\0');
      r += a->substr(0, 2 + 30 * 12);
    } else {
      return kErrorInvalidFunction;
    }
    r.resize(kPredictFailureSize, '\0');
    std::memcpy(s, r.data(), r.size());
    devueltos = DWORD(r.size());
    return kErrorSuccess;
  }

  std::optional<std::string> pagina(const std::string& nombre) const {
    if (!d_.paginas) return std::nullopt;
    // A live drive answers the same pages itself; what it cannot read is as
    // absent as a page missing from a folder.
    if (is_live_device(*d_.paginas)) return read_live_page(*d_.paginas, nombre).bytes;
    return interno::read_small_host_file(*d_.paginas + "/" + nombre + ".bin");
  }

  // Descriptors are cut to the caller's buffer (the header tells the whole
  // size); fixed records need room for all of them.
  static CodigoError copiar(const std::string& r, void* s, std::size_t ts, DWORD& devueltos, bool cortar) {
    if (!s && ts) return kErrorInvalidUserBuffer;
    if (ts < r.size() && (!cortar || ts < 8)) return kErrorInsufficientBuffer;
    const std::size_t n = std::min(ts, r.size());
    if (n) std::memcpy(s, r.data(), n);
    devueltos = DWORD(n);
    return kErrorSuccess;
  }

  CodigoError descriptor(void* s, std::size_t ts, DWORD& devueltos) {
    if (auto f = error_de("propiedad-0")) return *f;
    std::string r(40, '\0');
    auto texto = [&](std::size_t campo, const std::string& v) {
      if (v.empty()) return;
      put(r, campo, r.size(), 4);
      r += v;
      r.push_back('\0');
    };
    put(r, 0, 40, 4);
    put(r, 10, d_.extraible ? 1 : 0, 1);
    texto(16, d_.modelo);
    texto(20, d_.firmware);
    texto(24, d_.serie);
    put(r, 28, tipo_de_bus(d_.bus), 4);
    put(r, 4, r.size(), 4);
    return copiar(r, s, ts, devueltos, true);
  }

  // STORAGE_PROTOCOL_DATA_DESCRIPTOR: the 8-byte header, the 40-byte
  // STORAGE_PROTOCOL_SPECIFIC_DATA, the page at its data offset.
  CodigoError protocolo(const void* e, std::size_t te, void* s, std::size_t ts, DWORD& devueltos) {
    if (te < 48 || !s) return kErrorInvalidParameter;
    const std::uint32_t protocolo = le32(e, 8), dato = le32(e, 12), valor = le32(e, 16);
    const std::uint32_t desplazamiento = le32(e, 24), largo = le32(e, 28);
    std::string nombre;
    if (protocolo == 3 && dato == 1 && valor == 1) nombre = "nvme-identify";
    else if (protocolo == 3 && dato == 2 && (valor & 0xFF) == 2) nombre = "nvme-log02";
    else if (protocolo == 2 && dato == 1) nombre = "ata-identify";
    else return kErrorNotSupported;
    if (auto f = error_de(nombre)) return *f;
    auto p = pagina(nombre);
    if (!p) return kErrorNotSupported;
    if (desplazamiento < 40 || std::size_t(desplazamiento) + 8 + largo > ts) return kErrorInvalidParameter;
    std::string r(static_cast<const char*>(e), 48);
    put(r, 0, 40, 4);
    put(r, 4, 40, 4);
    const std::size_t n = std::min<std::size_t>(largo, p->size());
    r.resize(std::size_t(desplazamiento) + 8, '\0');
    put(r, 28, n, 4);
    r.append(p->data(), n);
    std::memcpy(s, r.data(), r.size());
    devueltos = DWORD(r.size());
    return kErrorSuccess;
  }

  DiscoFisico d_;
  bool escritura_ = false;
  std::vector<std::pair<std::string, DWORD>> errores_;
};

}  // namespace

std::unique_ptr<Dispositivo> physical_drive_device(std::unique_ptr<Dispositivo> respaldo, DiscoFisico d, DWORD acceso) {
  return std::make_unique<DispositivoDiscoFisico>(std::move(respaldo), std::move(d), acceso);
}

std::optional<std::uint32_t> physical_drive_number(std::string_view nombre) {
  constexpr std::string_view fisico = "\\\\.\\PhysicalDrive";
  if (nombre.size() > fisico.size() &&
      interno::lower_ascii(nombre.substr(0, fisico.size())) == interno::lower_ascii(fisico))
    return numero_tras(nombre.substr(fisico.size()));
  const std::string bajo = interno::lower_ascii(nombre);
  if (bajo.starts_with(PREFIJO_INTERFAZ) && bajo.ends_with(SUFIJO_INTERFAZ))
    return numero_tras(std::string_view(bajo).substr(PREFIJO_INTERFAZ.size(),
                                                     bajo.size() - PREFIJO_INTERFAZ.size() - SUFIJO_INTERFAZ.size()));
  return std::nullopt;
}

namespace {

DWORD dar_valor(const std::string& bytes, DWORD tipo_valor, DWORD& tipo, void* buffer, std::uint32_t& tam) {
  tipo = tipo_valor;
  const std::uint32_t dado = tam;
  tam = std::uint32_t(bytes.size());
  if (!buffer || dado < bytes.size()) return kCrBufferSmall;
  std::memcpy(buffer, bytes.data(), bytes.size());
  return kCrSuccess;
}

std::string texto_ancho(const std::string& utf8) {
  const std::u16string w = MultiByteToWideChar(utf8);
  std::string r;
  for (char16_t c : w) {
    r.push_back(char(c & 0xFF));
    r.push_back(char(c >> 8));
  }
  r.append(2, '\0');
  return r;
}

}  // namespace

namespace interno {

std::string bus_type_name(std::uint32_t tipo) {
  for (const auto& [n, v] : TIPOS_DE_BUS)
    if (v == tipo) return std::string(n);
  return {};
}

std::optional<std::string> read_small_host_file(const std::string& ruta) {
  // The name is UTF-8 on both systems; the narrow constructor would take
  // the ANSI code page on Windows.
  std::ifstream in(std::filesystem::path(std::u8string(ruta.begin(), ruta.end())), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream o;
  o << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return o.str();
}

std::u16string GestorEmulado::interfaces() const {
  std::u16string r;
  for (const auto& d : physical_disks()) {
    if (!incluir(d)) continue;
    r += MultiByteToWideChar(interfaz_de(d.numero));
    r.push_back(u'\0');
  }
  return r;
}

bool GestorEmulado::owns_interface(std::u16string_view interfaz) const {
  const auto n = physical_drive_number(WideCharToMultiByte(interfaz));
  if (!n) return false;
  const auto d = find_physical_disk(*n);
  return d && incluir(*d);
}

bool GestorEmulado::owns_node(DevInst nodo) const {
  if (nodo < primer_nodo) return false;
  const auto d = find_physical_disk((nodo - primer_nodo) / 2);
  return d && incluir(*d);
}

DWORD GestorEmulado::interface_property(std::u16string_view interfaz, const DevPropKey& clave, DWORD& tipo,
                                        void* buffer, std::uint32_t& tam) const {
  const auto n = physical_drive_number(WideCharToMultiByte(interfaz));
  if (!n || !owns_interface(interfaz)) return kCrNoSuchDevnode;
  if (!(clave == kDevpkeyDeviceInstanceId)) return kCrNoSuchValue;
  return dar_valor(texto_ancho(instancia_de(*n)), kDevpropTypeString, tipo, buffer, tam);
}

// Disk N is node primer_nodo + 2N, the controller it hangs on the next one.
DWORD GestorEmulado::locate(DevInst& nodo, std::u16string_view instancia_ancha) const {
  const std::string instancia = interno::lower_ascii(WideCharToMultiByte(instancia_ancha));
  for (const auto& d : physical_disks()) {
    if (!incluir(d)) continue;
    if (instancia == interno::lower_ascii(instancia_de(d.numero))) {
      nodo = primer_nodo + 2 * d.numero;
      return kCrSuccess;
    }
    if (instancia == interno::lower_ascii(instancia_controlador(d.numero))) {
      nodo = primer_nodo + 2 * d.numero + 1;
      return kCrSuccess;
    }
  }
  return kCrNoSuchDevnode;
}

DWORD GestorEmulado::parent(DevInst& padre, DevInst nodo) const {
  if (!owns_node(nodo) || (nodo - primer_nodo) % 2 != 0) return kCrNoSuchDevnode;
  padre = nodo + 1;
  return kCrSuccess;
}

DWORD GestorEmulado::node_property(DevInst nodo, const DevPropKey& clave, DWORD& tipo, void* buffer,
                                   std::uint32_t& tam) const {
  if (!owns_node(nodo) || (nodo - primer_nodo) % 2 != 1) return kCrNoSuchDevnode;
  const auto d = find_physical_disk((nodo - primer_nodo) / 2);
  if (!(clave.fmtid == kPciDevicePropertySet) || !d->pcie) return kCrNoSuchValue;
  std::optional<std::uint32_t> v;
  switch (clave.pid) {
    case 9:
      v = d->pcie->actual;
      break;
    case 10:
      v = d->pcie->ancho;
      break;
    case 11:
      if (d->pcie->maximo) v = *d->pcie->maximo;
      break;
    case 12:
      if (d->pcie->ancho_maximo) v = *d->pcie->ancho_maximo;
      break;
    default:
      break;
  }
  if (!v) return kCrNoSuchValue;
  std::string bytes;
  put(bytes, 0, *v, 4);
  return dar_valor(bytes, kDevpropTypeUint32, tipo, buffer, tam);
}

}  // namespace interno

}  // namespace win
