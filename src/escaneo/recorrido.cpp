#include "escaneo/recorrido.h"

#include <re2/re2.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "escaneo/discos.h"
#include "escaneo/texto.h"
#include "plataforma/rutas_protegidas.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/reloj.h"
#include "win/rutas.h"

namespace escaneo {
namespace {

constexpr std::uint64_t MiB = 1048576;
constexpr std::uint64_t PISO_GRANDES = 20 * MiB;
constexpr std::size_t GRANDES_GUARDADOS = 300;
constexpr std::size_t GRANDES_COMPACTAR = 901;
constexpr std::size_t ARCHIVOS_1MIB_GUARDADOS = 300000;
constexpr std::size_t RUTA_MAXIMA = 32767;
constexpr std::uint64_t CADA_ENTRADAS = 512;

using Par = std::pair<std::uint64_t, std::uint64_t>;

template <class T>
struct ListaCerrada {
  std::mutex m;
  std::vector<T> v;
  // false when the cap was reached and the offer dropped.
  bool agregar(T x, std::size_t tope = SIZE_MAX) {
    std::lock_guard l(m);
    if (v.size() >= tope) return false;
    v.push_back(std::move(x));
    return true;
  }
};

struct DistRaiz {
  std::mutex m;
  std::array<Par, 12> tipos{};
  std::array<Par, 6> edades{};
  std::array<Par, 5> tamanos{};
};

struct WalkContext {
  std::vector<std::string> prefijos_sistema;
  std::string perfil;
  std::vector<std::unique_ptr<DistRaiz>> dist;
  const Reglas& reglas;
  std::size_t n_carpeta = 0, n_carpeta_archivo = 0;
  const std::vector<RaizNube>& nubes;
  ProgressRecord& progreso;
  const WalkInputs& entradas;
  RE2 fechado{"(19|20)\\p{Nd}{2}[-_.]?(0[1-9]|1[0-2])[-_.]?(0[1-9]|[12]\\p{Nd}|3[01])"};  // any decimal digit
  std::uint64_t ahora = 0;
  const Listador& listador;
  // solo_en of each file rule as a folder key, when it was given, expanded and exists.
  std::vector<std::optional<std::string>> solo_en;

  // The tree as the result holds it, grown under the lock (a job writes its
  // own sums by index, under the lock too): handing it over costs nothing,
  // where moving it out of other blocks held both copies at once.
  std::mutex m_arbol;
  std::vector<FolderTreeNode> arbol;
  std::atomic<std::uint64_t> espera_arbol_ns{0};

  ListaCerrada<FolderRuleMatch> folder_rule_matches;
  ListaCerrada<FileRuleMatch> file_rule_matches;
  ListaCerrada<LargeFileEntry> duplicate_candidates, all_cloud_large_files, dated_name_files, old_system_files,
      compressible_files, picture_files, media_files;
  std::mutex m_1mib;
  BigFileList files_over_1mib;
  ListaCerrada<CloudCopyCandidate> cloud_copies_to_free;
  ListaCerrada<std::string> empty_folders;

  std::mutex m_grandes;
  std::vector<LargeFileEntry> grandes;
  std::atomic<std::uint64_t> piso{PISO_GRANDES};
  std::atomic<std::uint64_t> ilegibles{0};

  WalkContext(const Reglas& r, const std::vector<RaizNube>& n, ProgressRecord& p, const WalkInputs& e,
              const Listador& l)
      : reglas(r), nubes(n), progreso(p), entradas(e), listador(l) {}

