#include "mudanza/motor.h"

#include <algorithm>
#include <map>
#include <optional>

#include "acciones/comprobaciones.h"
#include "acciones/copia_segura.h"
#include "acciones/lotes_de_copias.h"
#include "escaneo/paralelo.h"
#include "idioma/idioma.h"
#include "mudanza/guardas.h"
#include "mudanza/notas.h"
#include "win/anidamiento.h"
#include "win/archivos.h"
#include "win/bajo_raiz.h"
#include "win/copia_verificada.h"
#include "win/errores.h"
#include "win/ruta_windows.h"

namespace mudanza {
namespace {

constexpr std::uint64_t kHolgura = 256ULL << 20;
constexpr std::uint64_t kGrande = 8ULL << 20;
// Copies flushed together: few enough held handles, and a pause or a crash
// redoes little.
constexpr std::size_t kLote = 8192;
constexpr std::size_t kPorSeparado = 8;
constexpr std::uint64_t kBytesLote = 1ULL << 30;

// "a\b\c.txt" -> ("a\b", "c.txt").
std::pair<std::string, std::string> split_last(const std::string& rel) {
  const auto barra = rel.rfind('\\');
  if (barra == std::string::npos) return {"", rel};
  return {rel.substr(0, barra), rel.substr(barra + 1)};
}

std::string fill_braces(std::string_view plantilla, const std::vector<std::string>& valores) {
  std::string r;
  std::size_t k = 0;
  for (std::size_t i = 0; i < plantilla.size(); ++i) {
    if (plantilla[i] == '{' && i + 1 < plantilla.size() && plantilla[i + 1] == '}' && k < valores.size()) {
      r += valores[k++];
      ++i;
    } else {
      r += plantilla[i];
    }
  }
  return r;
}

// Folders below a held root, reached one name at a time (never a link), the
// last one kept open: files of one folder come together in the list.
class Cursor {
 public:
  explicit Cursor(const win::CarpetaAbierta& raiz) : raiz_(raiz) {}
  const win::CarpetaAbierta* at(const std::string& rel, bool crear, win::CodigoError& e) {
    e = win::kErrorSuccess;
    if (rel.empty()) return &raiz_;
    if (abierta_ && rel == rel_) return &*abierta_;
    abierta_.reset();
    std::optional<win::CarpetaAbierta> actual;
    std::size_t i = 0;
    while (i <= rel.size()) {
      std::size_t j = rel.find('\\', i);
      if (j == std::string::npos) j = rel.size();
      const win::CarpetaAbierta& base = actual ? *actual : raiz_;
      auto sub = base.subfolder(std::string_view(rel).substr(i, j - i), crear);
      if (!sub) {
        e = sub.error();
        return nullptr;
      }
      actual.emplace(std::move(*sub));
      i = j + 1;
    }
    abierta_ = std::move(actual);
    rel_ = rel;
    return &*abierta_;
  }
  void forget() { abierta_.reset(); }

