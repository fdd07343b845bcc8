/*
 * Turns the catalogue's location rules into sized findings, running the rules in parallel. Each
 * rule's patterns have their environment variables and first star expanded into candidate folders,
 * which must lie under a chosen root, outside the exclusions and off the protected system paths. A
 * surviving folder is measured from its drive's table when its path can be found there, else by a
 * group of parallel jobs on disk. Path comparisons rest on folder keys, lower case with one
 * closing backslash, so a plain prefix test means "is or lies under". Results go back per rule,
 * while running, unmeasured and finished rules are posted to the shared progress record.
 */
#include "corrida/lugares.h"

#include <algorithm>
#include <cstdio>

#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include "escaneo/carpetas_usuario.h"
#include "lib/archivo_datos.h"
#include "escaneo/traza.h"
#include "plataforma/rutas_protegidas.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/reloj.h"
#include "plataforma/texto.h"
#include "win/ruta_windows.h"

namespace corrida {

namespace {

// Floor for posting a rule's total as a finding; a smaller minimum in the catalogue has no effect.
constexpr std::uint64_t DIEZ_MIB = 10'485'760;
// Record number from which locate_in_table starts its descent.
constexpr std::uint64_t RAIZ_VOLUMEN = 5;

// File times count units of 100 ns, hence 10,000,000 to the second. A time at or before the Unix
// epoch gives 0, since the unsigned subtraction would otherwise wrap.
std::uint64_t unix_of(win::FileTime t) {
  return t > win::kFiletimeUnixEpoch ? (t - win::kFiletimeUnixEpoch) / 10'000'000 : 0;
}

// A copied file can keep an old write time while its creation time is fresh, so the later of the
// two counts as its age.
std::uint64_t newest_of(const win::WIN32_FIND_DATAW& d) {
  return std::max(unix_of(d.ftCreationTime), unix_of(d.ftLastWriteTime));
}

// A failed exchange reloads `actual`, so the loop ends either when v is stored or when another job
// has already stored something as high.
void raise_to(std::atomic<std::uint64_t>& a, std::uint64_t v) {
  auto actual = a.load(std::memory_order_relaxed);
  while (actual < v && !a.compare_exchange_weak(actual, v, std::memory_order_relaxed)) {}
}

std::string join(std::string_view carpeta, std::string_view nombre) {
  std::string r(carpeta);
  if (r.empty() || r.back() != '\\') r += '\\';
  r += nombre;
  return r;
}

std::string strip_trailing(std::string r) { return std::string(win::trim_trailing_backslashes(r)); }

// Accepts "C:\x" and "\\server\share"; "C:x" fails, because it depends on the drive's current
// folder.
bool is_absolute(std::string_view p) { return (p.size() >= 3 && p[1] == ':' && p[2] == '\\') || p.starts_with("\\\\"); }

// Canonical form of a temporary place or a protected folder; unchanged when
// it cannot be resolved.
std::string canonical(const std::string& ruta) {
  auto r = win::final_path_name(ruta);
  if (!r) return ruta;
  std::string s = *r;
  // The UNC prefix is tested first because it also begins with the shorter one: "\\?\UNC\srv\d"
  // must become "\\srv\d", not "UNC\srv\d".
  if (s.starts_with("\\\\?\\UNC\\")) s = "\\\\" + s.substr(8);
  else if (s.starts_with("\\\\?\\")) s = s.substr(4);
  return s;
}

// Both "C:" and "C:\" give the key "c:\", which is three characters long.
bool is_drive_root(std::string_view ruta) {
  const auto clave = folder_key(ruta);
  return clave.size() == 3 && clave[1] == ':';
}

// A temporary place that is, or holds, one of the user's own folders is never measured.
bool holds_user_folder(const std::string& candidato) {
  const auto real = canonical(candidato);
  if (is_drive_root(real)) return true;
  std::vector<std::string> protegidas;
  for (const auto& f : escaneo::user_shell_folders()) protegidas.push_back(f.ruta);
  // Unset variables and relative values are skipped, as neither names a definite folder to
  // protect.
  for (const char* v :
       {"USERPROFILE", "HOME", "APPDATA", "LOCALAPPDATA", "OneDrive", "OneDriveConsumer", "OneDriveCommercial"})
    if (auto valor = win::GetEnvironmentVariableW(v); valor && is_absolute(*valor)) protegidas.push_back(*valor);
  const auto clave = folder_key(real);
  for (const auto& p : protegidas)
    if (folder_key(canonical(p)).starts_with(clave)) return true;
  return false;
}

// The cheap ASCII comparison settles most names; Unicode lowering, which allocates, runs only when
// the child's name has a byte of 0x80 or more.
bool child_name_matches(std::string_view hijo, std::string_view parte) {
  if (plataforma::ascii_equal_ignore_case(hijo, parte)) return true;
  const bool ascii = std::all_of(hijo.begin(), hijo.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return !ascii && plataforma::to_lower_unicode(hijo) == plataforma::to_lower_unicode(parte);
}

// Walks one path component per level, starting after the drive letter and colon. For "C:\a\b" the
// first part is empty and skipped, then "a" and "b" are looked up in turn. A missing component
// gives nullopt, and the caller then measures on disk.
std::optional<std::uint64_t> locate_in_table(const escaneo::TablaVolumen& tabla, std::string_view ruta) {
  std::uint64_t actual = RAIZ_VOLUMEN;
  std::vector<escaneo::RegistroTabla> hijos;
  std::size_t i = 2;
  while (i < ruta.size()) {
    auto fin = ruta.find('\\', i);
    if (fin == std::string_view::npos) fin = ruta.size();
    const auto parte = ruta.substr(i, fin - i);
    i = fin + 1;
    if (parte.empty()) continue;
    hijos.clear();
    tabla.hijos(actual, hijos);
    auto it = std::find_if(hijos.begin(), hijos.end(),
                           [&](const escaneo::RegistroTabla& h) { return child_name_matches(h.nombre, parte); });
    if (it == hijos.end()) return std::nullopt;
    actual = it->numero;
  }
  return actual;
}

// Lists a folder on disk; false when it cannot be opened.
template <class F>
bool list_folder(const std::string& carpeta, F&& cada, win::DatosListado datos = win::DatosListado::completos) {
  auto h = win::FindFirstFileExW(carpeta, datos);
  if (!h) return false;
  win::WIN32_FIND_DATAW d;
  // A callback that returns false ends the listing early, yet the result is still true: it only
  // tells that the folder could be opened.
  while (h->FindNextFileW(d))
    if (!cada(d)) break;
  return true;
}

struct Contadores {
  std::atomic<std::uint64_t> bytes{0}, archivos{0}, reciente{0};
};

// False when the folder was not listed (stopped first, or it cannot be opened).
bool folder_size_job(tbb::task_group& grupo, std::string carpeta, Contadores& c, const std::function<bool()>& parar,
                     win::DatosListado datos) {
  if (parar()) return false;
  // Totals are gathered locally and added to the shared counters once per folder, so parallel jobs
  // do not contend on every file.
  std::uint64_t bytes = 0, archivos = 0, reciente = 0, vistos = 0;
  const bool listada = list_folder(
      carpeta,
      [&](const win::WIN32_FIND_DATAW& d) {
        // The stop request is polled every 512 entries. What was summed before a stop is still
        // added, so callers must check for a stop before trusting the total.
        if (++vistos % 512 == 0 && parar()) return false;
        if (win::is_link(d)) return true;
        if (d.dwFileAttributes & win::kFileAttributeDirectory) {
          // The subfolder's path is copied into the job, but the group, the counters and `parar`
          // are held by reference; they outlive it because measure_folder_on_disk waits for the
          // whole group. The job's result is dropped, as only the top folder's listing is
          // reported.
          grupo.run([&grupo, sub = join(carpeta, d.cFileName), &c, &parar, datos] {
            folder_size_job(grupo, sub, c, parar, datos);
          });
        } else {
          bytes += d.nFileSize;
          ++archivos;
          reciente = std::max(reciente, newest_of(d));
        }
        return true;
      },
      datos);
  c.bytes.fetch_add(bytes, std::memory_order_relaxed);
  c.archivos.fetch_add(archivos, std::memory_order_relaxed);
  raise_to(c.reciente, reciente);
  return listada;
}

}  // namespace

std::optional<std::string> expand_env_placeholders(std::string_view texto) {
  std::string r;
  std::size_t i = 0;
  while (true) {
    const auto a = texto.find('%', i);
    if (a == std::string_view::npos) {
      r.append(texto.substr(i));
      return r;
    }
    const auto b = texto.find('%', a + 1);
    if (b == std::string_view::npos) return std::nullopt;
    r.append(texto.substr(i, a - i));
    auto valor = win::GetEnvironmentVariableW(texto.substr(a + 1, b - a - 1));
    if (!valor || valor->empty()) return std::nullopt;
    r.append(*valor);
    // The scan resumes after the closing "%", so a "%" inside a variable's value is not expanded
    // again. In "%TEMP%\x" the marks are at 0 and 5, and the scan goes on at 6.
    i = b + 1;
  }
}

// The closing backslash keeps "c:\temp" from being a prefix of "c:\temporal\".
std::string folder_key(std::string_view ruta) {
  ruta = win::trim_trailing_backslashes(ruta);
  auto clave = plataforma::to_lower_unicode(ruta);
  clave += '\\';
  return clave;
}

// The keys must already be in folder_key form, since only `ruta` is converted here. A folder
// counts as lying under itself, and an empty list matches nothing.
bool lies_under_any(std::string_view ruta, const std::vector<std::string>& claves) {
  const auto clave = folder_key(ruta);
  return std::any_of(claves.begin(), claves.end(), [&](const std::string& k) { return clave.starts_with(k); });
}

Medida measure_folder_on_disk(const std::string& carpeta, const std::function<bool()>& parar, Alcance alcance) {
  Contadores c;
  tbb::task_group grupo;
  bool listada = false;
  // A measure reads no stored attribute bits; one of bytes not the stored creation time either.
  const auto datos = alcance == Alcance::bytes ? win::DatosListado::tamanos_sin_guardado : win::DatosListado::tamanos;
  // `listada` needs no atomic: one job writes it and it is read only after the wait.
  grupo.run([&] { listada = folder_size_job(grupo, carpeta, c, parar, datos); });
  grupo.wait();
  return {c.bytes.load(), c.archivos.load(), c.reciente.load(), listada};
}

// Uses an explicit stack, so a deep tree cannot exhaust the call stack. A stop leaves partial
// totals, and `listada` stays false here even on success.
Medida table_subtree_totals(const escaneo::TablaVolumen& tabla, std::uint64_t registro,
                            const std::function<bool()>& parar) {
  Medida m;
  std::vector<std::uint64_t> pila{registro};
  std::vector<escaneo::RegistroTabla> hijos;
  std::uint64_t sacados = 0;
  // A damaged table could list a folder under itself; every folder is
  // entered once.
  std::vector<std::uint64_t> vistos;
  while (!pila.empty()) {
    const auto r = pila.back();
    pila.pop_back();
    if (++sacados % 4096 == 0 && parar()) break;
    hijos.clear();
    tabla.hijos(r, hijos);
    for (const auto& h : hijos) {
      if (h.name_surrogate) continue;  // links are not followed nor counted, as on disk
      if (h.directorio) {
        // `vistos` is kept sorted by inserting at the found position, which is what makes the
        // binary search valid.
        auto pos = std::lower_bound(vistos.begin(), vistos.end(), h.numero);
        if (pos != vistos.end() && *pos == h.numero) continue;
        vistos.insert(pos, h.numero);
        pila.push_back(h.numero);
      } else if (!h.enlace_extra) {
        m.bytes += h.tam;
        ++m.archivos;
        m.reciente = std::max({m.reciente, h.creado, h.modificado});
      }
    }
  }
  return m;
}

PlaceRuleResult walk_folder_findings(const PlacesInput& e, const escaneo::ReglaUbicacion& regla) {
  PlaceRuleResult res;
  auto& p = e.progreso;
  bool detenida = false;
  const std::function<bool()> parar = [&] {
    if (p.cancel_requested.load(std::memory_order_relaxed) || p.places_stop.load(std::memory_order_relaxed)) {
      detenida = true;
      return true;
    }
    return false;
  };
  p.places_running.con([&](auto& v) { v.push_back(regla.textos.titulo); });
  // In "total" mode a place yields one item for the whole folder; otherwise each direct child
  // becomes its own item.
  const bool total = regla.modo == "total";

  auto measure = [&](const std::string& lugar) {
    // `tabla` is set only once the place's record was found, so a non-null `tabla` means
    // `registro` holds a value.
    std::shared_ptr<const escaneo::TablaVolumen> tabla;
    std::optional<std::uint64_t> registro;
    if (!e.tablas.empty() && lugar.size() >= 2 && lugar[1] == ':') {
      const auto clave = plataforma::to_lower_unicode(lugar.substr(0, 2));
      if (auto it = e.tablas.find(clave); it != e.tablas.end() && it->second) {
        registro = locate_in_table(*it->second, lugar);
        if (registro) tabla = it->second;
      }
    }
    if (total) {
      const auto m = tabla ? table_subtree_totals(*tabla, *registro, parar) : measure_folder_on_disk(lugar, parar);
      // A stop during the measure leaves a partial sum, which is dropped rather than shown as the
      // folder's size.
      if (m.bytes > 0 && !parar()) {
        corrida::Item it;
        it.ruta = tabla ? strip_trailing(lugar) : lugar;
        it.bytes = it.local = m.bytes;
        it.modificado = m.reciente;
        res.items.push_back(std::move(it));
      }
      return;
    }
    auto add_child = [&](std::string ruta, const Medida& m, bool carpeta) {
      if (m.bytes == 0) return;
      if (regla.dias_min > 0) {
        // A newest time in the future counts as age 0, as the unsigned subtraction would wrap to a
        // huge age. With dias_min 7 the limit is 604,800 seconds, so a child last touched six days
        // ago (518,400) is left out.
        const auto edad = m.reciente > e.ahora ? 0 : e.ahora - m.reciente;
        if (edad < regla.dias_min * 86'400) return;
      }
      if (parar()) return;
      corrida::Item it;
      it.ruta = std::move(ruta);
      it.bytes = it.local = m.bytes;
      it.modificado = m.reciente;
      if (carpeta) it.nota = std::to_string(m.archivos) + " archivos";
      res.items.push_back(std::move(it));
    };
    if (tabla) {
      std::vector<escaneo::RegistroTabla> hijos;
      tabla->hijos(*registro, hijos);
      for (const auto& h : hijos) {
        if (h.enlace_extra || h.name_surrogate) continue;
        if (parar()) return;
        auto ruta = join(strip_trailing(lugar), h.nombre);
        if (lies_under_any(ruta, e.excluidas)) continue;
        if (h.directorio) add_child(ruta, table_subtree_totals(*tabla, h.numero, parar), true);
        else add_child(ruta, {h.tam, 1, std::max(h.creado, h.modificado)}, false);
      }
      return;
    }
    // The listing is completed before any child is measured, so the search does not stay open
    // through long measurements.
    std::vector<win::WIN32_FIND_DATAW> entradas;
    list_folder(lugar, [&](const win::WIN32_FIND_DATAW& d) {
      entradas.push_back(d);
      return true;
    });
    for (const auto& d : entradas) {
      if (win::is_link(d)) continue;
      auto ruta = join(lugar, d.cFileName);
      if (lies_under_any(ruta, e.excluidas)) continue;
      if (d.dwFileAttributes & win::kFileAttributeDirectory) add_child(ruta, measure_folder_on_disk(ruta, parar), true);
      else add_child(ruta, {d.nFileSize, 1, newest_of(d)}, false);
    }
  };

  for (const auto& patron : regla.rutas) {
    if (detenida) break;
    // Looked for in the raw pattern, because expansion removes the variable's name.
    const bool temporal = patron.find("%TEMP%") != std::string::npos || patron.find("%TMP%") != std::string::npos;
    auto expandida = expand_env_placeholders(patron);
    if (!expandida) continue;
    std::vector<std::string> candidatos;
    // The star stands for one folder level: "D:\a\*\cache" lists "D:\a" and tries
    // "D:\a\<child>\cache" for each child folder that is not a link. Only the first star is
    // expanded.
    if (auto estrella = expandida->find("\\*"); estrella != std::string::npos) {
      const auto base = expandida->substr(0, estrella);
      const auto resto = expandida->substr(estrella + 2);
      list_folder(base, [&](const win::WIN32_FIND_DATAW& d) {
        if ((d.dwFileAttributes & win::kFileAttributeDirectory) && !win::is_link(d)) {
          auto c = join(base, d.cFileName) + resto;
          if (win::is_directory(c)) candidatos.push_back(std::move(c));
        }
        return true;
      });
    } else if (win::is_directory(*expandida)) {
      candidatos.push_back(*expandida);
    }
    for (const auto& c : candidatos) {
      if (parar()) break;
      if (temporal && holds_user_folder(c)) continue;
      const auto clave = folder_key(c);
      if (!lies_under_any(c, e.raices) || lies_under_any(c, e.excluidas) ||
          plataforma::is_protected_system_path(clave + "x"))
        continue;
      // Recorded before measuring, so the place is reported even when it yields no item.
      res.places.push_back(clave);
      measure(c);
    }
  }
  // Only a stop of the places walk alone marks the rule as unmeasured; a cancelled analysis does
  // not.
  if (detenida && !p.cancel_requested.load())
    p.places_unmeasured.con([&](auto& v) { v.push_back(regla.textos.titulo); });
  p.places_running.con([&](auto& v) { std::erase(v, regla.textos.titulo); });
  p.places_done.fetch_add(1);
  std::uint64_t suma = 0;
  for (const auto& it : res.items) suma += it.bytes;
  // The threshold governs only the posted finding; the items are returned whatever their sum.
  if (suma >= std::max(regla.bytes_min, DIEZ_MIB))
    p.place_findings.con([&](auto& v) { v.push_back({regla.id, suma, res.items.size()}); });
  return res;
}

std::vector<PlaceRuleResult> collect_findings(
    const std::vector<escaneo::ReglaUbicacion>& reglas, escaneo::ProgressRecord& progreso,
    const std::vector<std::string>& raices, const std::vector<std::string>& excluidas,
    const std::map<std::string, std::shared_ptr<const escaneo::TablaVolumen>>& tablas) {
  const auto inicio = win::monotono();
  PlacesInput e{reglas, progreso, raices, excluidas, tablas, lib::unix_seconds_now()};
  // Sized beforehand so that each parallel job writes its own slot, which keeps catalogue order
  // without a lock.
  std::vector<PlaceRuleResult> out(reglas.size());
  tbb::parallel_for(std::size_t{0}, reglas.size(), [&](std::size_t i) { out[i] = walk_folder_findings(e, reglas[i]); });
  const auto s = std::chrono::duration<double>(win::monotono() - inicio).count();
  char texto[64];
  std::snprintf(texto, sizeof texto, "ubicaciones %.2fs", s);
  escaneo::trazar(texto);
  return out;
}

}  // namespace corrida