  std::unique_lock<std::mutex> cerrar_arbol() {
    std::unique_lock l(m_arbol, std::try_to_lock);
    if (!l.owns_lock()) {
      const auto t0 = std::chrono::steady_clock::now();
      l.lock();
      espera_arbol_ns.fetch_add(
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count(),
          std::memory_order_relaxed);
    }
    return l;
  }
};

// One job scope per drive group: the task group counts pending jobs and
// waits for them; the slot keeps the first failure.
struct Alcance {
  tbb::task_group grupo;
  std::mutex m;
  std::exception_ptr fallo;
};

bool contiene(std::string_view t, std::string_view p) { return t.find(p) != std::string_view::npos; }

template <std::size_t N>
bool una_de(std::string_view e, const std::array<std::string_view, N>& lista) {
  for (auto x : lista)
    if (e == x) return true;
  return false;
}

constexpr std::array<std::string_view, 15> EXT_MEDIOS = {"flac", "opus", "aiff", "webm", "mp3", "m4a", "aac", "ogg",
                                                         "wav",  "wma",  "mp4",  "m4v",  "mov", "mkv", "avi"};
constexpr std::array<std::string_view, 20> EXT_COMPRIMIBLES = {"json", "tiff", "bak", "sql", "csv", "txt", "log",
                                                               "xml",  "tar",  "dmp", "tsv", "wav", "bmp", "tif",
                                                               "psd",  "dll",  "exe", "pdb", "lib", "obj"};
constexpr std::array<std::string_view, 7> PAQUETES = {"scoop",      ".conda",     "steamapps",    "anaconda3",
                                                      "miniconda3", "miniforge3", "site-packages"};

const std::unordered_set<std::string_view>& carpetas_personales() {
  static const std::unordered_set<std::string_view> s = {"desktop",
                                                         "escritorio",
                                                         "documents",
                                                         "documentos",
                                                         "mis documentos",
                                                         "pictures",
                                                         "imágenes",
                                                         "imagenes",
                                                         "mis imágenes",
                                                         "camera roll",
                                                         "álbum de cámara",
                                                         "album de camara",
                                                         "saved pictures",
                                                         "imágenes guardadas",
                                                         "screenshots",
                                                         "capturas de pantalla",
                                                         "videos",
                                                         "vídeos",
                                                         "mis vídeos",
                                                         "captures",
                                                         "capturas",
                                                         "music",
                                                         "música",
                                                         "musica",
                                                         "mi música",
                                                         "downloads",
                                                         "descargas",
                                                         "custom office templates",
                                                         "plantillas personalizadas de office",
                                                         "favorites",
                                                         "favoritos",
                                                         "links",
                                                         "vínculos",
                                                         "contacts",
                                                         "contactos",
                                                         "saved games",
                                                         "juegos guardados",
                                                         "searches",
                                                         "búsquedas",
                                                         "onedrive",
                                                         "3d objects",
                                                         "objetos 3d",
                                                         "playlists",
                                                         "listas de reproducción",
                                                         "recorded tv"};
  return s;
}

std::string_view extension_tras_punto(std::string_view nombre) {
  const auto p = nombre.rfind('.');
  return p == std::string_view::npos ? std::string_view{} : nombre.substr(p + 1);
}

// Not win::join_path: a folder ending in "/", or none, still gets a "\", the
// form the scan's keys have always had.
std::string unir(std::string_view carpeta, std::string_view nombre) {
  std::string r;
  r.reserve(carpeta.size() + 1 + nombre.size());
  r.append(carpeta);
  if (r.empty() || r.back() != '\\') r.push_back('\\');
  r.append(nombre);
  return r;
}

bool es_nombre_simple(std::string_view n) {
  if (n.empty() || n == "." || n == "..") return false;
  for (std::size_t i = 0; i < n.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(n[i]);
    if (c == '/' || c == ':' || c == '\\' || c < 32 || c == 127) return false;
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < n.size()) {
      const unsigned char d = static_cast<unsigned char>(n[i + 1]);
      if (d >= 0x80 && d <= 0x9F) return false;
    }
  }
  return true;
}

void ofrecer_grande(WalkContext& c, const LargeFileEntry& f) {
  if (f.bytes < c.piso.load(std::memory_order_relaxed)) return;
  std::lock_guard l(c.m_grandes);
  c.grandes.push_back(f);
  if (c.grandes.size() == GRANDES_COMPACTAR) {
    std::stable_sort(c.grandes.begin(), c.grandes.end(),
                     [](const LargeFileEntry& a, const LargeFileEntry& b) { return a.bytes > b.bytes; });
    c.grandes.resize(GRANDES_GUARDADOS);
    c.piso.store(c.grandes.back().bytes, std::memory_order_relaxed);
  }
}

// The lists of big files are what Explorar finds and shows: every file
// walked, also in system places and inside a matched folder, which are
// never suggested on their own.
// `de_1mib` gathers the folder's entries of 1 MiB or more, added to the
// shared list under one lock when the folder is done.
void listar_archivo(WalkContext& c, const FolderJob& j, std::size_t i, const ListingEntry& e, std::uint64_t local,
                    std::vector<std::size_t>& de_1mib) {
  if (e.size < MiB) return;
  if (e.size >= c.piso.load(std::memory_order_relaxed))
    ofrecer_grande(c, make_file_candidate(j.path, e, e.size, local, e.modified));
  de_1mib.push_back(i);
}

struct Carpeta {
  const FolderJob& job;
  const std::string& L;
  std::string_view nombre_propio;
};

void ofrecer_archivo(WalkContext& c, const Carpeta& k, const ListingEntry& e, std::string_view nombre,
                     std::uint64_t local) {
  const FolderJob& j = k.job;
  const FindingOptions& o = c.entradas.opciones;
  const std::uint64_t sin_cambios = c.ahora > e.newest ? c.ahora - e.newest : 0;
  const bool resguardo = j.in_appdata || j.program_folder || j.hidden;
  const std::string_view ext = extension_tras_punto(nombre);
  std::optional<LargeFileEntry> cand;
  auto candidato = [&]() -> const LargeFileEntry& {
    if (!cand) cand = make_file_candidate(j.path, e, e.size, local, e.modified);
    return *cand;
  };

  // File rules: the first that passes wins.
  for (std::size_t i = 0; i < c.reglas.archivos.size(); ++i) {
    const ReglaArchivo& r = c.reglas.archivos[i];
    bool nombre_ok = r.todas;
    for (std::size_t x = 0; !nombre_ok && x < r.extensiones.size(); ++x) nombre_ok = r.extensiones[x] == ext;
    for (std::size_t x = 0; !nombre_ok && x < r.nombres.size(); ++x) nombre_ok = r.nombres[x] == nombre;
    if (!nombre_ok) continue;
    if (r.carpeta_padre && *r.carpeta_padre != k.nombre_propio) continue;
    if (r.solo_en && (!c.solo_en[i] || !empieza_con(k.L, *c.solo_en[i]))) continue;
    if (sin_cambios / 86400 < r.dias_min || e.size < r.bytes_min) continue;
    c.file_rule_matches.agregar({j.cloud_root, candidato(), i});
    c.progreso.add_rule_match(c.n_carpeta + i, local, 1);
    break;
  }

  if (o.repetidos && e.size >= std::max(o.min_duplicate_bytes, MiB) && local > 0 && !resguardo &&
      !contiene(k.L, "\\quorvane - copia de seguridad") && !contiene(k.L, "\\filehistory\\") &&
      !contiene(k.L, "\\windowsimagebackup"))
    c.duplicate_candidates.agregar(candidato());

  if (o.fotos_parecidas && local >= 30720 && !resguardo && is_picture_name(nombre))
    c.picture_files.agregar(candidato(), 40000);

  if ((o.medios_repetidos || o.videos_achicables) && local >= 2 * MiB && !resguardo && una_de(ext, EXT_MEDIOS))
    c.media_files.agregar(candidato(), 40000);

  // Every date the pattern takes starts with "19" or "20": a name with
  // neither is not run through it.
  if (o.versiones && e.size >= MiB && (contiene(nombre, "19") || contiene(nombre, "20")) &&
      RE2::PartialMatch(nombre, c.fechado)) {
    c.dated_name_files.agregar(candidato());
    c.progreso.add_rule_match(c.progreso.versiones_index(), local, 1);
  }

  if (j.cloud_root) {
    const RaizNube& n = c.nubes[*j.cloud_root];
    if (o.nube_libera && !(e.attributes & win::kFileAttributePinned) && n.a_demanda && local > 0 &&
        sin_cambios >= 15552000 && e.size >= 20 * MiB) {
      c.cloud_copies_to_free.agregar({candidato(), *j.cloud_root});
      c.progreso.add_rule_match(c.progreso.nube_libera_index(), local, 1);
    }
    return;
  }
  if (o.viejos_sistema && sin_cambios >= 31536000 && j.on_system_drive && !j.in_appdata && e.size >= 524288000) {
    c.old_system_files.agregar(candidato());
    c.progreso.add_rule_match(c.progreso.viejos_sistema_index(), local, 1);
  }
  if (o.comprimir && !j.in_appdata && !j.program_folder && sin_cambios >= 31536000 &&
      !(e.attributes & (win::kFileAttributeCompressed | win::kFileAttributeReparsePoint)) && local > 0 &&
      e.size >= 200 * MiB && una_de(ext, EXT_COMPRIMIBLES))
    c.compressible_files.agregar(candidato());
}

void ofrecer_vacia(WalkContext& c, const FolderJob& j, const std::string& L, std::string_view propio) {
  if (!c.entradas.opciones.vacias || j.parent_node == SIN_PADRE || j.reparse) return;
  if (j.in_matched_folder || j.under_system_prefix || j.in_appdata || j.program_folder || j.hidden) return;
  if (std::count(L.begin(), L.end(), '\\') < 3) return;
  const std::string_view sin_ultima = std::string_view(L).substr(0, L.size() - 1);
  const auto corte = sin_ultima.rfind('\\');
  if (corte != std::string_view::npos && sin_ultima.substr(0, corte + 1) == c.perfil) return;
  if (carpetas_personales().count(propio)) return;
  if (contiene(j.path, "\\.")) return;
  c.empty_folders.agregar(j.path, 5000);
}

void encolar(WalkContext& c, Alcance& a, FolderJob job);

void listar_tabla(const FolderJob& j, std::vector<ListingEntry>& salida) {
  std::vector<RegistroTabla> regs;
  j.table->hijos(j.record_number, regs);
  salida.reserve(regs.size());
  for (RegistroTabla& r : regs) {
    if (!es_nombre_simple(r.nombre)) continue;
    if (r.numero < 24 && !r.nombre.empty() && r.nombre[0] == '$') continue;
    ListingEntry e;
    e.name = std::move(r.nombre);
    e.size = r.enlace_extra ? 0 : r.tam;
    e.modified = r.modificado;
    e.newest = std::max(r.modificado, r.creado);
    e.record_number = r.numero;
    e.attributes = r.atributos;
    e.is_directory = r.directorio;
    // A junction or symbolic link, to a folder or to a file, read from the
    // table is skipped as the folder road skips it: neither walked nor counted.
    e.skip = r.name_surrogate;
    if (e.skip) e.is_directory = false;
    e.extra_link = r.enlace_extra;
    salida.push_back(std::move(e));
  }
}

// What a worker lists a folder into, kept from one folder to the next:
// growing these vectors anew for every folder was most of the walk's
// allocations. Past 256 entries their room is given back, so an idle
// worker holds little. They wait in a shared free list, not in a
// thread-local object: one with a destructor, on the pool's threads, made
// the Windows build's walk read freed memory.
struct Listas {
  std::vector<ListingEntry> entradas;
  std::vector<std::string> nombres_host, hermanos;
  std::vector<std::size_t> de_1mib;
};

class ListasDelHilo {
 public:
  ListasDelHilo() {
    std::lock_guard g(libres_m());
    if (!libres().empty()) {
      l_ = std::move(libres().back());
      libres().pop_back();
    }
  }
  ~ListasDelHilo() {
    constexpr std::size_t kGuardadas = 256;
    if (l_.entradas.capacity() > kGuardadas) {
      l_ = Listas{};
    } else {
      l_.entradas.clear();
      l_.nombres_host.clear();
      l_.hermanos.clear();
      l_.de_1mib.clear();
    }
    std::lock_guard g(libres_m());
    libres().push_back(std::move(l_));
  }
  ListasDelHilo(const ListasDelHilo&) = delete;
  ListasDelHilo& operator=(const ListasDelHilo&) = delete;
  Listas* operator->() { return &l_; }