 private:
  const win::CarpetaAbierta& raiz_;
  std::optional<win::CarpetaAbierta> abierta_;
  std::string rel_;
};

win::Visto plain_file() {
  win::Visto v;
  v.clase = win::Clase::archivo;
  return v;
}
win::Visto anything() {
  win::Visto v;
  v.admite_enlace = true;
  return v;
}

// The file system's final path of the nearest existing ancestor, with the
// names walked over put back (the path unchanged when none exists).
std::string canonical_or_nearest(const std::string& ruta) {
  std::string actual = ruta;
  std::vector<std::string> nombres;
  for (;;) {
    if (auto f = win::final_path_name(actual)) {
      std::string r = strip_verbatim_prefix(*f);
      for (auto it = nombres.rbegin(); it != nombres.rend(); ++it) r = join_relative(r, *it);
      return r;
    }
    const std::string limpia(win::trim_trailing_separators_keep_root(actual));
    const auto barra = limpia.find_last_of("\\/");
    if (barra == std::string::npos || barra + 1 >= limpia.size()) return ruta;
    nombres.push_back(limpia.substr(barra + 1));
    std::string padre = limpia.substr(0, barra);
    if (padre.size() == 2 && padre[1] == ':') padre += '\\';
    if (padre.empty()) return ruta;
    actual = padre;
  }
}

std::string canonical_or_plain(const std::string& ruta) {
  if (auto f = win::final_path_name(ruta)) return strip_verbatim_prefix(*f);
  return strip_verbatim_prefix(ruta);
}

// "." and ".." applied to the text as Windows reads a path, never above
// its root.
std::string with_dot_names_applied(const std::string& ruta) {
  const auto partes = path_components(ruta);
  std::size_t k = 0;
  std::string raiz;
  if (k < partes.size() && partes[k] != "\\" && (partes[k].ends_with(':') || partes[k].starts_with("\\\\")))
    raiz = partes[k++];
  if (k < partes.size() && partes[k] == "\\") {
    raiz += "\\";
    ++k;
  }
  std::vector<std::string> quedan;
  for (; k < partes.size(); ++k) {
    if (partes[k] != "..") quedan.push_back(partes[k]);
    else if (!quedan.empty()) quedan.pop_back();
  }
  std::string r = raiz;
  for (const auto& c : quedan) r = r.empty() ? c : join_relative(r, c);
  return r;
}

bool same_components(std::string_view a, std::string_view b) {
  auto x = strip_prefix_nocase(a, b);
  return x && x->empty() && path_components(a).size() == path_components(b).size();
}

void walk(const win::CarpetaAbierta& carpeta, const std::string& rel, const std::string& texto, TreeListing& t) {
  auto entradas = carpeta.list();
  if (!entradas) {
    t.ilegibles.push_back(texto);
    return;
  }
  t.carpetas.push_back(rel);
  for (const auto& e : *entradas) {
    const std::string hijo = rel.empty() ? e.nombre : rel + "\\" + e.nombre;
    if (e.enlace) {
      if (win::is_name_surrogate(e.etiqueta)) t.enlaces.push_back({hijo});
      continue;
    }
    if (e.clase == win::Clase::carpeta) {
      auto sub = carpeta.subfolder(e.nombre, false);
      if (!sub) {
        t.ilegibles.push_back(join_relative(texto, e.nombre));
        continue;
      }
      walk(*sub, hijo, join_relative(texto, e.nombre), t);
      continue;
    }
    t.archivos.push_back({hijo, e.tam, nanos_from_filetime(e.escrito)});
  }
}

struct Run {
  const MoveRequest& p;
  const std::atomic<bool>& parar;
  const std::atomic<bool>& pausa;
  const ProgressSink& avance;
  MoveOutcome r;
  std::vector<std::string> creados;  // relative, in the order made (a destination that had content)

  // Stop, read before pause, with acquire ordering: a pause stores pause first.
  bool stopped() const { return parar.load(std::memory_order_acquire); }
  bool paused() const { return pausa.load(std::memory_order_acquire); }

