// The duplicates step: files stored twice on one drive with the same content
// (equal sizes, then equal heads, equal samples and equal full digests), the
// content-hash cache kept between analyses, and the name-and-size twins of
// cloud-only roots.
#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

#include "escaneo/discos.h"
#include "escaneo/progreso.h"
#include "escaneo/texto.h"
#include "escaneo/traza.h"
#include "hallazgos/contenido.h"
#include "hallazgos/fotos.h"
#include "hallazgos/hallazgo.h"
#include "hallazgos/huellas.h"
#include "hallazgos/lectores.h"
#include "hallazgos/pasos.h"
#include "lib/archivo_datos.h"
#include "plataforma/archivos_atomicos.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/ruta_windows.h"

namespace hallazgos {
namespace {

using escaneo::LargeFileEntry;
using Grupo = std::vector<std::uint64_t>;  // candidate indices

// Two analyses of one process share the temporary's name: one writer at a time.
std::mutex escritura_huellas;

std::uint64_t freed_by(const Grupo& g, const std::vector<LargeFileEntry>& c) {
  return g.empty() ? 0 : (g.size() - 1) * c[g.front()].bytes;
}

void order_groups(std::vector<Grupo>& grupos, const std::vector<LargeFileEntry>& c) {
  std::sort(grupos.begin(), grupos.end(), [&](const Grupo& a, const Grupo& b) {
    const auto fa = freed_by(a, c), fb = freed_by(b, c);
    if (fa != fb) return fa > fb;
    return a.front() < b.front();
  });
}

// The first `n` characters of a UTF-8 text (fewer when it is shorter).
std::string first_characters(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  while (n > 0 && i < s.size()) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    --n;
  }
  return std::string(s.substr(0, i));
}

struct CacheLeida {
  HashCacheFile registros;
  bool apartar = false;  // there is a file, but not one we can read
};

CacheLeida read_cache(const std::string& ruta) {
  CacheLeida c;
  auto texto = win::read_file_bytes(ruta);
  if (!texto) {
    c.apartar = texto.error() != win::kErrorFileNotFound && texto.error() != win::kErrorPathNotFound;
    return c;
  }
  if (auto r = HashCacheFile::read(std::move(*texto))) c.registros = std::move(*r);
  else c.apartar = true;
  return c;
}

// huellas.txt -> huellas.<pid>.tmp beside it.
std::string temporary_name(std::string_view nombre) {
  const auto punto = nombre.rfind('.');
  const std::string_view base = punto == std::string_view::npos || punto == 0 ? nombre : nombre.substr(0, punto);
  return std::string(base) + "." + std::to_string(win::GetCurrentProcessId()) + ".tmp";
}

void write_cache(const std::string& ruta, const HashCacheFile& previos, const HashCache& nuevos, bool apartar) {
  const auto corte = ruta.find_last_of('\\');
  const auto carpeta = lib::parent_folder(ruta);
  if (corte == std::string::npos || !carpeta) return;
  const std::string nombre = ruta.substr(corte + 1);
  std::lock_guard<std::mutex> g(escritura_huellas);
  // A file we could not read is kept for whoever wants it, never replaced.
  if (apartar && !lib::keep_aside(ruta)) return;
  const std::string texto = previos.merged_text(nuevos);
  // Not flushed before the rename: a file torn by a crash reads as fewer
  // records (or none), and their files are hashed again.
  plataforma::write_file_atomically_with(
      *carpeta, nombre, [&texto](win::Archivo& a) { return a.write_all(texto); }, win::Seguridad::solo_propietario,
      temporary_name(nombre), plataforma::Vaciado::solo_cache);
}

// Name-and-size twins of cloud-only roots; nothing is opened.
void cloud_twins(const std::vector<LargeFileEntry>& nube, Trabajo& t) {
  std::map<std::pair<std::string, std::uint64_t>, std::vector<std::size_t>> grupos;
  for (std::size_t i = 0; i < nube.size(); ++i) {
    const auto& r = nube[i].ruta;
    const auto barra = r.rfind('\\');
    grupos[{escaneo::minusculas(barra == std::string::npos ? r : r.substr(barra + 1)), nube[i].bytes}].push_back(i);
  }
  std::vector<corrida::Item> items;
  for (auto& [clave, m] : grupos) {
    if (m.size() < 2) continue;
    std::stable_sort(m.begin(), m.end(),
                     [&](std::size_t a, std::size_t b) { return nube[a].modificado > nube[b].modificado; });
    const auto& ref = nube[m.front()];
    for (std::size_t k = 1; k < m.size(); ++k) {
      const auto& f = nube[m[k]];
      corrida::Item it;
      it.ruta = f.ruta;
      it.bytes = f.bytes;
      // Online-only: removing it frees nothing on this computer.
      it.local = f.local;
      it.modificado = f.modificado;
      it.nota = "Mismo nombre y tamaño que " + ref.ruta;
      it.clase = 1;
      items.push_back(std::move(it));
    }
  }
  if (items.empty()) return;
  t.hallazgos.push_back(make_finding(
      "repetidos_nube",
      make_finding_texts("Posibles repetidos en Google Drive",
                         "Archivos de 5 MB o más que están dos veces en tu Google Drive con el mismo nombre y el "
                         "mismo tamaño. Ocupan el espacio de tu cuenta de Google (el mismo que usan Gmail y Fotos). "
                         "Se comparan sin descargarlos, así que confirma antes de borrar desde Drive.",
                         "revisar", "abrir"),
      std::nullopt, std::nullopt, std::move(items)));
}

// `enlaces`: the names each candidate's file has. A group holds one name per
// file, so a file with more has names outside it: sending this one name to
// the bin or replacing it by a link frees nothing (and would split the pair).
void offer_copies(const std::vector<Grupo>& confirmados, const std::vector<LargeFileEntry>& c,
                  const std::vector<std::uint32_t>& enlaces, const std::vector<plataforma::Disco>& discos, Trabajo& t) {
  std::vector<std::string> raices;
  for (const auto& d : discos) {
    std::string r = escaneo::minusculas(d.raiz);
    r = std::string(win::trim_trailing_backslashes(r));
    raices.push_back(std::move(r));
  }
  std::vector<corrida::Item> items;
  for (const auto& g : confirmados) {
    std::vector<std::pair<std::string, Grupo>> cubos;
    for (const auto i : g) {
      const std::string k = location_key(escaneo::minusculas(c[i].ruta), raices);
      auto it = std::find_if(cubos.begin(), cubos.end(), [&](const auto& b) { return b.first == k; });
      if (it == cubos.end()) cubos.push_back({k, {i}});
      else it->second.push_back(i);
    }
    for (const auto& [clave, sub] : cubos) {
      if (sub.size() < 2) continue;
      const auto& guardada = c[sub.back()];
      t.conservadas.agregar(escaneo::minusculas(guardada.ruta));
      for (std::size_t k = 0; k + 1 < sub.size(); ++k) {
        if (enlaces[sub[k]] > 1) continue;
        const auto& f = c[sub[k]];
        corrida::Item it;
        it.ruta = f.ruta;
        it.bytes = f.bytes;
        it.local = f.local;
        it.modificado = f.modificado;
        it.nota = "Mismo contenido que " + guardada.ruta;
        it.original = guardada.ruta;
        it.clase = 1;
        items.push_back(std::move(it));
      }
    }
  }
  if (items.empty()) return;
  t.hallazgos.push_back(make_finding(
      "repetidos",
      make_finding_texts("Archivos repetidos",
                         "Son archivos de más de 20 MB guardados más de una vez con exactamente el mismo contenido, "
                         "aunque tengan otro nombre. De cada grupo se conserva el más nuevo.",
                         "revisar", "papelera"),
      std::nullopt, std::nullopt, std::move(items)));
}

// Full digests of the waiting groups' members, in their order: the files of
// each rotating drive one after another (drives side by side), every other
// file in parallel. One list for all groups, so no thread waits at the end
// of a batch for another's last file; the most space-saving groups are
// still read first, and a stop request drops what is not read yet.
std::vector<FullHashResult> hash_in_order(const std::vector<std::uint64_t>& miembros,
                                          const std::vector<LargeFileEntry>& c, const std::set<std::string>& giratorias,
                                          RunHashCache& corrida, const StopFlags& parar, HashProgress& progreso) {
  std::vector<std::uint64_t> comun;
  std::vector<std::pair<std::string, std::vector<std::uint64_t>>> por_unidad;
  for (const auto i : miembros) {
    const std::string u = escaneo::minusculas(first_characters(c[i].ruta, 2));
    if (!giratorias.count(u)) {
      comun.push_back(i);
      continue;
    }
    auto it = std::find_if(por_unidad.begin(), por_unidad.end(), [&](const auto& p) { return p.first == u; });
    if (it == por_unidad.end()) por_unidad.push_back({u, {i}});
    else it->second.push_back(i);
  }
  // A job is a rotating drive's whole list or one other file; the drives' go first.
  std::vector<FullHashResult> de_comun(comun.size());
  std::vector<std::vector<FullHashResult>> de_unidad(por_unidad.size());
  read_each(por_unidad.size() + comun.size(), [&](std::size_t k) {
    if (k < por_unidad.size()) {
      for (const auto i : por_unidad[k].second)
        de_unidad[k].push_back(hash_file_content(c, i, corrida, parar, progreso));
    } else {
      de_comun[k - por_unidad.size()] = hash_file_content(c, comun[k - por_unidad.size()], corrida, parar, progreso);
    }
  });
  for (auto& v : de_unidad) de_comun.insert(de_comun.end(), v.begin(), v.end());
  return de_comun;
}

}  // namespace