 private:
  static std::mutex& libres_m() {
    static std::mutex m;
    return m;
  }
  static std::vector<Listas>& libres() {
    static std::vector<Listas> v;
    return v;
  }
  Listas l_;
};

struct SumasCarpeta {
  std::uint64_t tam = 0, local = 0, archivos = 0, reciente = 0;
};

// A folder's node, with its own files' sums, put in the tree under its
// lock; room for its subfolders is made here, outside the lock they take.
std::uint32_t poner_nodo(WalkContext& c, const FolderJob& j, const SumasCarpeta& s, std::size_t subcarpetas) {
  FolderTreeNode n;
  n.nombre = j.name;
  n.padre = j.parent_node;
  n.tam = s.tam;
  n.local = s.local;
  n.archivos = s.archivos;
  n.reciente = s.reciente;
  n.hijos.reserve(subcarpetas);
  auto l = c.cerrar_arbol();
  const auto nodo = static_cast<std::uint32_t>(c.arbol.size());
  c.arbol.push_back(std::move(n));
  if (j.parent_node != SIN_PADRE) c.arbol[j.parent_node].hijos.push_back(nodo);
  return nodo;
}

void classify_folder(WalkContext& c, Alcance& a, const FolderJob& j) {
  ProgressRecord& p = c.progreso;
  if (p.cancelled()) return;

  // The tree's lock is taken once a folder, when its files are summed: a
  // folder's node goes in with its sums, before its subfolders are queued.
  // A root's goes in first, so the roots keep the order they start in.
  const bool raiz = j.parent_node == SIN_PADRE;
  std::uint32_t nodo = raiz ? poner_nodo(c, j, {}, 0) : SIN_PADRE;
  auto regla_de_carpeta = [&] {
    if (!j.matched_rule_here) return;
    c.folder_rule_matches.agregar({j.cloud_root, j.path, *j.matched_rule_here, nodo});
    p.add_rule_match(*j.matched_rule_here, 0, 1);
  };
  p.carpetas.fetch_add(1, std::memory_order_relaxed);
  p.actual.con([&](std::string& s) { s.assign(j.path); });

  ListasDelHilo listas;
  std::vector<ListingEntry>& entradas = listas->entradas;
  std::vector<std::string>& nombres_host = listas->nombres_host;
  if (j.table) {
    listar_tabla(j, entradas);
  } else if (j.host.empty() || j.path.size() > RUTA_MAXIMA ||
             !c.listador.listar(j.host, entradas, nombres_host, p.cancel_requested)) {
    if (!raiz) nodo = poner_nodo(c, j, {}, 0);
    regla_de_carpeta();
    c.ilegibles.fetch_add(1, std::memory_order_relaxed);
    return;
  }

  std::string clave_propia;
  if (j.key.empty()) clave_propia = clave_carpeta(j.path);
  const std::string& L = j.key.empty() ? clave_propia : j.key;
  const std::string_view sin_barra = std::string_view(L).substr(0, L.size() - 1);
  const auto corte = sin_barra.rfind('\\');
  const std::string_view propio = corte == std::string_view::npos ? sin_barra : sin_barra.substr(corte + 1);

  if (entradas.empty()) ofrecer_vacia(c, j, L, propio);

  std::vector<std::string>& hermanos = listas->hermanos;
  std::vector<std::size_t>& de_1mib = listas->de_1mib;
  hermanos.reserve(entradas.size());
  for (const ListingEntry& e : entradas) hermanos.push_back(minusculas(e.name));

  std::uint64_t bytes = 0, local = 0, archivos = 0, reciente = 0;
  std::array<Par, 12> tipos{};
  std::array<Par, 6> edades{};
  std::array<Par, 5> tamanos{};
  const Carpeta carpeta{j, L, propio};
  const bool una_barra = sin_barras_finales(j.path).size() + 1 >= j.path.size();

  std::size_t subcarpetas = 0;
  for (std::size_t i = 0; i < entradas.size(); ++i) {
    if (i && i % CADA_ENTRADAS == 0 && p.cancelled()) break;
    const ListingEntry& e = entradas[i];
    const std::string& nombre = hermanos[i];
    if (e.skip) continue;
    if (e.is_directory) {
      ++subcarpetas;
      continue;
    }

    std::uint64_t loc = e.size;
    if (e.attributes & (win::kFileAttributeOffline | win::kFileAttributeRecallOnDataAccess)) loc = 0;
    if (j.cloud_root && c.nubes[*j.cloud_root].todo_en_la_nube) {
      loc = 0;
      if (e.size >= 5 * MiB) c.all_cloud_large_files.agregar(make_file_candidate(j.path, e, e.size, 0, e.modified));
    }
    bytes += e.size;
    local += loc;
    if (!e.extra_link) ++archivos;
    auto& t = tipos[type_bucket(nombre)];
    t.first += e.size, ++t.second;
    auto& s = tamanos[size_bucket(e.size)];
    s.first += e.size, ++s.second;
    if (!e.extra_link) reciente = std::max(reciente, e.newest);
    auto& d = edades[age_bucket(c.ahora > e.modified ? c.ahora - e.modified : 0)];
    d.first += e.size, ++d.second;
    if (e.extra_link) continue;
    listar_archivo(c, j, i, e, loc, de_1mib);
    if (!j.in_matched_folder && !j.under_system_prefix) ofrecer_archivo(c, carpeta, e, nombre, loc);
  }

  const SumasCarpeta sumas{bytes, local, archivos, reciente};
  if (raiz) {
    auto l = c.cerrar_arbol();
    FolderTreeNode& mio = c.arbol[nodo];
    mio.tam += sumas.tam;
    mio.local += sumas.local;
    mio.archivos += sumas.archivos;
    mio.reciente = std::max(mio.reciente, sumas.reciente);
    mio.hijos.reserve(subcarpetas);
  } else {
    nodo = poner_nodo(c, j, sumas, subcarpetas);
  }
  regla_de_carpeta();
  if (!de_1mib.empty()) {
    std::lock_guard l(c.m_1mib);
    for (std::size_t i : de_1mib) {
      const ListingEntry& e = entradas[i];
      c.files_over_1mib.add_largest(nodo, e.name, e.size, e.modified, ARCHIVOS_1MIB_GUARDADOS);
    }
  }

  for (std::size_t i = 0; subcarpetas > 0 && i < entradas.size(); ++i) {
    if (i % CADA_ENTRADAS == 0 && p.cancelled()) break;
    const ListingEntry& e = entradas[i];
    const std::string& nombre = hermanos[i];
    if (e.skip || !e.is_directory) continue;
    if (e.extra_link || nombre == "$recycle.bin" || nombre == "system volume information") continue;
    std::string L2 = L + nombre + "\\";
    bool excluida = false;
    for (const std::string& x : c.entradas.excluidas)
      if (empieza_con(L2, x)) {
        excluida = true;
        break;
      }
    if (excluida) continue;
    FolderJob h;
    h.cloud_root = j.cloud_root;
    if (!h.cloud_root)
      for (std::size_t n = 0; n < c.nubes.size(); ++n)
        if (c.nubes[n].prefijo == L2) {
          h.cloud_root = n;
          break;
        }
    h.under_system_prefix = j.under_system_prefix;
    for (std::size_t s = 0; !h.under_system_prefix && s < c.prefijos_sistema.size(); ++s)
      h.under_system_prefix = empieza_con(L2, c.prefijos_sistema[s]);
    h.in_appdata = j.in_appdata || nombre == "appdata";
    h.program_folder = j.program_folder || is_windows_or_program_path(L2) || una_de(std::string_view(nombre), PAQUETES);
    h.hidden = j.hidden;
    h.in_matched_folder = j.in_matched_folder;
    h.inside_rule = j.inside_rule;
    // A dot-named folder is hidden, yet a rule naming it (.venv, .gradle) still
    // matches it; what it holds stays hidden for everything else.
    const bool punto = !nombre.empty() && nombre[0] == '.';
    h.hidden = h.hidden || punto || (e.attributes & (win::kFileAttributeHidden | win::kFileAttributeSystem));
    if (j.in_matched_folder || h.in_appdata || h.under_system_prefix || h.program_folder || j.hidden ||
        (h.hidden && !punto)) {
    } else if (auto r = match_folder_rules(c.reglas.carpetas, nombre, hermanos, unir(j.path, e.name))) {
      h.matched_rule_here = r;
      h.inside_rule = r;
      h.in_matched_folder = true;
    }
    h.on_system_drive = j.on_system_drive;
    h.root_index = j.root_index;
    h.reparse = (e.attributes & win::kFileAttributeReparsePoint) != 0;
    h.path = unir(j.path, e.name);
    h.name = e.name;
    h.table = j.table;
    h.record_number = e.record_number;
    h.parent_node = nodo;
    if (!j.table) {
      h.host.reserve(j.host.size() + 1 + nombres_host[i].size());
      h.host.append(j.host);
      if (j.host.back() != '/') h.host.push_back('/');
      h.host.append(nombres_host[i]);
    }
    // The parent's key and the name's lower case joined are the key of the
    // path lowered whole: a "\" is neither cased nor case-ignorable, so no
    // lower-casing context crosses it. A name ending in "\" (a host name
    // Windows could not hold), or one under a path ending in more than one,
    // is keyed from its path.
    if (una_barra && !e.name.empty() && e.name.back() != '\\') h.key = std::move(L2);
    encolar(c, a, std::move(h));
  }
  if (j.inside_rule) p.add_rule_match(*j.inside_rule, local, 0);
  if (archivos > 0 && j.root_index < c.dist.size()) {
    DistRaiz& dr = *c.dist[j.root_index];
    auto sumar = [](auto& destino, const auto& origen) {
      for (std::size_t i = 0; i < origen.size(); ++i)
        destino[i].first += origen[i].first, destino[i].second += origen[i].second;
    };
    std::lock_guard l(dr.m);
    sumar(dr.tipos, tipos);
    sumar(dr.edades, edades);
    sumar(dr.tamanos, tamanos);
  }
  p.archivos.fetch_add(archivos, std::memory_order_relaxed);
  p.bytes.fetch_add(bytes, std::memory_order_relaxed);
  if (j.root_index < p.root_progress.size()) {
    p.root_progress[j.root_index].bytes.fetch_add(bytes, std::memory_order_relaxed);
    p.root_progress[j.root_index].archivos.fetch_add(archivos, std::memory_order_relaxed);
  }
}

void scan_folder_job(WalkContext& c, Alcance& a, const FolderJob& j) {
  try {
    classify_folder(c, a, j);
  } catch (...) {
    std::lock_guard l(a.m);
    if (!a.fallo) a.fallo = std::current_exception();
  }
}

void encolar(WalkContext& c, Alcance& a, FolderJob job) {
  a.grupo.run([&c, &a, j = std::move(job)] { scan_folder_job(c, a, j); });
}

struct Grupo {
  std::string clave;
  std::vector<std::size_t> raices;
};

void walk_group_roots(WalkContext& c, const Grupo& g, const std::vector<std::string>& raices,
                      const std::string& sistema) {
  Alcance a;
  for (std::size_t idx : g.raices) {
    const std::string& raiz = raices[idx];
    const std::string L = clave_carpeta(raiz);
    FolderJob j;
    for (std::size_t n = 0; n < c.nubes.size(); ++n)
      if (empieza_con(L, c.nubes[n].prefijo)) {
        j.cloud_root = n;
        break;
      }
    j.root_index = idx;
    for (const std::string& s : c.prefijos_sistema)
      if (empieza_con(L, s)) j.under_system_prefix = true;
    j.on_system_drive = empieza_con(L, sistema);
    j.in_appdata = contiene(L, "\\appdata\\");
    j.program_folder = is_windows_or_program_path(L);
    j.path = raiz;
    j.name = raiz;
    const std::string clave = drive_key(raiz);
    auto t = clave.empty() ? c.entradas.tablas.end() : c.entradas.tablas.find(clave);
    if (t != c.entradas.tablas.end() && t->second && sin_barras_finales(raiz).size() == 2) {
      j.table = t->second;
      j.record_number = 5;
    } else {
      std::string raiz_win = raiz;
      if (sin_barras_finales(raiz).size() == 2) raiz_win = std::string(sin_barras_finales(raiz)) + "\\";
      j.host = win::host_path(raiz_win).value_or("");
    }
    encolar(c, a, std::move(j));
  }
  a.grupo.wait();
  if (a.fallo) std::rethrow_exception(a.fallo);
}

// The pools may hold more threads than there are processors: folder listing
// waits on the disk more than it computes. The room for them is raised once
// for the process and never lowered: a limit set and dropped by each walk
// left overlapping walks asking for more workers than the limit of the
// moment, and TBB then warns on the error output (where the terminal's JSON
// may go). It is raised while the program starts, on one thread: a limit
// made beside another thread's first parallel work can miss the worker
// market that thread is creating, which then keeps its default of one
// worker per processor but one and warns at the first larger pool.
const tbb::global_control* const g_limite_pools = new tbb::global_control(
    tbb::global_control::max_allowed_parallelism, std::max<std::size_t>(64, tbb::info::default_concurrency()));

// A pool never asks for more than the limit in force.
unsigned pool_threads_allowed(unsigned hilos) {
  (void)g_limite_pools;
  const auto permitido = tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
  return static_cast<unsigned>(std::clamp<std::size_t>(hilos, 1, std::max<std::size_t>(permitido, 1)));
}

void build_walk_pool(WalkContext& c, const Grupo& g, const std::vector<std::string>& raices, const std::string& sistema,
                     unsigned hilos) {
  std::unique_ptr<tbb::task_arena> arena;
  try {
    arena = std::make_unique<tbb::task_arena>(static_cast<int>(pool_threads_allowed(hilos)), 1);
    arena->initialize();
  } catch (...) {
    throw FalloRecorrido("hilos");
  }
  arena->execute([&] { walk_group_roots(c, g, raices, sistema); });
  for (std::size_t idx : g.raices)
    if (idx < c.progreso.root_progress.size()) c.progreso.root_progress[idx].terminada.store(true);
}

std::uint64_t ahora_unix() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(win::ahora().time_since_epoch()).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

}  // namespace