  void report(std::string actual, std::uint64_t hechos, std::uint64_t total, std::uint64_t bytes,
              std::uint64_t bytes_total) const {
    if (!avance) return;
    lib::ActionProgress a;
    a.actual = std::move(actual);
    a.hechos = hechos;
    a.total = total;
    a.bytes = bytes;
    a.bytes_total = bytes_total;
    avance(a);
  }
};

// Everything beneath a held folder, links removed as links (never entered).
void empty_held_folder(const win::CarpetaAbierta& carpeta) {
  auto entradas = carpeta.list();
  if (!entradas) return;
  for (const auto& e : *entradas) {
    if (e.enlace) {
      carpeta.remove_link(e.nombre);
      continue;
    }
    if (e.clase == win::Clase::carpeta) {
      if (auto sub = carpeta.subfolder(e.nombre, false)) empty_held_folder(*sub);
      win::Visto v;
      v.clase = win::Clase::carpeta;
      if (auto item = carpeta.item(e.nombre, v)) item->remove();
      continue;
    }
    if (auto item = carpeta.item(e.nombre, plain_file())) item->remove();
  }
}

// What this run made, through the held destination (a path reached again
// could name another folder by now): all of it when the destination was
// empty, else the names it made, newest first.
void undo_partial_copy(const std::string& ruta, const win::CarpetaAbierta& destino, bool vacio,
                       const std::vector<std::string>& creados) {
  if (vacio) {
    empty_held_folder(destino);
    const std::string limpia(win::trim_trailing_separators_keep_root(ruta));
    const auto [padre, nombre] = split_last(limpia);
    auto arriba = win::open_folder_beneath(padre.size() == 2 && padre[1] == ':' ? padre + "\\" : padre);
    win::Visto v;
    v.clase = win::Clase::carpeta;
    v.identidad = destino.identidad();
    if (arriba)
      if (auto item = arriba->item(nombre, v)) item->remove();
    return;
  }
  Cursor a(destino);
  for (auto it = creados.rbegin(); it != creados.rend(); ++it) {
    const auto [dir, nombre] = split_last(*it);
    win::CodigoError e;
    const win::CarpetaAbierta* carpeta = a.at(dir, false, e);
    if (!carpeta) continue;
    auto item = carpeta->item(nombre, anything());
    if (!item) continue;
    if (item->clase() == win::Clase::enlace) carpeta->remove_link(nombre);
    else if (item->clase() == win::Clase::archivo) item->remove();
  }
}

// What a run killed or failed between a copy and its rename left under the
// part name at the listed places: ours by name and place.
std::size_t remove_part_files(Cursor& a, const TreeListing& t) {
  std::size_t n = 0;
  for (const auto& f : t.archivos) {
    const auto [dir, nombre] = split_last(f.ruta);
    win::CodigoError e;
    const win::CarpetaAbierta* c = a.at(dir, false, e);
    if (!c) continue;
    if (auto resto = c->item(nombre + std::string(acciones::kSufijoParte), plain_file()))
      n += resto->remove() == win::kErrorSuccess;
  }
  return n;
}

void write_marker(const win::CarpetaAbierta& destino, const std::string& origen_texto) {
  if (auto viejo = destino.item(kMarcador, plain_file())) viejo->remove();
  auto f = destino.create_file(kMarcador);
  if (!f) return;
  if (f->write_all(origen_texto + std::string(kTextoMarcador)) == win::kErrorSuccess) f->FlushFileBuffers();
  f->close();
}

// True when no marker is left.
bool remove_marker(const win::CarpetaAbierta& destino) {
  auto m = destino.item(kMarcador, plain_file());
  if (!m) return m.error() == win::kErrorFileNotFound;
  return m->remove() == win::kErrorSuccess;
}

bool same_as_listed(const win::ItemAbierto& a, const MoveFileEntry& f) {
  return a.tam() == f.tam && nanos_from_filetime(a.escrito()) == f.modificado;
}

// A few folders get a flush each; more, one flush of each file system they
// lie on.
bool flush_folders(Cursor& a, const std::vector<std::string>& carpetas) {
  std::vector<std::uint64_t> hechos;
  for (const auto& c : carpetas) {
    win::CodigoError e;
    const win::CarpetaAbierta* h = a.at(c, false, e);
    if (!h) return false;
    if (carpetas.size() < kPorSeparado) {
      if (h->flush()) return false;
      continue;
    }
    const std::uint64_t volumen = h->identidad().volumen;
    if (std::find(hechos.begin(), hechos.end(), volumen) != hechos.end()) continue;
    const win::CodigoError todo = h->flush_file_system();
    if (todo == win::kErrorSuccess) {
      hechos.push_back(volumen);
      continue;
    }
    if (!win::flush_refused_whole(todo) || h->flush()) return false;
  }
  return true;
}

}  // namespace

Nanos nanos_from_filetime(std::uint64_t ft) {
  if (ft < win::kFiletimeUnixEpoch) return 0;
  return static_cast<Nanos>(ft - win::kFiletimeUnixEpoch) * 100;
}

TreeListing list_tree_files(std::string_view origen) {
  TreeListing t;
  const std::string texto(origen);
  auto raiz = win::open_folder_beneath(origen);
  if (!raiz) {
    t.ilegibles.push_back(texto);
    return t;
  }
  walk(*raiz, "", texto, t);
  return t;
}

bool is_torn_partial_copy_of(std::string_view destino, std::string_view origen) {
  auto carpeta = win::open_folder_beneath(destino);
  if (!carpeta) return false;
  auto lista = carpeta->list();
  if (!lista || lista->size() != 1 || lista->front().nombre != kMarcador || lista->front().enlace ||
      lista->front().clase != win::Clase::archivo)
    return false;
  const std::string entero = plain_path_text(origen) + std::string(kTextoMarcador);
  if (lista->front().tam >= entero.size()) return false;
  auto m = carpeta->item(kMarcador, plain_file());
  if (!m) return false;
  auto f = m->open_for_reading();
  if (!f) return false;
  std::string datos(entero.size(), '\0');
  std::size_t n = 0;
  while (n < datos.size()) {
    auto r = f->ReadFile(datos.data() + n, datos.size() - n);
    if (!r) return false;
    if (*r == 0) break;
    n += *r;
  }
  return n < entero.size() && entero.compare(0, n, datos, 0, n) == 0;
}

bool holds_every_file_of(const TreeListing& destino, const TreeListing& origen) {
  if (!destino.ilegibles.empty() || !origen.ilegibles.empty()) return false;
  std::map<std::string_view, const MoveFileEntry*> por_nombre;
  for (const auto& f : destino.archivos) por_nombre[f.ruta] = &f;
  for (const auto& f : origen.archivos) {
    auto it = por_nombre.find(f.ruta);
    if (it == por_nombre.end() || it->second->tam != f.tam || it->second->modificado != f.modificado) return false;
  }
  return true;
}

std::size_t remove_leftover_parts(std::string_view destino, const TreeListing& origen) {
  auto carpeta = win::open_folder_beneath(destino);
  if (!carpeta) return 0;
  Cursor a(*carpeta);
  return remove_part_files(a, origen);
}

std::uint32_t remove_file_after_error(std::string_view ruta, std::uint32_t) { return win::DeleteFileW(ruta); }

std::uint32_t remove_emptied_folder(std::string_view carpeta) {
  if (auto a = win::GetFileAttributesW(carpeta);
      a && (*a & win::kFileAttributeReadonly) && !(*a & win::kFileAttributeReparsePoint))
    win::SetFileAttributesW(carpeta, *a & ~win::kFileAttributeReadonly);
  win::Visto v;
  v.clase = win::Clase::carpeta;
  auto item = win::open_item_beneath("", carpeta, v);
  if (!item) return item.error();
  return item->remove();
}

namespace {

bool nested(const MoveRequest& p) {
  const std::string a = canonical_or_nearest(p.origen), b = canonical_or_nearest(p.destino);
  // By text, and by what the folders are: a destination reached through
  // another letter (a volume mounted inside the source) is nested too.
  return strip_prefix_nocase(a, b) || strip_prefix_nocase(b, a) || win::lies_within_by_identity(p.destino, p.origen) ||
         win::lies_within_by_identity(p.origen, p.destino);
}

// Files whose data lies only in the cloud: a move refuses them (true); a
// copy leaves them out of the listing and counts their bytes.
bool set_aside_cloud_files(const MoveRequest& p, TreeListing& t, MoveOutcome& r) {
  std::vector<char> nube(t.archivos.size(), 0);
  escaneo::for_each_index(t.archivos.size(), [&](std::size_t k) {
    auto a = win::GetFileAttributesW(join_relative(p.origen, t.archivos[k].ruta));
    nube[k] = a && (*a & (win::kFileAttributeRecallOnDataAccess | win::kFileAttributeOffline));
  });
  if (p.mover && std::find(nube.begin(), nube.end(), 1) != nube.end()) return true;
  std::vector<MoveFileEntry> quedan;
  for (std::size_t k = 0; k < nube.size(); ++k) {
    if (nube[k]) r.en_la_nube += t.archivos[k].tam;
    else quedan.push_back(std::move(t.archivos[k]));
  }
  t.archivos = std::move(quedan);
  return false;
}

// The whole folder renamed into place in one step (same volume, destination free).
std::variant<MoveOutcome, std::string> rename_whole_folder(Run& run, std::uint64_t total, std::uint64_t bytes_total) {
  const MoveRequest& p = run.p;
  const std::string limpia(win::trim_trailing_separators_keep_root(p.destino));
  const auto barra = limpia.find_last_of('\\');
  std::string padre = barra == std::string::npos ? limpia : limpia.substr(0, barra);
  if (padre.size() == 2 && padre[1] == ':') padre += '\\';
  if (auto e = win::create_directory_all(padre)) return win::format_os_error(e);
  win::Visto v;
  v.clase = win::Clase::carpeta;
  auto item = win::open_item_beneath("", p.origen, v);
  auto hacia = win::open_folder_beneath(padre);
  win::CodigoError e = !item ? item.error() : !hacia ? hacia.error() : win::kErrorSuccess;
  if (!e) e = item->move_to(*hacia, limpia.substr(barra + 1));
  if (e) return fill_braces("No se pudo mover: {}. Puede haber un archivo abierto adentro.", {win::format_os_error(e)});
  run.report("", total, total, bytes_total, bytes_total);
  run.r.archivos = total;
  run.r.bytes = bytes_total;
  return run.r;
}

struct DestinationState {
  bool vacio = true;
  bool existe = false;
};

// Whether the destination was empty: an absent one is; one that exists but
// cannot be listed is refused, never taken for empty (a cancel would remove
// it whole).
std::variant<DestinationState, std::string> look_at_destination(const MoveRequest& p) {
  DestinationState s;
  if (p.retomar) return s;
  auto carpeta = win::open_folder_beneath(p.destino);
  if (carpeta) {
    s.existe = true;
    auto lista = carpeta->list();
    if (!lista) return fill_braces("No se pudo leer {}: {}", {p.destino, win::format_os_error(lista.error())});
    s.vacio = lista->empty();
  } else if (carpeta.error() != win::kErrorPathNotFound && carpeta.error() != win::kErrorFileNotFound) {
    return fill_braces("No se pudo leer {}: {}", {p.destino, win::format_os_error(carpeta.error())});
  }
  return s;
}

// Already copied: by size and time only in our own partial copy; in any
// other destination the contents must agree too, or a move could delete a
// source because a stranger's file looked alike. Counted into `d`.
std::vector<char> already_copied(const MoveRequest& p, const TreeListing& t, bool existe, lib::MoveDetail& d) {
  std::vector<char> ya(t.archivos.size(), 0);
  if (!p.retomar && !existe) return ya;
  escaneo::for_each_index(t.archivos.size(), [&](std::size_t k) {
    const auto& f = t.archivos[k];
    const std::string destino = join_relative(p.destino, f.ruta);
    auto item = win::open_item_beneath("", destino, plain_file());
    if (!item || !same_as_listed(*item, f)) return;
    ya[k] = p.retomar || acciones::files_identical(join_relative(p.origen, f.ruta), destino);
  });
  for (std::size_t k = 0; k < ya.size(); ++k)
    if (ya[k]) {
      ++d.archivos_retomados;
      d.bytes_retomados += t.archivos[k].tam;
    }
  return ya;
}

std::optional<std::string> refuse_without_room(const MoveRequest& p, std::uint64_t falta) {
  auto espacio = win::GetDiskFreeSpaceExW(p.disco);
  const std::uint64_t libre = espacio ? espacio->libre_para_usuario : 0;
  if (falta + kHolgura > libre)
    return fill_braces(kNoEntra, {std::to_string((falta >> 30) + 1), p.disco, std::to_string(libre >> 30)});
  return std::nullopt;
}

// Checked copies wait under their temporary names and reach the disk a
// batch at a time, the next batch copied meanwhile, then each takes its
// final name: a final name always holds a whole, flushed file, and one flush
// serves many files.
class CopyPhase {
 public:
  CopyPhase(Run& run, const TreeListing& t, Cursor& de, Cursor& a, bool vacio)
      : run_(run), t_(t), de_(de), a_(a), vacio_(vacio) {}

