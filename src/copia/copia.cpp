#include "copia/copia.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <utility>

#include "acciones/lotes_de_copias.h"
#include "idioma/idioma.h"
#include "plataforma/campos_json.h"
#include "plataforma/carpetas_shell.h"
#include "plataforma/texto.h"
#include "win/anidamiento.h"
#include "win/archivos.h"
#include "win/bajo_raiz.h"
#include "win/copia_verificada.h"
#include "win/errores.h"
#include "win/ruta_windows.h"

namespace copia {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::uint64_t kArchivoGrande = 8ULL << 20;

bool is_drive_root(std::string_view ruta) { return ruta.size() == 3 && ruta[1] == ':' && ruta[2] == '\\'; }

// Not win::join_path: a folder ending in "/", or none, still gets a "\", so
// listed paths keep the form the backup's prefix test expects.
std::string join(std::string_view carpeta, std::string_view nombre) {
  std::string r(carpeta);
  if (!r.ends_with('\\')) r += '\\';
  r += nombre;
  return r;
}

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool skipped_at_root(const std::string& bajo) {
  static constexpr std::array<std::string_view, 5> kSistema = {"pagefile.sys", "hiberfil.sys", "swapfile.sys",
                                                               "dumpstack.log.tmp", "system volume information"};
  if (bajo.starts_with('$')) return true;
  for (auto n : kSistema)
    if (bajo == n) return true;
  return false;
}

void walk(const std::string& carpeta, Listado& l) {
  auto h = win::FindFirstFileExW(carpeta, win::DatosListado::completos);
  if (!h) {
    l.sin_entrar.push_back(carpeta);
    return;
  }
  // The whole listing first, so a deep tree never holds one listing per level.
  std::vector<win::WIN32_FIND_DATAW> entradas;
  win::WIN32_FIND_DATAW d;
  while (h->FindNextFileW(d)) entradas.push_back(std::move(d));
  if (h->error() != win::kErrorNoMoreFiles) {
    l.sin_entrar.push_back(carpeta);
    return;
  }
  const bool raiz = is_drive_root(carpeta);
  for (const auto& e : entradas) {
    const std::string ruta = join(carpeta, e.cFileName);
    // A link met is a path the copy does not hold: the backup is not whole.
    if (win::is_link(e)) {
      l.sin_entrar.push_back(ruta);
      l.sin_seguir.push_back(ruta);
      continue;
    }
    const std::string bajo = plataforma::to_lower_unicode(e.cFileName);
    if (bajo == plataforma::to_lower_unicode(kCarpetaCopias)) continue;
    if (raiz && skipped_at_root(bajo)) continue;
    if (e.dwFileAttributes & win::kFileAttributeDirectory) {
      walk(ruta, l);
    } else if (e.dwFileAttributes & (win::kFileAttributeOffline | win::kFileAttributeRecallOnDataAccess)) {
      l.en_la_nube += e.nFileSize;
    } else {
      l.archivos.push_back({ruta, e.nFileSize});
    }
  }
}

std::string con_ruta(std::string_view es, std::string_view en, const std::string& ruta) {
  return idioma::fill_text_placeholders(es, en, {{"ruta", ruta}});
}

// A chosen folder as the walk takes it: "\\?\" dropped, trailing "\" beyond
// the root dropped; nothing when it is not a path on a drive.
std::optional<std::string> drive_path(std::string_view ruta) {
  if (ruta.starts_with("\\\\?\\")) ruta.remove_prefix(4);
  if (ruta.size() < 3 || !ascii_letter(ruta[0]) || ruta[1] != ':' || ruta[2] != '\\') return std::nullopt;
  ruta = win::trim_trailing_backslashes_keep_root(ruta);
  std::size_t i = 3;
  while (i <= ruta.size() && ruta.size() > 3) {
    const auto fin = std::min(ruta.find_first_of("\\/", i), ruta.size());
    const auto c = ruta.substr(i, fin - i);
    if (c.empty() || c == "." || c == "..") return std::nullopt;
    i = fin + 1;
  }
  return std::string(ruta);
}

std::string name_in_backup(const std::string& carpeta) {
  if (is_drive_root(carpeta))
    return idioma::fill_text_placeholders("Disco {letra}", "Drive {letra}", {{"letra", std::string(1, carpeta[0])}});
  return carpeta.substr(carpeta.find_last_of('\\') + 1);
}

struct Entrada {
  std::size_t carpeta = 0;  // index of the chosen folder
  std::string origen;
  std::string relativa;  // under the folder's name in the backup
  std::uint64_t tam = 0;
};

// Removes, beneath `c`, what a run of ours left: the part files, or with
// `todo` everything (links removed, never followed). False when something
// that should have gone stayed.
bool sweep(const win::CarpetaAbierta& c, bool todo) {
  auto lista = c.list();
  if (!lista) return false;
  bool limpio = true;
  for (const auto& e : *lista) {
    if (!todo && (e.clase != win::Clase::archivo || e.enlace || !e.nombre.ends_with(win::kSufijoParte))) {
      if (e.clase == win::Clase::carpeta && !e.enlace)
        if (auto sub = c.subfolder(e.nombre, false)) limpio = sweep(*sub, false) && limpio;
      continue;
    }
    if (todo && e.nombre == kMarcadorCopia) continue;  // the last to go: till then the folder says what it is
    if (e.enlace) {
      limpio = c.remove_link(e.nombre) == win::kErrorSuccess && limpio;
      continue;
    }
    if (e.clase == win::Clase::carpeta) {
      bool vaciada = false;
      {
        auto sub = c.subfolder(e.nombre, false);
        vaciada = sub && sweep(*sub, true);
      }
      if (!vaciada) {
        limpio = false;
        continue;
      }
    }
    win::Visto visto;
    visto.clase = e.clase;
    auto item = c.item(e.nombre, visto);
    limpio = item && item->remove() == win::kErrorSuccess && limpio;
  }
  if (todo)
    if (auto m = c.item(kMarcadorCopia)) limpio = m->remove() == win::kErrorSuccess && limpio;
  return limpio;
}

// A dated folder still under its part name holds our marker at most: it
// goes, and nothing else is ever removed this way.
void drop_part_folder(const win::CarpetaAbierta& base, const std::string& nombre) {
  {
    auto f = base.subfolder(nombre, false);
    if (!f) return;
    auto lista = f->list();
    if (!lista || lista->size() > 1 || (lista->size() == 1 && (*lista)[0].nombre != kMarcadorCopia)) return;
    if (auto m = f->item(kMarcadorCopia)) m->remove();
  }
  win::Visto visto;
  visto.clase = win::Clase::carpeta;
  if (auto vacia = base.item(nombre, visto)) vacia->remove();
}

// The chosen folders a marker names (its lines up to the first empty one),
// nothing when it cannot be read.
std::optional<std::vector<std::string>> marked_folders(const win::CarpetaAbierta& fechada) {
  win::Visto visto;
  visto.clase = win::Clase::archivo;
  auto m = fechada.item(kMarcadorCopia, visto);
  if (!m || m->tam() > 64 * 1024) return std::nullopt;
  auto f = m->open_for_reading();
  if (!f) return std::nullopt;
  std::string texto(m->tam(), '\0');
  auto leido = f->read_at(0, texto.data(), texto.size());
  if (!leido) return std::nullopt;
  texto.resize(*leido);
  std::vector<std::string> r;
  std::size_t i = 0;
  while (i < texto.size()) {
    auto fin = texto.find("\r\n", i);
    if (fin == std::string::npos || fin == i) break;
    r.push_back(texto.substr(i, fin - i));
    i = fin + 2;
  }
  return r;
}

bool same_folders(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (plataforma::to_lower_unicode(a[i]) != plataforma::to_lower_unicode(b[i])) return false;
  return true;
}

// The unfinished backups (dated folders with our marker) below `base`: one
// of the same chosen folders is resumed (its name given back), the others
// removed whole. A folder that could not be cleared stays, still marked.
std::optional<std::string> settle_unfinished(const std::string& base, const std::vector<std::string>& carpetas) {
  auto b = win::open_folder_beneath(base);
  if (!b) return std::nullopt;
  auto lista = b->list();
  if (!lista) return std::nullopt;
  std::optional<std::string> retomar;
  for (const auto& e : *lista) {
    if (e.clase != win::Clase::carpeta || e.enlace) continue;
    if (e.nombre.ends_with(win::kSufijoParte)) {
      drop_part_folder(*b, e.nombre);
      continue;
    }
    bool vaciada = false;
    {
      auto f = b->subfolder(e.nombre, false);
      if (!f) continue;
      auto marcadas = marked_folders(*f);
      if (!marcadas) continue;
      if (!retomar && same_folders(*marcadas, carpetas)) {
        retomar = e.nombre;
        continue;
      }
      vaciada = sweep(*f, true);
    }
    if (vaciada) {
      win::Visto visto;
      visto.clase = win::Clase::carpeta;
      if (auto vacia = b->item(e.nombre, visto)) vacia->remove();
    }
  }
  if (retomar) {
    auto f = b->subfolder(*retomar, false);
    if (f) sweep(*f, false);
  }
  return retomar;
}

// The backup's folders, made only as files are placed: the dated folder once
// (a name that existed is never used, unless it is the unfinished backup
// being resumed), its marker first, then each file's folders beneath it
// without links. The last file's folder stays held for the next. Every new
// name reaches the disk before the marker goes; the files of a folder whose
// flush failed are reported back.
class Destino {
 public:
  Destino(std::string fechada, bool retomada, std::string texto_marcador)
      : fechada_(std::move(fechada)), creada_(retomada), marcador_(std::move(texto_marcador)) {}

