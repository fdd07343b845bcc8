// The inventory script's answer, from this machine's disk list: Windows'
// storage cmdlets as they would describe these disks, partitions and volumes.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "anfitrion.h"
#include "herramienta.h"
#include "win/archivos.h"
#include "win/discos_fisicos.h"
#include "win/entorno.h"
#include "win/interno.h"
#include "win/tabla_particiones.h"
#include "win/unidades.h"
#include "win/volumen.h"
#include "win/guiones.h"

namespace herramientas {

namespace {

using ojson = nlohmann::ordered_json;

bool es_guion_de_inventario(const std::string& script) {
  // What runs before it is the runner's preamble of settings.
  const std::string_view s(script);
  if (!s.ends_with(win::guiones::kInventarioDiscos)) return false;
  const std::string_view antes = s.substr(0, s.size() - win::guiones::kInventarioDiscos.size());
  return antes.empty() || antes.back() == ';';
}

std::string tipo_gpt(const std::string& guid) {
  if (guid == "{c12a7328-f81f-11d2-ba4b-00a0c93ec93b}") return "System";
  if (guid == "{e3c9e316-0b5c-4db8-817d-f92df00215ae}") return "Reserved";
  if (guid == "{ebd0a0a2-b9e5-4433-87c0-68b6b72699c7}") return "Basic";
  if (guid == "{de94bba4-06d1-4d40-a16a-bfd50179d6ac}") return "Recovery";
  return "Unknown";
}

std::string tipo_mbr(const win::EntradaParticion& e) {
  if (e.logica) return "Logical";
  switch (e.tipo_mbr) {
    case 0x01:
      return "FAT12";
    case 0x04:
      return "FAT16";
    case 0x05:
      return "Extended";
    case 0x06:
      return "Huge";
    case 0x07:
      return "IFS";
    case 0x0B:
      return "FAT32";
    case 0x0C:
      return "FAT32 XINT13";
    case 0x0E:
      return "XINT13";
    case 0x0F:
      return "XINT13 Extended";
    default:
      return "Unknown";
  }
}

std::string id_de_volumen(char letra) {
  char b[64];
  std::snprintf(b, sizeof b, "\\\\?\\Volume{51554f52-0000-0000-0000-0000000000%02x}\\", unsigned(letra));
  return b;
}

struct Volumen {
  const win::Unidad* unidad = nullptr;
  win::VolumenEnDisco donde;
};

ojson volumen_json(const win::Unidad& u) {
  const std::string raiz = std::string(1, u.letra) + ":\\";
  ojson v;
  v["letra"] = std::string(1, u.letra);
  v["etiqueta"] = u.etiqueta.value_or("");
  auto fs = win::volume_file_system_name(raiz);
  v["fs"] = fs ? *fs : std::string();
  auto espacio = win::GetDiskFreeSpaceExW(raiz);
  v["tamano"] = espacio ? espacio->total : 0;
  v["libre"] = espacio ? espacio->libre : 0;
  v["cluster"] = anfitrion::cluster_bytes(u.carpeta);
  v["id"] = id_de_volumen(u.letra);
  v["salud"] = "Healthy";
  return v;
}

ojson respuesta() {
  const auto discos = win::physical_disks();
  std::vector<Volumen> volumenes;
  for (const auto& u : win::drive_map())
    if (auto d = win::volume_disk_of_drive(u)) volumenes.push_back({&u, *d});

  ojson fisicos = ojson::array(), lista_discos = ojson::array(), particiones = ojson::array(), vols = ojson::array();
  bool descarte_sistema = false, algun_descarte = false;
  for (const auto& d : discos) {
    algun_descarte = algun_descarte || d.descarte;
    ojson f;
    f["id"] = std::to_string(d.numero);
    f["modelo"] = d.modelo;
    f["serie"] = d.serie;
    f["firmware"] = d.firmware;
    f["bus"] = d.bus;
    f["medio"] = d.medio.value_or("Unspecified");
    f["tamano"] = d.tamano;
    f["salud"] = "Healthy";
    f["estado"] = "OK";
    f["rpm"] = d.rpm ? std::to_string(*d.rpm) : d.rotacional ? "4294967295" : "0";
    f["sl"] = d.sector_logico;
    f["sf"] = d.sector_fisico;
    fisicos.push_back(f);

    auto tabla = win::read_partition_table(d.respaldo, d.sector_logico);
    win::TablaParticiones t = tabla ? *tabla : win::TablaParticiones{"RAW", {}};
    // A file system on the whole device reads as one partition covering it.
    for (const auto& v : volumenes)
      if (v.donde.numero == d.numero && v.donde.disco_entero && v.donde.desplazamiento == 0 && t.entradas.empty()) {
        t.estilo = "MBR";
        win::EntradaParticion e;
        e.numero = 1;
        e.tamano = d.tamano;
        e.tipo_mbr = 0x07;
        t.entradas.push_back(e);
      }
    bool windows = false, arranque = false;
    for (const auto& e : t.entradas) {
      ojson p;
      const Volumen* vol = nullptr;
      for (const auto& v : volumenes)
        if (v.donde.numero == d.numero && v.donde.desplazamiento == e.inicio) vol = &v;
      const bool gpt = t.estilo == "GPT";
      const bool es_efi = gpt && e.tipo_gpt == "{c12a7328-f81f-11d2-ba4b-00a0c93ec93b}";
      const bool es_c = vol && vol->unidad->letra == 'C';
      windows = windows || es_c;
      arranque = arranque || es_efi || (!gpt && e.activa);
      if (es_c) descarte_sistema = d.descarte;
      p["disco"] = d.numero;
      p["numero"] = e.numero;
      p["letra"] = vol ? std::string(1, vol->unidad->letra) : std::string();
      p["tamano"] = e.tamano;
      p["tipo"] = gpt ? tipo_gpt(e.tipo_gpt) : tipo_mbr(e);
      p["gpt"] = gpt ? e.tipo_gpt : std::string();
      ojson rutas = ojson::array();
      if (vol) {
        rutas.push_back(std::string(1, vol->unidad->letra) + ":\\");
        rutas.push_back(id_de_volumen(vol->unidad->letra));
      }
      p["rutas"] = rutas;
      p["windows"] = es_c;
      p["arranque"] = es_efi || (!gpt && e.activa);
      p["activa"] = !gpt && e.activa;
      particiones.push_back(p);
      if (vol) vols.push_back(volumen_json(*vol->unidad));
    }
    ojson k;
    k["numero"] = d.numero;
    k["modelo"] = d.modelo;
    k["serie"] = d.serie;
    k["firmware"] = d.firmware;
    k["estilo"] = t.estilo;
    k["windows"] = windows || d.windows;
    k["arranque"] = arranque;
    k["bus"] = d.bus;
    k["tamano"] = d.tamano;
    k["salud"] = "Healthy";
    k["estado"] = "Online";
    k["sl"] = d.sector_logico;
    k["sf"] = d.sector_fisico;
    lista_discos.push_back(k);
  }
  const bool trim = descarte_sistema || algun_descarte;
  const std::string valor = trim ? "0  (Allowed)" : "1  (Disabled)";
  ojson r;
  r["fisicos"] = fisicos;
  r["discos"] = lista_discos;
  r["particiones"] = particiones;
  r["volumenes"] = vols;
  r["bitlocker"] = ojson::object();
  r["trim"] = "NTFS DisableDeleteNotify = " + valor + "\nReFS DisableDeleteNotify = " + valor;
  return r;
}

}  // namespace

std::optional<win::DWORD> disk_inventory_answer(Llamada& llamada) {
  const auto it = llamada.registro.find("script");
  if (it == llamada.registro.end() || !it->is_string() || !es_guion_de_inventario(it->get<std::string>()))
    return std::nullopt;
  if (recorded_answer_exists(llamada)) return std::nullopt;
  anotar(llamada);
  const std::string salida = respuesta().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::cout << salida << "\r\n";
  std::cout.flush();
  return 0;
}

}  // namespace herramientas