  // Every file not in `ya`, in the listing's order; false when stopped.
  bool copy_all(const std::vector<char>& ya, std::uint64_t total, std::uint64_t bytes_total) {
    acciones::LotesDeCopias lotes({.archivos = kLote, .bytes = kBytesLote}, [&](std::size_t i, bool nombrada) {
      if (!nombrada) return fail_file(i);
      ++run_.r.archivos;
      run_.r.bytes += t_.archivos[i].tam;
      if (!vacio_) run_.creados.push_back(t_.archivos[i].ruta);
    });
    for (std::size_t i = 0; i < t_.archivos.size(); ++i) {
      if (run_.stopped()) {
        detenido_ = true;
        break;
      }
      if (ya[i]) continue;
      const auto& f = t_.archivos[i];
      if (i % 16 == 0 || f.tam > kGrande)
        run_.report(join_relative(run_.p.origen, f.ruta), i, total, run_.r.bytes + lotes.bytes_waiting(), bytes_total);
      if (auto copia = copy_to_part(i)) {
        lotes.add(std::move(*copia), split_last(f.ruta).second, i, f.tam);
      } else {
        // What came before is settled first, so failures keep the order met.
        lotes.settle();
        fail_file(i);
      }
      if (detenido_) break;
    }
    lotes.settle();
    return !detenido_;
  }