  // The held folder for files at `relativa_padre` (names joined by "\"), or
  // the code of the step that failed.
  win::CodigoError folder_for(const std::string& relativa_padre, const win::CarpetaAbierta*& carpeta) {
    if (!fecha_)
      if (auto e = make_dated()) return e;
    if (actual_ && ultima_ruta_ == relativa_padre) {
      carpeta = actual_;
      return win::kErrorSuccess;
    }
    leave_folder();
    const win::CarpetaAbierta* actual = &*fecha_;
    std::optional<win::CarpetaAbierta> tenida;
    std::size_t i = 0;
    while (i < relativa_padre.size()) {
      const auto fin = std::min(relativa_padre.find('\\', i), relativa_padre.size());
      const auto nombre = std::string_view(relativa_padre).substr(i, fin - i);
      const bool nueva = !actual->item(nombre, cualquiera());
      auto sig = actual->subfolder(nombre, true);
      if (!sig) return sig.error();
      // A folder made here is a new name in its parent.
      if (nueva)
        if (auto e = actual->flush()) return e;
      tenida = std::move(*sig);
      actual = &*tenida;
      i = fin + 1;
    }
    ultima_ruta_ = relativa_padre;
    if (tenida) {
      ultima_ = std::move(tenida);
      actual = &*ultima_;
    }
    actual_ = actual;
    carpeta = actual;
    return win::kErrorSuccess;
  }