bool Listador::listar(const std::string& host, std::vector<ListingEntry>& salida,
                      std::vector<std::string>& nombres_host, const std::atomic<bool>& cancelar) const {
  auto h = win::find_first_host(host, win::DatosListado::medida);
  if (!h) return false;
  win::WIN32_FIND_DATAW d;
  std::uint64_t n = 0;
  while (h->FindNextFileW(d)) {
    if (++n % CADA_ENTRADAS == 0 && cancelar.load(std::memory_order_relaxed)) break;
    ListingEntry e;
    e.size = d.nFileSize;
    e.modified = unix_desde_filetime(d.ftLastWriteTime);
    e.newest = unix_desde_filetime(std::max(d.ftCreationTime, d.ftLastWriteTime));
    e.attributes = d.dwFileAttributes;
    e.skip = win::is_link(d);
    e.is_directory = (d.dwFileAttributes & win::kFileAttributeDirectory) && !e.skip;
    e.name = utf8_reparado(d.cFileName);
    nombres_host.push_back(std::move(d.cFileName));
    salida.push_back(std::move(e));
  }
  return true;
}

unsigned walk_thread_count(unsigned n) { return n == 0 ? 8 : std::clamp(n, 4u, 24u); }

unsigned group_thread_count(std::string_view clave, const std::vector<std::string>& giratorios, unsigned n,
                            const std::function<int(std::string_view)>& penalizacion) {
  // What the disk does decides, not the medium it reports: a virtual disk
  // calling itself rotating walked cold with 3 threads took twice as long as
  // with 8. The list of rotating drives counts only without an answer.
  const int r = penalizacion ? penalizacion(clave) : measured_seek_penalty(clave);
  if (r == 2)
    return std::find(giratorios.begin(), giratorios.end(), clave) != giratorios.end() ? 3 : walk_thread_count(n);
  return r == 1 ? 3 : walk_thread_count(n);
}