 private:
  void fail_file(std::size_t i) {
    if (run_.stopped()) detenido_ = true;
    else run_.r.fallidos.push_back(join_relative(run_.p.origen, t_.archivos[i].ruta));
  }

  // File `i` copied beside its final name; nothing (and no part left) when
  // it cannot be.
  std::optional<win::ItemAbierto> copy_to_part(std::size_t i) {
    const auto& f = t_.archivos[i];
    const auto [dir, nombre] = split_last(f.ruta);
    bool copiado = false;
    win::CodigoError e = win::kErrorSuccess;
    const win::CarpetaAbierta* hacia = a_.at(dir, true, e);
    bool ok = hacia != nullptr;
    if (ok) {
      if (auto ahi = hacia->item(nombre, anything())) {
        // Only in our own partial copy is a differing file ours to replace.
        if (run_.p.retomar && ahi->clase() != win::Clase::carpeta) {
          if (ahi->clase() == win::Clase::enlace) hacia->remove_link(nombre);
          else ahi->remove();
        } else {
          ok = false;
        }
      }
    }
    std::optional<win::ItemAbierto> copia;
    if (ok) {
      const win::CarpetaAbierta* desde = de_.at(dir, false, e);
      auto fuente = desde ? desde->item(nombre, plain_file()) : win::Resultado<win::ItemAbierto>::fallo(e);
      ok = fuente && same_as_listed(*fuente, f);
      if (ok) {
        // The layer's checked copy: the source as listed, still so after it.
        copiado = true;
        ok = !win::copy_under_part_name(*fuente, *hacia, nombre, copia, {}, &run_.parar);
      }
    }
    if (ok) return copia;
    if (copiado && hacia)
      if (auto resto = hacia->item(nombre + std::string(acciones::kSufijoParte), plain_file())) resto->remove();
    return std::nullopt;
  }