  // A file got its name in the folder last given.
  void placed(std::size_t i) { sin_vaciar_.push_back(i); }
  // Files named elsewhere whose folder's flush failed.
  void lose(const std::vector<std::size_t>& claves) {
    perdidos_.insert(perdidos_.end(), claves.begin(), claves.end());
    perdio_ = perdio_ || !claves.empty();
  }
  // Files whose folder's flush failed since the last call.
  std::vector<std::size_t> take_lost() { return std::exchange(perdidos_, {}); }

  // The new names reach the disk, then the marker goes: true when the
  // dated folder no longer says it is unfinished.
  bool finish(bool completa) {
    leave_folder();
    // A resumed backup with nothing left to copy still loses its marker.
    if (!fecha_ && creada_) make_dated();
    if (!fecha_) return !creada_;
    if (fecha_->flush() != win::kErrorSuccess || !completa || perdio_ || !perdidos_.empty()) return false;
    win::Visto visto;
    visto.clase = win::Clase::archivo;
    if (auto m = fecha_->item(kMarcadorCopia, visto))
      if (m->remove() != win::kErrorSuccess) return false;
    return fecha_->flush() == win::kErrorSuccess;
  }

 private:
  static win::Visto cualquiera() {
    win::Visto v;
    v.admite_enlace = true;
    return v;
  }

  // The copies' names are flushed with their batches; only names kept from
  // a run before need this folder's flush.
  void leave_folder() {
    if (actual_ && !sin_vaciar_.empty() && actual_->flush() != win::kErrorSuccess) lose(sin_vaciar_);
    sin_vaciar_.clear();
    actual_ = nullptr;
    ultima_.reset();
  }