std::vector<TotalTipo> make_type_totals(const std::vector<std::string>& etiquetas, const std::vector<Par>& pares) {
  std::vector<TotalTipo> r;
  for (std::size_t i = 0; i < std::min(etiquetas.size(), pares.size()); ++i)
    r.push_back({etiquetas[i], pares[i].first, pares[i].second});
  return r;
}

std::optional<std::size_t> match_folder_rules(const std::vector<ReglaCarpeta>& reglas, std::string_view nombre,
                                              const std::vector<std::string>& hermanos, std::string_view ruta) {
  for (std::size_t i = 0; i < reglas.size(); ++i) {
    const ReglaCarpeta& r = reglas[i];
    if (std::find(r.nombres.begin(), r.nombres.end(), nombre) == r.nombres.end()) continue;
    if (!r.requiere_hermano.empty()) {
      bool alguno = false;
      for (const std::string& pat : r.requiere_hermano) {
        for (const std::string& h : hermanos) {
          if (!pat.empty() && pat[0] == '*'
                  ? (h.size() >= pat.size() - 1 &&
                     std::string_view(h).substr(h.size() - (pat.size() - 1)) == std::string_view(pat).substr(1))
                  : h == pat) {
            alguno = true;
            break;
          }
        }
        if (alguno) break;
      }
      if (!alguno) continue;
    }
    if (!r.requiere_dentro.empty()) {
      bool existe = false;
      for (const std::string& d : r.requiere_dentro)
        if (win::GetFileAttributesW(unir(ruta, d))) {
          existe = true;
          break;
        }
      if (!existe) continue;
    }
    return i;
  }
  return std::nullopt;
}

