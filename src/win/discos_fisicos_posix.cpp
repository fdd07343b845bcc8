// The Linux side of the disk list: the host's block devices through sysfs.
#include "win/discos_fisicos.h"

#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "win/actividad.h"
#include "win/discos_fisicos_interno.h"

namespace win {

namespace {
std::string linea_recortada(const std::string& archivo) {
  std::ifstream in(archivo);
  std::string s;
  if (!in || !std::getline(in, s)) return {};
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

std::optional<std::uint64_t> leer_numero(const std::string& archivo) {
  const std::string s = linea_recortada(archivo);
  if (s.empty()) return std::nullopt;
  char* fin = nullptr;
  const unsigned long long v = std::strtoull(s.c_str(), &fin, 10);
  if (fin == s.c_str()) return std::nullopt;
  return v;
}

std::string ruta_real(const std::string& ruta) {
  char r[PATH_MAX];
  if (!::realpath(ruta.c_str(), r)) return ruta;
  return r;
}

bool existe(const std::string& ruta) {
  struct stat st {};
  return ::stat(ruta.c_str(), &st) == 0;
}

// The sysfs folder of the whole disk for a device number, and the byte offset
// of the partition when the number names one.
struct EnSysfs {
  std::string carpeta;  // /sys/devices/.../block/vda
  std::uint64_t desplazamiento = 0;
  bool particion = false;
};

std::optional<EnSysfs> sysfs_de(dev_t dev) {
  const std::string base = "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  char r[PATH_MAX];
  if (!::realpath(base.c_str(), r)) return std::nullopt;
  EnSysfs e;
  e.carpeta = r;
  if (existe(e.carpeta + "/partition")) {
    e.particion = true;
    e.desplazamiento = leer_numero(e.carpeta + "/start").value_or(0) * 512;
    e.carpeta = e.carpeta.substr(0, e.carpeta.rfind('/'));
  }
  return e;
}

// GT/s text of a PCI device ("16.0 GT/s PCIe") to its speed code.
std::optional<std::uint8_t> codigo_velocidad(const std::string& texto) {
  const double gt = std::strtod(texto.c_str(), nullptr);
  struct Fila {
    double gt;
    std::uint8_t codigo;
  };
  static constexpr Fila FILAS[] = {{2.5, 1}, {5, 2}, {8, 3}, {16, 4}, {32, 5}, {64, 6}, {128, 7}};
  for (const auto& f : FILAS)
    if (gt > f.gt - 0.1 && gt < f.gt + 0.1) return f.codigo;
  return std::nullopt;
}

// The facts sysfs gives about a whole disk.
void hechos_de_sysfs(const std::string& carpeta, DiscoFisico& d) {
  const std::string nombre = carpeta.substr(carpeta.rfind('/') + 1);
  d.respaldo = "/dev/" + nombre;
  d.tamano = leer_numero(carpeta + "/size").value_or(0) * 512;
  d.sector_logico = std::uint32_t(leer_numero(carpeta + "/queue/logical_block_size").value_or(512));
  d.sector_fisico = std::uint32_t(leer_numero(carpeta + "/queue/physical_block_size").value_or(d.sector_logico));
  d.rotacional = leer_numero(carpeta + "/queue/rotational").value_or(0) == 1;
  d.descarte = leer_numero(carpeta + "/queue/discard_max_bytes").value_or(0) > 0;
  d.extraible = leer_numero(carpeta + "/removable").value_or(0) == 1;
  d.modelo = linea_recortada(carpeta + "/device/model");
  d.serie = linea_recortada(carpeta + "/device/serial");
  if (d.serie.empty()) d.serie = linea_recortada(carpeta + "/serial");
  // A SCSI-attached disk's device is named H:C:T:L after its address.
  {
    std::error_code ec;
    const auto dir = std::filesystem::canonical(carpeta + "/device", ec).filename().string();
    unsigned h = 0, c = 0, t = 0, l = 0;
    char resto = 0;
    if (!ec && std::sscanf(dir.c_str(), "%u:%u:%u:%u%c", &h, &c, &t, &l, &resto) == 4 && h <= 255)
      d.puerto_scsi = std::uint8_t(h);
  }
  d.firmware = linea_recortada(carpeta + "/device/firmware_rev");
  if (d.firmware.empty()) d.firmware = linea_recortada(carpeta + "/device/rev");
  if (carpeta.find("/nvme") != std::string::npos) {
    d.bus = "NVMe";
    // The PCI function above the controller carries the link.
    std::string p = carpeta;
    while (p.size() > 1 && !existe(p + "/current_link_speed")) p = p.substr(0, p.rfind('/'));
    if (p.size() > 1) {
      if (auto c = codigo_velocidad(linea_recortada(p + "/current_link_speed"))) {
        EnlacePcie e;
        e.actual = *c;
        e.ancho = std::uint8_t(leer_numero(p + "/current_link_width").value_or(0));
        e.maximo = codigo_velocidad(linea_recortada(p + "/max_link_speed"));
        if (auto w = leer_numero(p + "/max_link_width")) e.ancho_maximo = std::uint8_t(*w);
        d.pcie = e;
      }
    }
  } else if (carpeta.find("/usb") != std::string::npos) {
    d.bus = "USB";
  } else if (carpeta.find("/ata") != std::string::npos) {
    d.bus = "SATA";
  } else if (carpeta.find("/virtio") != std::string::npos) {
    d.bus = "SCSI";  // what the paravirtual storage driver reports
    if (d.modelo.empty()) d.modelo = "VirtIO Block Device";
  } else if (nombre.starts_with("loop")) {
    d.bus = "Virtual";
    if (d.modelo.empty()) d.modelo = "Loop Device";
  } else {
    d.bus = "SCSI";
  }
}

// Facts of a backing: a block device through sysfs, an image file by its size.
void hechos_de_respaldo(const std::string& ruta, DiscoFisico& d) {
  struct stat st {};
  if (::stat(ruta.c_str(), &st) != 0) {
    d.respaldo = ruta;
    return;
  }
  if (S_ISBLK(st.st_mode)) {
    if (auto s = sysfs_de(st.st_rdev)) {
      hechos_de_sysfs(s->carpeta, d);
      d.respaldo = ruta;
      return;
    }
  }
  d.respaldo = ruta;
  d.tamano = std::uint64_t(st.st_size);
  d.bus = "Virtual";
  d.modelo = "Disk Image";
}

std::optional<std::string> dispositivo_de_unidad(const Unidad& u, EnSysfs& donde) {
  struct stat st {};
  if (u.volumen && ::stat(u.volumen->c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
    if (auto s = sysfs_de(st.st_rdev)) {
      donde = *s;
      return s->carpeta;
    }
    return std::nullopt;
  }
  if (u.volumen) return std::nullopt;  // an image file: not a disk of this machine
  if (::stat(u.carpeta.c_str(), &st) != 0 || major(st.st_dev) == 0) return std::nullopt;
  if (auto s = sysfs_de(st.st_dev)) {
    donde = *s;
    return s->carpeta;
  }
  return std::nullopt;
}

}  // namespace

namespace interno {

void facts_of_backing(const std::string& ruta, DiscoFisico& d) { hechos_de_respaldo(ruta, d); }

std::string backing_real_name(const std::string& ruta) { return ruta_real(ruta); }

std::vector<DiscoDelSistema> system_disks() {
  std::vector<DiscoDelSistema> r;
  for (const auto& u : drive_map()) {
    if (u.disco) continue;
    EnSysfs donde;
    auto carpeta = dispositivo_de_unidad(u, donde);
    if (!carpeta) continue;
    DiscoDelSistema s;
    hechos_de_sysfs(*carpeta, s.disco);
    r.push_back(std::move(s));
  }
  return r;
}

std::optional<std::string> disk_performance_of_backing(const std::string& respaldo) {
  // The kernel counts for block devices only; an image file has none.
  struct stat st {};
  if (::stat(respaldo.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return std::nullopt;
  return disk_performance_of_device(major(st.st_rdev), minor(st.st_rdev));
}

}  // namespace interno

std::optional<VolumenEnDisco> volume_disk_of_drive(const Unidad& u) {
  if (u.disco) return VolumenEnDisco{u.disco->numero, u.disco->desplazamiento, false};
  EnSysfs donde;
  auto carpeta = dispositivo_de_unidad(u, donde);
  if (!carpeta) return std::nullopt;
  const std::string dev = ruta_real("/dev/" + carpeta->substr(carpeta->rfind('/') + 1));
  for (const auto& d : physical_disks())
    if (ruta_real(d.respaldo) == dev) return VolumenEnDisco{d.numero, donde.desplazamiento, !donde.particion};
  return std::nullopt;
}

// Every listed disk is one the configuration manager knows.
namespace {
const interno::GestorEmulado& gestor() {
  static const interno::GestorEmulado g{[](const DiscoFisico&) { return true; }, 2};
  return g;
}
}  // namespace

DWORD CM_Get_Device_Interface_List_SizeW(std::uint32_t& largo, const Guid& clase) {
  largo = clase == kGuidDevinterfaceDisk ? std::uint32_t(gestor().interfaces().size() + 1) : 1;
  return kCrSuccess;
}

DWORD CM_Get_Device_Interface_ListW(const Guid& clase, char16_t* buffer, std::uint32_t largo) {
  if (!buffer) return kCrInvalidPointer;
  std::u16string l = clase == kGuidDevinterfaceDisk ? gestor().interfaces() : std::u16string();
  l.push_back(u'\0');
  if (largo < l.size()) return kCrBufferSmall;
  std::copy(l.begin(), l.end(), buffer);
  return kCrSuccess;
}

DWORD CM_Get_Device_Interface_PropertyW(std::u16string_view interfaz, const DevPropKey& clave, DWORD& tipo,
                                        void* buffer, std::uint32_t& tam) {
  return gestor().interface_property(interfaz, clave, tipo, buffer, tam);
}

DWORD CM_Locate_DevNodeW(DevInst& nodo, std::u16string_view instancia) { return gestor().locate(nodo, instancia); }

DWORD CM_Get_Parent(DevInst& padre, DevInst nodo) { return gestor().parent(padre, nodo); }

DWORD CM_Get_DevNode_PropertyW(DevInst nodo, const DevPropKey& clave, DWORD& tipo, void* buffer, std::uint32_t& tam) {
  return gestor().node_property(nodo, clave, tipo, buffer, tam);
}

}  // namespace win