  win::CodigoError make_dated() {
    const auto corte = fechada_.find_last_of('\\');
    auto base = win::open_folder_beneath(fechada_.substr(0, corte), true);
    if (!base) return base.error();
    const std::string nombre = fechada_.substr(corte + 1);
    // Made under the part name with its marker on the disk, then named: a
    // dated folder never exists without its marker, so a run cut short
    // never leaves one that looks whole. Fails on any name already there,
    // a planted link included.
    if (!creada_) {
      const std::string parte = nombre + std::string(win::kSufijoParte);
      if (auto e = win::CreateDirectoryW(fechada_ + std::string(win::kSufijoParte))) return e;
      const auto nombrada = [&]() -> win::CodigoError {
        auto f = base->subfolder(parte, false);
        if (!f) return f.error();
        auto m = f->create_file(kMarcadorCopia);
        if (!m) return m.error();
        if (auto e = m->write_all(marcador_)) return e;
        if (auto e = m->FlushFileBuffers()) return e;
        if (auto e = m->close()) return e;
        if (auto e = f->flush()) return e;
        win::Visto visto;
        visto.clase = win::Clase::carpeta;
        visto.identidad = f->identidad();
        auto hecha = base->item(parte, visto);
        if (!hecha) return hecha.error();
        return hecha->move_to(*base, nombre);
      }();
      // What was made under the part name goes again.
      if (nombrada != win::kErrorSuccess) {
        drop_part_folder(*base, parte);
        return nombrada;
      }
      creada_ = true;
      if (auto e = base->flush()) return e;
    }
    auto f = base->subfolder(nombre, false);
    if (!f) return f.error();
    fecha_ = std::move(*f);
    return win::kErrorSuccess;
  }

  std::string fechada_;
  bool creada_ = false;
  std::string marcador_;
  std::optional<win::CarpetaAbierta> fecha_, ultima_;
  const win::CarpetaAbierta* actual_ = nullptr;
  std::string ultima_ruta_;
  std::vector<std::size_t> sin_vaciar_, perdidos_;
  bool perdio_ = false;
};

}  // namespace

void list_backup_files(std::string_view carpeta, Listado& listado) { walk(std::string(carpeta), listado); }

std::vector<CarpetaMedida> measure_user_folders() {
  std::vector<CarpetaMedida> r;
  for (const auto& s : plataforma::user_shell_folders()) {
    Listado l;
    list_backup_files(s.ruta, l);
    CarpetaMedida c{s.valor, idioma::pick_language_text(s.espanol, s.ingles), s.ruta};
    for (const auto& a : l.archivos) c.bytes += a.tam;
    c.archivos = l.archivos.size();
    c.en_la_nube = l.en_la_nube;
    r.push_back(std::move(c));
  }
  return r;
}

Json to_json(const CarpetaMedida& c) {
  using C = CarpetaMedida;
  return plataforma::json_de_campos(c, "clave", &C::clave, "nombre", &C::nombre, "ruta", &C::ruta, "bytes", &C::bytes,
                                    "archivos", &C::archivos, "en_la_nube", &C::en_la_nube);
}

Json to_json(const ResultadoCopia& r) {
  using R = ResultadoCopia;
  return plataforma::json_de_campos(r, "copiados", &R::copiados, "bytes", &R::bytes, "fallidos", &R::fallidos,
                                    "omitidos_nube", &R::omitidos_nube, "carpeta", &R::carpeta, "cancelado",
                                    &R::cancelado, "sin_seguir", &R::sin_seguir, "sin_terminar", &R::sin_terminar);
}

std::vector<CopiaGuardada> list_backups(const std::string& raiz) {
  std::vector<CopiaGuardada> r;
  const std::string base = join(raiz, kCarpetaCopias);
  auto b = win::open_folder_beneath(base);
  if (!b) return r;
  auto lista = b->list();
  if (!lista) return r;
  std::vector<std::string> nombres;
  for (const auto& e : *lista)
    if (e.clase == win::Clase::carpeta && !e.enlace && !e.nombre.ends_with(win::kSufijoParte))
      nombres.push_back(e.nombre);
  std::sort(nombres.begin(), nombres.end());
  for (const auto& n : nombres) {
    auto f = b->subfolder(n, false);
    if (!f) continue;
    CopiaGuardada c;
    c.carpeta = join(base, n);
    win::Visto cualquiera;
    cualquiera.admite_enlace = true;
    // A marker that cannot be read still says the folder is unfinished.
    c.sin_terminar = static_cast<bool>(f->item(kMarcadorCopia, cualquiera));
    if (c.sin_terminar) c.carpetas = marked_folders(*f).value_or(std::vector<std::string>{});
    r.push_back(std::move(c));
  }
  return r;
}