LargeFileEntry make_file_candidate(std::string_view carpeta, const ListingEntry& e, std::uint64_t tam,
                                   std::uint64_t local, std::uint64_t modificado) {
  LargeFileEntry f;
  f.ruta = unir(carpeta, e.name);
  f.bytes = tam;
  f.local = local;
  f.modificado = modificado;
  return f;
}

const std::vector<std::string>& type_labels() {
  static const std::vector<std::string> v = {
      "Videos",           "Imágenes",  "Audio",  "Documentos",          "Planillas y datos",
      "Comprimidos",      "Programas", "Código", "Copias de seguridad", "Discos virtuales",
      "Sistema y cachés", "Otros"};
  return v;
}
const std::vector<std::string>& age_labels() {
  static const std::vector<std::string> v = {"Menos de 1 mes", "1 a 6 meses", "6 a 12 meses",
                                             "1 a 2 años",     "2 a 5 años",  "Más de 5 años"};
  return v;
}
const std::vector<std::string>& size_labels() {
  static const std::vector<std::string> v = {"Menos de 1 MB", "1 a 10 MB", "10 a 100 MB", "100 MB a 1 GB",
                                             "Más de 1 GB"};
  return v;
}

namespace {
// Extensions of up to 8 bytes as one number, for the bucket table.
std::uint64_t empaquetar(std::string_view e) {
  std::uint64_t k = 0;
  std::memcpy(&k, e.data(), e.size());
  return k;
}

// Open addressing over the packed extensions: a hash of std::string_view for
// every file listed was the walk's largest lookup.
struct TablaTipos {
  static constexpr std::size_t kHuecos = 512;
  std::array<std::uint64_t, kHuecos> clave{};  // 0: free (no extension packs to 0)
  std::array<std::uint8_t, kHuecos> cubeta{};
  std::vector<std::pair<std::string_view, std::uint8_t>> largas;  // more than 8 bytes