void exact_duplicates_step(const corrida::FindingsInput& e, Trabajo& t, win::Monotono::time_point inicio) {
  const auto& c = e.walk.duplicate_candidates;
  auto& prog = e.progreso;
  const StopFlags parar{prog.cancel_requested, prog.results_now};
  const bool con_cache = !e.huellas.empty();

  // Sizes shared by two or more candidates; only those are ever read.
  std::unordered_map<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> por_tam;  // count, sum
  for (const auto& f : c) {
    auto& p = por_tam[f.bytes];
    ++p.first;
    p.second += f.bytes;
  }
  std::uint64_t total = 0;
  for (const auto& [tam, p] : por_tam)
    if (p.first >= 2) total += p.second;
  if (!c.empty()) escaneo::set_scan_phase(prog, "repetidos", total);

  CacheLeida leida = con_cache ? read_cache(e.huellas) : CacheLeida{};
  const HashCacheFile& anterior = leida.registros;
  RunHashCache corrida(con_cache);
  HashProgress progreso;
  // Samples and full reads both count, so the bytes read can pass the
  // phase's total: the shown count stops at it.
  progreso.aviso = [&prog, total](std::uint64_t v) {
    prog.fase_hechos.store(std::min(v, total), std::memory_order_relaxed);
  };

  std::set<std::string> giratorias;
  {
    std::set<std::string> unidades;
    for (const auto& f : c) {
      const std::string u = escaneo::minusculas(first_characters(f.ruta, 2));
      if (u.size() == 2 && u[1] == ':') unidades.insert(u);
    }
    for (const auto& u : unidades)
      if (escaneo::drive_seek_penalty(u) == 1) giratorias.insert(u);
  }

  // Head stage: a file of a shared size whose first 4 KiB no other file of
  // that size has is never sampled.
  std::vector<std::uint64_t> encabezar, muestrear;
  for (std::uint64_t i = 0; i < c.size(); ++i) {
    if (c[i].bytes == 0 || por_tam[c[i].bytes].first < 2) continue;
    (c[i].bytes > kHeadBlock ? encabezar : muestrear).push_back(i);
  }
  std::size_t sin_cabeza = 0;
  {
    std::vector<std::optional<std::uint64_t>> cabezas(encabezar.size());
    read_each(encabezar.size(), [&](std::size_t k) { cabezas[k] = head_hash_file(c[encabezar[k]], parar, progreso); });
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::uint64_t>> por_cabeza;
    for (std::size_t k = 0; k < encabezar.size(); ++k) {
      if (cabezas[k]) por_cabeza[{c[encabezar[k]].bytes, *cabezas[k]}].push_back(encabezar[k]);
      else ++sin_cabeza;
    }
    for (const auto& [clave, v] : por_cabeza)
      if (v.size() >= 2) muestrear.insert(muestrear.end(), v.begin(), v.end());
  }

  // Sample stage, largest sizes first.
  std::stable_sort(muestrear.begin(), muestrear.end(), [&](auto a, auto b) {
    if (c[a].bytes != c[b].bytes) return c[a].bytes > c[b].bytes;
    return a < b;
  });
  std::vector<std::optional<SampleHashResult>> muestras(muestrear.size());
  read_each(muestrear.size(), [&](std::size_t k) {
    muestras[k] = sample_hash_file(c, muestrear[k], parar, anterior, corrida, progreso);
  });

  auto cancelado = [&] { return prog.cancel_requested.load(std::memory_order_relaxed); };
  auto ver_ya = [&] { return prog.results_now.load(std::memory_order_relaxed); };
  auto trazar_leidos = [&] {
    trace_phase(inicio, "repetidos comparados (" + std::to_string(progreso.leidos.load() / 1'048'576) + " MB leídos)");
  };
  auto al_cancelar = [&] {
    trazar_leidos();
    cloud_twins(e.walk.all_cloud_large_files, t);
  };
  if (cancelado()) return al_cancelar();

  std::size_t obtenidas = 0;
  std::vector<std::uint32_t> enlaces(c.size(), 1);
  std::map<std::pair<std::uint64_t, Digest>, std::vector<SampleHashResult>> por_muestra;
  for (auto& m : muestras) {
    if (!m) continue;
    ++obtenidas;
    enlaces[m->indice] = m->enlaces;
    por_muestra[{c[m->indice].bytes, m->clave}].push_back(*m);
  }
  bool sin_terminar = ver_ya() && (sin_cabeza > 0 || obtenidas < muestrear.size());

  std::vector<Grupo> confirmados, esperando;
  for (auto& [clave, v] : por_muestra) {
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.indice < b.indice; });
    Grupo g;
    std::vector<FileIdentity> vistas;
    for (const auto& m : v) {
      // Hard links of one file are one file.
      if (m.identidad && std::find(vistas.begin(), vistas.end(), *m.identidad) != vistas.end()) continue;
      if (m.identidad) vistas.push_back(*m.identidad);
      g.push_back(m.indice);
    }
    if (g.size() < 2) continue;
    (clave.first <= kWholeFileLimit ? confirmados : esperando).push_back(std::move(g));
  }

  // Full stage, the groups that free most first.
  order_groups(esperando, c);
  std::map<std::pair<std::uint64_t, Digest>, Grupo> por_completo;
  {
    std::vector<std::uint64_t> miembros;
    for (const auto& g : esperando) miembros.insert(miembros.end(), g.begin(), g.end());
    const auto hechos = hash_in_order(miembros, c, giratorias, corrida, parar, progreso);
    if (cancelado()) return al_cancelar();
    bool falta = false;
    for (const auto& h : hechos) {
      if (!h.completo) {
        falta = true;
        continue;
      }
      por_completo[{c[h.indice].bytes, *h.completo}].push_back(h.indice);
    }
    if (falta && ver_ya()) sin_terminar = true;
  }
  for (auto& [clave, g] : por_completo)
    if (g.size() >= 2) confirmados.push_back(std::move(g));

  // Oldest first, so the newest (of equal times the greatest path) is kept.
  for (auto& g : confirmados) {
    std::sort(g.begin(), g.end(), [&](auto a, auto b) {
      if (c[a].modificado != c[b].modificado) return c[a].modificado < c[b].modificado;
      return c[a].ruta < c[b].ruta;
    });
  }
  order_groups(confirmados, c);

  if (!c.empty()) prog.fase_hechos.store(std::min(progreso.leidos.load(), total), std::memory_order_relaxed);
  if (sin_terminar) prog.duplicates_unfinished.store(true);
  trazar_leidos();
  if (con_cache && !cancelado()) {
    write_cache(e.huellas, leida.registros, corrida.take(), leida.apartar);
  }

  offer_copies(confirmados, c, enlaces, e.discos, t);
  cloud_twins(e.walk.all_cloud_large_files, t);
}

std::string location_key(std::string_view ruta_minusculas, const std::vector<std::string>& raices) {
  const std::string* mejor = nullptr;
  for (const auto& r : raices) {
    const bool dentro =
        ruta_minusculas == r || (ruta_minusculas.size() > r.size() && ruta_minusculas.compare(0, r.size(), r) == 0 &&
                                 ruta_minusculas[r.size()] == '\\');
    if (dentro && (!mejor || r.size() >= mejor->size())) mejor = &r;
  }
  return mejor ? *mejor : first_characters(ruta_minusculas, 2);
}

}  // namespace hallazgos