Json to_json(const CopiaGuardada& c) {
  using C = CopiaGuardada;
  return plataforma::json_de_campos(c, "carpeta", &C::carpeta, "sin_terminar", &C::sin_terminar, "carpetas",
                                    &C::carpetas);
}

std::string dated_folder_name(const win::SYSTEMTIME& t) {
  char b[40];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d-%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute);
  return b;
}

std::variant<ResultadoCopia, std::string> copy_to_backup(const PedidoCopia& pedido, const std::atomic<bool>& parar,
                                                         const AvanceCopia& avance) {
  std::string_view letra = pedido.destino;
  while (!letra.empty() && (letra.back() == '\\' || letra.back() == ':')) letra.remove_suffix(1);
  if (letra.size() != 1 || !ascii_letter(letra[0])) return idioma::translate_builtin("Elige un disco de destino.");
  const std::string raiz = std::string(1, letra[0]) + ":\\";

  // Every chosen folder checked before anything is walked or written.
  std::vector<std::string> carpetas;
  for (const auto& c : pedido.carpetas) {
    auto ruta = drive_path(c);
    if (!ruta)
      return con_ruta("{ruta} no es una carpeta de un disco de este equipo.",
                      "{ruta} isn't a folder on a drive of this PC.", c);
    if (plataforma::ascii_lower((*ruta)[0]) == plataforma::ascii_lower(letra[0]))
      return idioma::translate_builtin("La copia tiene que ir a otro disco, no al mismo.");
    // The destination drive mounted inside the folder: judged by what the
    // folders on the way are, not by their letters. (Letters over folders of
    // one file system are separate drives here, so a shared device proves
    // nothing by itself.)
    if (win::lies_within_by_identity(raiz, *ruta))
      return idioma::translate_builtin("La copia tiene que ir a otro disco, no al mismo.");
    for (const auto& otra : carpetas)
      if (plataforma::to_lower_unicode(otra) == plataforma::to_lower_unicode(*ruta))
        return con_ruta("{ruta} está elegida dos veces.", "{ruta} is chosen twice.", c);
    carpetas.push_back(std::move(*ruta));
  }

  // The dated folder: an unfinished one of these folders goes on; else the
  // first name free of anything, a link included.
  const std::string base = join(raiz, kCarpetaCopias);
  const auto retomada = settle_unfinished(base, carpetas);
  std::string fechada = join(base, retomada.value_or(dated_folder_name(pedido.inicio)));
  for (int n = 2; !retomada && win::GetFileInformation(fechada, false); ++n)
    fechada = join(base, dated_folder_name(pedido.inicio) + " (" + std::to_string(n) + ")");

  // The whole job first, so the space check covers all of it.
  ResultadoCopia r;
  r.carpeta = fechada;
  Listado l;
  std::vector<Entrada> trabajo;
  std::vector<std::string> nombres, usados;
  for (std::size_t i = 0; i < carpetas.size(); ++i) {
    const std::string base_nombre = name_in_backup(carpetas[i]);
    std::string nombre = base_nombre;
    for (int n = 2; std::find(usados.begin(), usados.end(), plataforma::to_lower_unicode(nombre)) != usados.end(); ++n)
      nombre = base_nombre + " (" + std::to_string(n) + ")";
    usados.push_back(plataforma::to_lower_unicode(nombre));
    nombres.push_back(nombre);
    const std::size_t desde = l.archivos.size();
    list_backup_files(carpetas[i], l);
    const std::string prefijo = join(carpetas[i], "");
    for (std::size_t k = desde; k < l.archivos.size(); ++k) {
      const auto& a = l.archivos[k];
      std::string rel =
          a.ruta.starts_with(prefijo) ? a.ruta.substr(prefijo.size()) : a.ruta.substr(a.ruta.find_last_of('\\') + 1);
      trabajo.push_back({i, a.ruta, nombre + "\\" + rel, a.tam});
    }
  }
  std::uint64_t total = 0;
  for (const auto& t : trabajo) total += t.tam;
  if (auto espacio = win::GetDiskFreeSpaceExW(raiz); espacio && total > espacio->libre_para_usuario)
    return idioma::fill_text_placeholders(
        "No entra: hacen falta {0} GB y el disco de destino tiene {1} GB libres.",
        "It doesn't fit: {0} GB is needed and the destination drive has {1} GB free.",
        {{"0", std::to_string((total >> 30) + 1)}, {"1", std::to_string(espacio->libre_para_usuario >> 30)}});

  r.fallidos = std::move(l.sin_entrar);
  r.sin_seguir = std::move(l.sin_seguir);
  r.omitidos_nube = l.en_la_nube;
  const std::uint64_t n = trabajo.size();
  std::string marcador;
  for (const auto& c : carpetas) marcador += c + "\r\n";
  Destino destino(fechada, retomada.has_value(), marcador + "\r\n" + std::string(kTextoMarcadorCopia));
  const auto lose_flushed = [&] {
    for (auto i : destino.take_lost()) {
      r.fallidos.push_back(trabajo[i].origen);
      --r.copiados;
      r.bytes -= trabajo[i].tam;
    }
  };
  // Copies take their names a batch at a time, once their data is on the disk.
  acciones::LotesDeCopias lotes(
      pedido.lote,
      [&](std::size_t i, bool nombrada) {
        if (!nombrada) return r.fallidos.push_back(trabajo[i].origen);
        ++r.copiados;
        r.bytes += trabajo[i].tam;
      },
      [&](const std::vector<std::size_t>& claves) { destino.lose(claves); });
  for (std::uint64_t i = 0; i < n; ++i) {
    if (parar.load(std::memory_order_acquire)) {
      r.cancelado = true;
      break;
    }
    const auto& t = trabajo[i];
    if (avance && (i % 8 == 0 || t.tam > kArchivoGrande))
      avance({i, n, r.bytes + lotes.bytes_waiting(), total, t.origen, 0, ""});
    const auto corte = t.relativa.find_last_of('\\');
    // What came before is settled first, so failures keep the order met.
    const auto fallar = [&] {
      lotes.settle();
      lose_flushed();
      r.fallidos.push_back(t.origen);
    };
    // The source reached beneath its chosen folder, as the walk saw it.
    win::Visto visto;
    visto.clase = win::Clase::archivo;
    auto o = win::open_item_beneath(carpetas[t.carpeta], t.origen, visto);
    if (!o || o->tam() != t.tam) {
      fallar();
      continue;
    }
    const win::CarpetaAbierta* d = nullptr;
    const auto e = destino.folder_for(t.relativa.substr(0, corte), d);
    lose_flushed();
    if (e != win::kErrorSuccess) {
      fallar();
      continue;
    }
    const auto nombre = std::string_view(t.relativa).substr(corte + 1);
    // Going on in an unfinished backup: a file of ours already whole there
    // counts; one that differs is ours to copy again.
    if (retomada) {
      win::Visto suya;
      suya.clase = win::Clase::archivo;
      if (auto ahi = d->item(nombre, suya)) {
        if (ahi->tam() == o->tam() && ahi->escrito() == o->escrito()) {
          destino.placed(i);
          ++r.copiados;
          r.bytes += t.tam;
          continue;
        }
        ahi->remove();
      }
    }
    std::optional<win::ItemAbierto> parte;
    if (win::copy_under_part_name(*o, *d, nombre, parte)) {
      fallar();
      continue;
    }
    lotes.add(std::move(*parte), std::string(nombre), i, t.tam);
  }
  lotes.settle();
  lose_flushed();
  const bool terminada = destino.finish(!r.cancelado);
  lose_flushed();
  // A folder still marked (a flush or the marker's delete failed) is no
  // finished backup, and the result says so.
  r.sin_terminar = !terminada;
  if (!terminada && !r.cancelado) r.fallidos.push_back(fechada);
  if (avance) avance({n, n, r.bytes, total, "", 0, ""});
  return r;
}

}  // namespace copia