  static std::size_t hueco(std::uint64_t k) { return static_cast<std::size_t>((k * 0x9E3779B97F4A7C15ULL) >> 55); }
  void poner(std::string_view e, std::uint8_t b) {
    if (e.size() > 8) {
      largas.emplace_back(e, b);
      return;
    }
    const std::uint64_t k = empaquetar(e);
    std::size_t i = hueco(k);
    while (clave[i] != 0 && clave[i] != k) i = (i + 1) % kHuecos;
    if (clave[i] == 0) clave[i] = k, cubeta[i] = b;
  }
  std::size_t buscar(std::string_view e) const {
    if (e.size() > 8) {
      for (const auto& [x, b] : largas)
        if (x == e) return b;
      return 11;
    }
    if (e.back() == '\0') return 11;  // would pack as the name without its trailing zeros
    const std::uint64_t k = empaquetar(e);
    for (std::size_t i = hueco(k);; i = (i + 1) % kHuecos) {
      if (clave[i] == k) return cubeta[i];
      if (clave[i] == 0) return 11;
    }
  }
};
}  // namespace

std::size_t type_bucket(std::string_view nombre) {
  static const TablaTipos tabla = [] {
    TablaTipos t;
    const std::array<std::string_view, 11> filas = {
        "3gp avi flv m2ts m4v mkv mov mp4 mpeg mpg webm wmv",
        "arw bmp cr2 dng gif heic ico jpeg jpg kra nef png psd raw sai svg tif tiff webp",
        "aac flac m4a mp3 ogg opus wav wma",
        "doc docx epub md odt pdf ppt pptx rtf txt",
        "abf accdb csv db fdb gdb json ldf mdb mdf ost parquet pbit pbix pst sqlite xls xlsb xlsm xlsx xml",
        "7z bz2 cab gz rar tar xz zip",
        "apk appx dll exe img iso jar msi msix node",
        "c cpp cs css go h html java js jsx lib map o obj pdb php py pyc rb rlib rs scss ts tsx wasm",
        "backup bak bkp bundle old",
        "qcow2 vdi vhd vhdx vmdk",
        "bin cache crdownload dat dmp etl ldb log pak part sys temp tmp"};
    for (std::uint8_t b = 0; b < filas.size(); ++b) {
      std::string_view f = filas[b];
      while (!f.empty()) {
        const auto sp = f.find(' ');
        t.poner(f.substr(0, sp), b);
        f = sp == std::string_view::npos ? std::string_view{} : f.substr(sp + 1);
      }
    }
    return t;
  }();
  const auto p = nombre.rfind('.');
  if (p == std::string_view::npos) return 11;
  const std::string_view e = nombre.substr(p + 1);
  if (e.empty() || e.size() > 10) return 11;
  return tabla.buscar(e);
}

std::size_t age_bucket(std::uint64_t s) {
  static constexpr std::array<std::uint64_t, 5> lim = {2678400, 15811200, 31622400, 63158400, 157766400};
  std::size_t i = 0;
  while (i < lim.size() && s >= lim[i]) ++i;
  return i;
}

std::size_t size_bucket(std::uint64_t t) {
  static constexpr std::array<std::uint64_t, 4> lim = {1048576, 10485760, 104857600, 1073741824};
  std::size_t i = 0;
  while (i < lim.size() && t >= lim[i]) ++i;
  return i;
}

