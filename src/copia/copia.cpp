#include "copia/copia.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "acciones/copia_segura.h"
#include "idioma/idioma.h"
#include "plataforma/campos_json.h"
#include "plataforma/carpetas_shell.h"
#include "plataforma/texto.h"
#include "win/archivos.h"
#include "win/bajo_raiz.h"
#include "win/errores.h"

namespace copia {
namespace {

using Json = nlohmann::ordered_json;

constexpr win::DWORD kEtiquetaSustituto = 0x20000000;  // a name-surrogate reparse tag: links, junctions, mount points
constexpr std::uint64_t kArchivoGrande = 8ULL << 20;

bool is_drive_root(std::string_view ruta) { return ruta.size() == 3 && ruta[1] == ':' && ruta[2] == '\\'; }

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
    if ((e.dwFileAttributes & win::kFileAttributeReparsePoint) && (e.dwReserved0 & kEtiquetaSustituto)) {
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
  while (ruta.size() > 3 && ruta.back() == '\\') ruta.remove_suffix(1);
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

// The backup's folders, made only as files are placed: the dated folder once
// (a name that existed is never used), then each file's folders beneath it
// without links. The last file's folder stays held for the next.
class Destino {
 public:
  explicit Destino(std::string fechada) : fechada_(std::move(fechada)) {}

  // The held folder for files at `relativa_padre` (names joined by "\"), or
  // the code of the step that failed.
  win::CodigoError folder_for(const std::string& relativa_padre, const win::CarpetaAbierta*& carpeta) {
    if (!fecha_)
      if (auto e = make_dated()) return e;
    if (ultima_ && ultima_ruta_ == relativa_padre) {
      carpeta = &*ultima_;
      return win::kErrorSuccess;
    }
    if (ultima_) ultima_->flush();
    ultima_.reset();
    const win::CarpetaAbierta* actual = &*fecha_;
    std::optional<win::CarpetaAbierta> tenida;
    std::size_t i = 0;
    while (i < relativa_padre.size()) {
      const auto fin = std::min(relativa_padre.find('\\', i), relativa_padre.size());
      auto sig = actual->subfolder(std::string_view(relativa_padre).substr(i, fin - i), true);
      if (!sig) return sig.error();
      tenida = std::move(*sig);
      actual = &*tenida;
      i = fin + 1;
    }
    if (!tenida) {
      carpeta = actual;
      return win::kErrorSuccess;
    }
    ultima_ruta_ = relativa_padre;
    ultima_ = std::move(tenida);
    carpeta = &*ultima_;
    return win::kErrorSuccess;
  }

  // The new names of the held folder and of the dated one reach the disk
  // (each folder is flushed as the copy leaves it, not after every file).
  void flush_names() {
    if (ultima_) ultima_->flush();
    if (fecha_) fecha_->flush();
  }

 private:
  win::CodigoError make_dated() {
    const auto corte = fechada_.find_last_of('\\');
    auto base = win::open_folder_beneath(fechada_.substr(0, corte), true);
    if (!base) return base.error();
    // Fails on any name already there, a planted link included; made once,
    // opened again after a failed open.
    if (!creada_) {
      if (auto e = win::CreateDirectoryW(fechada_)) return e;
      creada_ = true;
    }
    auto f = base->subfolder(std::string_view(fechada_).substr(corte + 1), false);
    if (!f) return f.error();
    fecha_ = std::move(*f);
    return win::kErrorSuccess;
  }

  std::string fechada_;
  bool creada_ = false;
  std::optional<win::CarpetaAbierta> fecha_, ultima_;
  std::string ultima_ruta_;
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
                                    &R::cancelado, "sin_seguir", &R::sin_seguir);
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
    for (const auto& otra : carpetas)
      if (plataforma::to_lower_unicode(otra) == plataforma::to_lower_unicode(*ruta))
        return con_ruta("{ruta} está elegida dos veces.", "{ruta} is chosen twice.", c);
    carpetas.push_back(std::move(*ruta));
  }

  // The dated folder: the first name free of anything, a link included.
  const std::string base = join(raiz, kCarpetaCopias);
  std::string fechada = join(base, dated_folder_name(pedido.inicio));
  for (int n = 2; win::GetFileInformation(fechada, false); ++n)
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
  Destino destino(fechada);
  for (std::uint64_t i = 0; i < n; ++i) {
    if (parar.load(std::memory_order_acquire)) {
      r.cancelado = true;
      break;
    }
    const auto& t = trabajo[i];
    if (avance && (i % 8 == 0 || t.tam > kArchivoGrande)) avance({i, n, r.bytes, total, t.origen, 0, ""});
    const auto corte = t.relativa.find_last_of('\\');
    const auto fallar = [&] { r.fallidos.push_back(t.origen); };
    // The source reached beneath its chosen folder, as the walk saw it.
    win::Visto visto;
    visto.clase = win::Clase::archivo;
    auto o = win::open_item_beneath(carpetas[t.carpeta], t.origen, visto);
    if (!o || o->tam() != t.tam) {
      fallar();
      continue;
    }
    const win::CarpetaAbierta* d = nullptr;
    if (destino.folder_for(t.relativa.substr(0, corte), d) != win::kErrorSuccess ||
        acciones::copy_file_into_place(*o, *d, std::string_view(t.relativa).substr(corte + 1), {}, nullptr,
                                       acciones::NuevoNombre::lo_vacia_quien_llama)) {
      fallar();
      continue;
    }
    ++r.copiados;
    r.bytes += t.tam;
  }
  destino.flush_names();
  if (avance) avance({n, n, r.bytes, total, "", 0, ""});
  return r;
}

}  // namespace copia
