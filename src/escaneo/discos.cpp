#include "escaneo/discos.h"

#include <set>
#include <utility>

#include "escaneo/texto.h"
#include "plataforma/rutas_protegidas.h"
#include "win/discos_host.h"
#include "win/lecturas_al_azar.h"
#include "win/rutas.h"
#include "win/unidades.h"

namespace escaneo {

int drive_seek_penalty(std::string_view unidad) {
  if (unidad.empty()) return 2;
  const char l = unidad[0];
  if (!((l >= 'A' && l <= 'Z') || (l >= 'a' && l <= 'z'))) return 2;
  const auto r = win::drive_incurs_seek_penalty(l);
  return r ? (*r ? 1 : 0) : 2;
}

int measured_seek_penalty(std::string_view unidad) {
  if (unidad.empty()) return 2;
  const char l = unidad[0];
  if (!((l >= 'A' && l <= 'Z') || (l >= 'a' && l <= 'z'))) return 2;
  if (auto m = win::drive_random_read_latency(l)) {
    if (m->cuartil_bajo < kLecturaQueBusca) return 0;
    // n reads at once against n one after another at the median's pace.
    const bool juntas_ganan = m->juntas > 0 && static_cast<double>(m->juntas) * m->mediana.count() >=
                                                   kGananciaJuntas * m->todas_juntas.count();
    return juntas_ganan ? 0 : 1;
  }
  return drive_seek_penalty(unidad);
}

HechosUnidad drive_facts(char letra) {
  HechosUnidad h;
  const win::Unidad* u = win::find_drive(letra);
  if (!u) return h;
  const std::string tipo = u->tipo.value_or("fijo");
  h.tipo = tipo == "extraible" ? 2
           : tipo == "fijo"    ? 3
           : tipo == "red"     ? 4
           : tipo == "cdrom"   ? 5
           : tipo == "ram"     ? 6
                               : 0;
  const std::string raiz = std::string(1, letra) + ":\\";
  if (auto e = win::GetDiskFreeSpaceExW(raiz)) h.espacio = *e;
  h.con_volumen = true;
  h.etiqueta = u->etiqueta.value_or("");
  h.sistema = u->sistema.value_or("");
  h.serie = u->serie.value_or(0);
  // A SUBST letter names a folder; every other letter its volume device.
  if (u->subst) h.destino_dos = "\\??\\" + win::windows_path(u->carpeta).value_or(u->carpeta);
  else h.destino_dos = "\\Device\\HarddiskVolume" + std::to_string(letra - 'A' + 1);
  return h;
}

std::vector<Disco> list_drives_from(std::uint32_t letras, std::string_view sistema,
                                    const std::function<HechosUnidad(char)>& hechos) {
  std::vector<Disco> r;
  std::set<std::pair<std::uint32_t, std::uint64_t>> vistos;
  for (int i = 0; i < 26; ++i) {
    if (!(letras & (1u << i))) continue;
    const char letra = static_cast<char>('A' + i);
    const HechosUnidad h = hechos(letra);
    if (h.tipo != 2 && h.tipo != 3 && h.tipo != 4) continue;
    if (!h.espacio || h.espacio->total < 2147483648ULL) continue;
    const std::uint32_t serie = h.con_volumen ? h.serie : 0;
    if (h.destino_dos && empieza_con(*h.destino_dos, "\\??\\")) continue;
    if (serie != 0 && vistos.count({serie, h.espacio->total}) && !h.destino_dos) continue;
    vistos.insert({serie, h.espacio->total});
    Disco d;
    d.letra = std::string(1, letra) + ":";
    d.raiz = d.letra + "\\";
    if (h.con_volumen) {
      d.etiqueta = utf8_reparado(h.etiqueta.substr(0, h.etiqueta.find('\0')));
      d.sistema_archivos = utf8_reparado(h.sistema.substr(0, h.sistema.find('\0')));
    }
    d.total = h.espacio->total;
    d.libre = h.espacio->libre_para_usuario;
    d.es_sistema = d.letra == sistema;
    if (minusculas(d.etiqueta).find("google drive") != std::string::npos) d.clase = "nube";
    else d.clase = h.tipo == 4 ? "red" : h.tipo == 2 ? "extraible" : "fijo";
    r.push_back(std::move(d));
  }
  return r;
}

std::vector<Disco> list_drives() {
  return list_drives_from(win::GetLogicalDrives(), plataforma::system_drive(), drive_facts);
}

void fill_drive_media(std::vector<Disco>& discos) {
  for (Disco& d : discos) {
    if (d.clase == "red" || d.clase == "nube") continue;
    const int p = drive_seek_penalty(d.letra);
    d.medio = p == 0 ? "SSD" : p == 1 ? "HDD" : "";
  }
}

std::vector<std::string> drives_with_hdd(const std::vector<Disco>& discos) {
  std::vector<std::string> r;
  for (const Disco& d : discos)
    if (d.medio == "HDD") r.push_back(minusculas(d.letra));
  return r;
}

bool paths_equal(std::string_view a, std::string_view b) {
  auto partes = [](std::string_view s) {
    std::vector<std::string_view> v;
    std::size_t i = 0;
    while (i <= s.size()) {
      const auto f = s.find_first_of("\\/", i);
      const auto fin = f == std::string_view::npos ? s.size() : f;
      if (fin > i || (i == 0 && fin == 0)) v.push_back(s.substr(i, fin - i));  // a leading separator counts
      if (f == std::string_view::npos) break;
      i = f + 1;
    }
    return v;
  };
  return partes(a) == partes(b);
}

}  // namespace escaneo