  Run& run_;
  const TreeListing& t_;
  Cursor& de_;
  Cursor& a_;
  const bool vacio_;
  bool detenido_ = false;
};

// A stop: a pause keeps what was copied for the next run; a cancel removes it.
MoveOutcome stop_here(Run& run, Cursor& a, const win::CarpetaAbierta& destino, bool vacio) {
  MoveOutcome& r = run.r;
  r.cancelado = true;
  if (run.paused()) {
    r.pausado = true;
    return r;
  }
  a.forget();
  undo_partial_copy(run.p.destino, destino, vacio, run.creados);
  r.archivos = 0;
  r.bytes = 0;
  return r;
}

// Each junction and symbolic link made again in the destination; one that
// pointed inside the source now points at the same place in the copy.
void remake_links(Run& run, const TreeListing& t, bool vacio) {
  const MoveRequest& p = run.p;
  for (const auto& l : t.enlaces) {
    const std::string lugar = join_relative(p.destino, l.ruta);
    // An empty plain folder there is what a junction left half-made by an
    // earlier, interrupted run looks like: it is made again in its place.
    if (auto ahi = win::GetFileInformation(lugar, false)) {
      const bool carpeta_vacia = (ahi->atributos & win::kFileAttributeDirectory) &&
                                 !(ahi->atributos & win::kFileAttributeReparsePoint) &&
                                 win::RemoveDirectoryW(lugar) == win::kErrorSuccess;
      if (!carpeta_vacia) continue;
    }
    const std::string en_origen = join_relative(p.origen, l.ruta);
    auto guardado = win::read_link_target(en_origen);
    if (!guardado) continue;
    std::string absoluto = *guardado;
    if (!is_absolute_path(absoluto)) absoluto = join_relative(split_last(en_origen).first, absoluto);
    // Judged by the place it names: "sub\..\..\x" leaves the source.
    absoluto = with_dot_names_applied(absoluto);
    const bool era_carpeta = win::is_directory(absoluto);
    // A target that exists is judged by its final path only (its text may
    // pass through a link); a missing one by its text.
    const auto final = win::final_path_name(absoluto);
    auto resto = final ? strip_prefix_nocase(strip_verbatim_prefix(*final), canonical_or_plain(p.origen))
                       : strip_prefix_nocase(strip_verbatim_prefix(absoluto), strip_verbatim_prefix(p.origen));
    std::string nuevo = strip_verbatim_prefix(absoluto);
    if (resto) {
      nuevo = p.destino;
      for (const auto& c : *resto) nuevo = join_relative(nuevo, c);
    }
    if (era_carpeta && !same_components(nuevo, strip_verbatim_prefix(absoluto))) win::create_directory_all(nuevo);
    win::create_directory_all(split_last(lugar).first);
    if (win::is_directory(nuevo) && !make_junction(lugar, nuevo)) {
      if (!vacio) run.creados.push_back(l.ruta);
      continue;
    }
    run.r.fallidos.push_back(en_origen);
  }
}

// Each original still as listed, and whose copy has its size, deleted; then
// the links. Any other stays and is named in `sin_borrar`.
void delete_originals(Run& run, const TreeListing& t, Cursor& de, Cursor& a, std::uint64_t total,
                      std::uint64_t bytes_total) {
  for (std::size_t i = 0; i < t.archivos.size(); ++i) {
    const auto& f = t.archivos[i];
    const std::string texto = join_relative(run.p.origen, f.ruta);
    if (i % 64 == 0) run.report(texto, i, total, bytes_total, bytes_total);
    const auto [dir, nombre] = split_last(f.ruta);
    win::CodigoError e;
    bool borrado = false;
    const win::CarpetaAbierta* desde = de.at(dir, false, e);
    auto fuente = desde ? desde->item(nombre, plain_file()) : win::Resultado<win::ItemAbierto>::fallo(e);
    if (fuente && same_as_listed(*fuente, f)) {
      const win::CarpetaAbierta* hacia = a.at(dir, false, e);
      auto copia = hacia ? hacia->item(nombre, plain_file()) : win::Resultado<win::ItemAbierto>::fallo(e);
      if (copia && copia->tam() == f.tam) {
        if (fuente->solo_lectura()) fuente->set_read_only(false);
        borrado = fuente->remove() == win::kErrorSuccess;
      }
    }
    if (!borrado) run.r.sin_borrar.push_back(texto);
  }
  run.report("", total, total, bytes_total, bytes_total);
  for (const auto& l : t.enlaces) {
    const auto [dir, nombre] = split_last(l.ruta);
    win::CodigoError e;
    if (auto desde = de.at(dir, false, e)) desde->remove_link(nombre);
  }
}

// The source's folders left empty, deepest first (the root kept when asked).
void remove_emptied_source_folders(const MoveRequest& p, std::vector<std::string> carpetas) {
  std::stable_sort(carpetas.begin(), carpetas.end(), [](const std::string& x, const std::string& y) {
    const auto n = [](const std::string& s) { return s.empty() ? 0 : std::count(s.begin(), s.end(), '\\') + 1; };
    return n(x) > n(y);
  });
  for (const auto& c : carpetas) {
    if (c.empty() && p.conservar_raiz) continue;
    remove_emptied_folder(join_relative(p.origen, c));
  }
}

}  // namespace

std::variant<MoveOutcome, std::string> move_folder_tree(const MoveRequest& p, const std::atomic<bool>& parar,
                                                        const std::atomic<bool>& pausa, const ProgressSink& avance,
                                                        const DetailSink& detalle) {
  Run run{p, parar, pausa, avance, {}, {}};
  MoveOutcome& r = run.r;
  r.destino = p.destino;
  lib::MoveDetail d;
  d.origen = plain_path_text(p.origen);
  d.destino = p.destino;
  d.fase = "contando";

  if (nested(p)) return idioma::translate_builtin(kAnidadas);
  if (detalle) detalle(d);

  TreeListing t = list_tree_files(p.origen);
  if (p.revisar_nube && !t.archivos.empty() && set_aside_cloud_files(p, t, r))
    return idioma::translate_builtin(kSoloEnLaNube);
  const std::uint64_t total = t.archivos.size();
  std::uint64_t bytes_total = 0;
  for (const auto& f : t.archivos) bytes_total += f.tam;
  if (!t.ilegibles.empty()) {
    r.fallidos = std::move(t.ilegibles);
    return r;
  }

  // One rename of the whole folder, when it may and the destination is free.
  if (p.renombrar && !p.retomar && p.mover && !p.conservar_raiz && !win::GetFileInformation(p.destino))
    return rename_whole_folder(run, total, bytes_total);

  auto estado = look_at_destination(p);
  if (auto* rechazo = std::get_if<std::string>(&estado)) return std::move(*rechazo);
  const bool vacio = std::get<DestinationState>(estado).vacio;
  const bool existe = std::get<DestinationState>(estado).existe;
  const std::vector<char> ya = already_copied(p, t, existe, d);
  if (auto rechazo = refuse_without_room(p, bytes_total - d.bytes_retomados)) return std::move(*rechazo);

  auto destino = win::open_folder_beneath(p.destino, true);
  if (!destino) return fill_braces("No se pudo crear {}: {}", {p.destino, win::format_os_error(destino.error())});
  auto origen = win::open_folder_beneath(p.origen);
  if (!origen) {
    r.fallidos.push_back(p.origen);
    return r;
  }
  if (vacio) write_marker(*destino, d.origen);
  d.fase = "copiando";
  if (detalle) detalle(d);

  r.archivos = d.archivos_retomados;
  r.bytes = d.bytes_retomados;
  Cursor de(*origen), a(*destino);
  if (p.retomar || existe) remove_part_files(a, t);
  if (!CopyPhase(run, t, de, a, vacio).copy_all(ya, total, bytes_total)) return stop_here(run, a, *destino, vacio);

  // The tree keeps its empty folders.
  for (const auto& c : t.carpetas) {
    win::CodigoError e;
    a.at(c, true, e);
  }
  remake_links(run, t, vacio);
  if (!r.fallidos.empty()) {
    remove_part_files(a, t);
    r.pausado = true;
    return r;
  }
  if (run.stopped()) return stop_here(run, a, *destino, vacio);

  // The new names reach the disk before any source goes, and before a copy
  // is called whole.
  const bool nombres_escritos = flush_folders(a, t.carpetas);
  // Kept before the delete phase: "marker present" means no original was
  // deleted yet. A marker that stays keeps that true: nothing is deleted,
  // and the next run takes this copy up again.
  const bool sin_marcador = nombres_escritos && remove_marker(*destino);
  if (!sin_marcador) {
    auto& quedan = p.mover ? r.sin_borrar : r.fallidos;
    for (const auto& f : t.archivos) quedan.push_back(join_relative(p.origen, f.ruta));
    r.pausado = !p.mover;
    return r;
  }
  if (!p.mover) {
    run.report("", total, total, r.bytes, bytes_total);
    return r;
  }
  d.fase = "borrando";
  if (detalle) detalle(d);

  delete_originals(run, t, de, a, total, bytes_total);
  de.forget();
  remove_emptied_source_folders(p, t.carpetas);
  return r;
}

std::variant<MoveOutcome, std::string> move_folder_tree_unstopped(const MoveRequest& pedido, const ProgressSink& avance,
                                                                  const DetailSink& detalle) {
  const std::atomic<bool> nunca{false};
  return move_folder_tree(pedido, nunca, nunca, avance, detalle);
}

}  // namespace mudanza