RootWalkResult walk_and_measure_roots(const std::vector<std::string>& raices, const Reglas& reglas,
                                      const std::vector<RaizNube>& nubes, ProgressRecord& progreso,
                                      const WalkInputs& entradas, const WalkOptions& opciones) {
  static const Listador capa;
  WalkContext c(reglas, nubes, progreso, entradas, opciones.listador ? *opciones.listador : capa);

  const std::string sistema = minusculas(plataforma::system_drive());
  for (std::string_view s : {"\\windows\\", "\\program files\\", "\\program files (x86)\\", "\\programdata\\",
                             "\\$windows.~bt\\", "\\$windows.~ws\\", "\\recovery\\"})
    c.prefijos_sistema.push_back(sistema + std::string(s));
  if (auto perfil = win::GetEnvironmentVariableW("USERPROFILE")) c.perfil = clave_carpeta(*perfil);
  else c.perfil = "\\";
  c.ahora = ahora_unix();
  c.n_carpeta = reglas.carpetas.size();
  c.n_carpeta_archivo = reglas.carpetas.size() + reglas.archivos.size();
  for (const ReglaArchivo& r : reglas.archivos) {
    std::optional<std::string> s;
    if (r.solo_en && r.prefijo_solo_en && win::is_directory(*r.prefijo_solo_en)) s = clave_carpeta(*r.prefijo_solo_en);
    c.solo_en.push_back(std::move(s));
  }
  for (std::size_t i = 0; i < raices.size(); ++i) c.dist.push_back(std::make_unique<DistRaiz>());

  const unsigned procesadores = opciones.procesadores ? opciones.procesadores : std::thread::hardware_concurrency();
  std::vector<Grupo> grupos;
  for (std::size_t i = 0; i < raices.size(); ++i) {
    const std::string k = drive_key(raices[i]);
    auto g = std::find_if(grupos.begin(), grupos.end(), [&](const Grupo& x) { return x.clave == k; });
    if (g == grupos.end()) grupos.push_back({k, {i}});
    else g->raices.push_back(i);
  }

  std::vector<unsigned> hilos;
  for (const Grupo& g : grupos)
    hilos.push_back(group_thread_count(g.clave, entradas.discos_giratorios, procesadores, opciones.penalizacion));

  if (!grupos.empty()) {
    std::vector<std::exception_ptr> fallos(grupos.size());
    std::vector<std::thread> hilos_grupo;
    try {
      for (std::size_t g = 0; g < grupos.size(); ++g)
        hilos_grupo.emplace_back([&, g] {
          try {
            build_walk_pool(c, grupos[g], raices, sistema, hilos[g]);
          } catch (...) {
            fallos[g] = std::current_exception();
          }
        });
    } catch (...) {
      progreso.cancel_requested.store(true);
      for (auto& h : hilos_grupo) h.join();
      throw FalloRecorrido("hilos");
    }
    for (auto& h : hilos_grupo) h.join();
    for (auto& f : fallos) {
      if (!f) continue;
      try {
        std::rethrow_exception(f);
      } catch (const std::exception& e) {
        throw FalloRecorrido(e.what());
      } catch (...) {
        throw FalloRecorrido("error interno");
      }
    }
  }

  RootWalkResult r;
  r.arbol = std::move(c.arbol);
  for (std::size_t i = r.arbol.size(); i-- > 0;) {
    const FolderTreeNode& n = r.arbol[i];
    if (n.padre == SIN_PADRE) continue;
    FolderTreeNode& padre = r.arbol[n.padre];
    padre.tam += n.tam;
    padre.local += n.local;
    padre.archivos += n.archivos;
    padre.reciente = std::max(padre.reciente, n.reciente);
  }
  for (std::uint32_t i = 0; i < r.arbol.size(); ++i)
    if (r.arbol[i].padre == SIN_PADRE) r.raices.push_back(i);

  r.grandes = std::move(c.grandes);
  std::stable_sort(r.grandes.begin(), r.grandes.end(),
                   [](const LargeFileEntry& a, const LargeFileEntry& b) { return a.bytes > b.bytes; });
  if (r.grandes.size() > GRANDES_GUARDADOS) r.grandes.resize(GRANDES_GUARDADOS);

  for (const auto& d : c.dist) {
    std::vector<std::size_t> orden;
    for (std::size_t b = 0; b < d->tipos.size(); ++b)
      if (d->tipos[b].second > 0) orden.push_back(b);
    std::stable_sort(orden.begin(), orden.end(),
                     [&](std::size_t a, std::size_t b) { return d->tipos[a].first > d->tipos[b].first; });
    std::vector<TotalTipo> tipos;
    for (std::size_t b : orden) tipos.push_back({type_labels()[b], d->tipos[b].first, d->tipos[b].second});
    r.tipos.push_back(std::move(tipos));
    r.edades.push_back(make_type_totals(age_labels(), {d->edades.begin(), d->edades.end()}));
    r.tamanos.push_back(make_type_totals(size_labels(), {d->tamanos.begin(), d->tamanos.end()}));
  }

  r.folder_rule_matches = std::move(c.folder_rule_matches.v);
  r.file_rule_matches = std::move(c.file_rule_matches.v);
  r.duplicate_candidates = std::move(c.duplicate_candidates.v);
  r.all_cloud_large_files = std::move(c.all_cloud_large_files.v);
  r.dated_name_files = std::move(c.dated_name_files.v);
  r.cloud_copies_to_free = std::move(c.cloud_copies_to_free.v);
  r.old_system_files = std::move(c.old_system_files.v);
  r.empty_folders = std::move(c.empty_folders.v);
  r.compressible_files = std::move(c.compressible_files.v);
  r.picture_files = std::move(c.picture_files.v);
  r.media_files = std::move(c.media_files.v);
  r.files_over_1mib = std::move(c.files_over_1mib);
  r.excluidas = entradas.excluidas.size();
  r.errores = c.ilegibles.load();
  r.espera_arbol_ns = c.espera_arbol_ns.load();
  return r;
}

}  // namespace escaneo
