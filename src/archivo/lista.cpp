#include "archivo/lista.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "escaneo/discos.h"
#include "lib/carpeta_datos.h"
#include "mudanza/guardas.h"
#include "plataforma/rutas_protegidas.h"
#include "plataforma/texto.h"
#include "win/archivos.h"
#include "win/ruta_windows.h"

namespace archivo {
namespace {

bool is_folder(const std::string& ruta) {
  auto i = win::GetFileInformation(ruta, true);
  return i && (i->atributos & win::kFileAttributeDirectory);
}

bool takes_part(const plataforma::Disco& d) { return d.clase == "fijo" || d.clase == "extraible"; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// `destino` below its recorded root: only when it begins with that root
// (ASCII case ignored) and the root ends on a character boundary.
std::optional<std::string_view> below_recorded_root(std::string_view destino, std::string_view raiz) {
  if (raiz.empty() || raiz.size() > destino.size()) return std::nullopt;
  for (std::size_t i = 0; i < raiz.size(); ++i)
    if (ascii_lower(destino[i]) != ascii_lower(raiz[i])) return std::nullopt;
  if (raiz.size() < destino.size() && (static_cast<unsigned char>(destino[raiz.size()]) & 0xC0) == 0x80)
    return std::nullopt;
  std::string_view resto = destino.substr(raiz.size());
  while (!resto.empty() && (resto.front() == '\\' || resto.front() == '/')) resto.remove_prefix(1);
  return resto;
}

std::string last_component(std::string_view ruta) {
  ruta = win::trim_trailing_separators(ruta);
  const auto barra = ruta.find_last_of("\\/");
  if (barra == std::string_view::npos) return "";
  return std::string(ruta.substr(barra + 1));
}

bool holds_all(std::string_view texto, const std::vector<std::string>& palabras) {
  for (const auto& p : palabras)
    if (texto.find(p) == std::string::npos) return false;
  return true;
}

// The words tested on one name after another. Unicode lower case as
// plataforma::to_lower_unicode gives it: ASCII and the Latin-1 letters (two
// bytes led by C2 or C3: nearly every name) a character at a time, anything
// else through ICU. A name that shares its first bytes with the one before,
// both lowered a character at a time, is lowered and searched only from
// where a word could end that did not end in the shared part. The words are
// looked for in order up to the first one missing; what the name holds of the
// others is looked for only when a later name needs it.
class NameTest {
 public:
  explicit NameTest(const std::vector<std::string>& palabras)
      : palabras_(palabras), fin_(palabras.size(), std::string_view::npos), visto_(palabras.size(), 0) {}

  bool holds_all(std::string_view n, std::size_t comun) {
    if (!seguido_) comun = 0;
    // What was known of the name before holds for the shared part.
    for (std::size_t k = 0; k < palabras_.size(); ++k)
      if (fin_[k] > comun) {
        fin_[k] = std::string_view::npos;
        visto_[k] = std::min(visto_[k], comun);
      }
    seguido_ = lower_from(n, comun);
    if (!seguido_) return archivo::holds_all(plataforma::to_lower_unicode(n), palabras_);
    const std::string_view b = bajo_;
    for (std::size_t k = 0; k < palabras_.size(); ++k) {
      if (fin_[k] != std::string_view::npos) continue;
      const std::string& p = palabras_[k];
      const std::size_t v = visto_[k];
      const auto en = b.find(p, v >= p.size() ? v - p.size() + 1 : 0);
      visto_[k] = b.size();
      if (en == std::string_view::npos) return false;
      fin_[k] = en + p.size();
    }
    return true;
  }

 private:
  // `bajo_` made n's lower case, its first `desde` bytes kept: false when n
  // holds more than ASCII and Latin-1 (bajo_ is then worth nothing).
  bool lower_from(std::string_view t, std::size_t desde) {
    bajo_.resize(t.size());
    char* w = bajo_.data();
    unsigned char alto = 0;
    // Without a branch inside, so the compiler can vectorise it.
    for (std::size_t i = desde; i < t.size(); ++i) {
      alto |= static_cast<unsigned char>(t[i]);
      w[i] = plataforma::ascii_lower(t[i]);
    }
    if (alto < 0x80) return true;
    for (std::size_t i = desde; i < t.size(); ++i) {
      const auto c = static_cast<unsigned char>(t[i]);
      if (c < 0x80) continue;
      const auto c1 = i + 1 < t.size() ? static_cast<unsigned char>(t[i + 1]) : 0;
      if ((c != 0xC2 && c != 0xC3) || (c1 & 0xC0) != 0x80) return false;
      // U+00C0 to U+00DE but U+00D7 (the multiplication sign): their lower
      // case is 0x20 further on.
      if (c == 0xC3 && c1 <= 0x9E && c1 != 0x97) w[i + 1] = static_cast<char>(c1 + 0x20);
      ++i;
    }
    return true;
  }

  const std::vector<std::string>& palabras_;
  // Of bajo_, for each word: where its first match ends, or (npos) that no
  // match ends within its first visto_ bytes.
  std::vector<std::size_t> fin_, visto_;
  std::string bajo_;
  bool seguido_ = false;  // bajo_ is the last name's lower case, byte for byte
};

// One record's hits, its folder first and then its names in order, onto
// `aciertos` up to kAciertosMaximos.
// `recorrer` gives the record's names to the test it is handed, in order.
using RecorrerNombres = std::function<void(const CadaNombre&)>;
void search_record(const Archivada& r, const RecorrerNombres& recorrer, bool conectado,
                   const std::vector<std::string>& palabras, std::vector<ArchiveSearchHit>& aciertos) {
  const auto acierto = [&](std::string ruta, std::string nombre) {
    aciertos.push_back({r.id, r.origen, std::move(ruta), std::move(nombre), r.disco, conectado});
  };
  if (holds_all(plataforma::to_lower_unicode(r.origen), palabras)) acierto(r.origen, last_component(r.origen));
  const std::string_view base = win::trim_trailing_backslashes(r.origen);
  NameTest prueba(palabras);
  recorrer([&](std::string_view n, std::size_t comun) {
    if (aciertos.size() >= kAciertosMaximos) return false;
    if (!prueba.holds_all(n, comun)) return true;
    const auto barra = n.find_last_of("\\/");
    acierto(std::string(base) + "\\" + std::string(n),
            std::string(barra == std::string_view::npos ? n : n.substr(barra + 1)));
    return true;
  });
}

}  // namespace

bool is_plain_absolute(std::string_view ruta) {
  if (!mudanza::is_absolute_path(mudanza::strip_verbatim_prefix(ruta))) return false;
  for (const auto& c : mudanza::path_components(ruta))
    if (c == "." || c == "..") return false;
  return true;
}

bool is_strictly_inside_archive_folder(std::string_view ruta, const plataforma::Disco& disco) {
  if (!is_plain_absolute(ruta)) return false;
  const std::string carpeta = mudanza::join_relative(disco.raiz, mudanza::kCarpetaArchivo);
  const auto resto = mudanza::strip_prefix_nocase(ruta, carpeta);
  return resto && !resto->empty();
}

ArchiveLocationMap locate_archived_folders(const std::vector<Archivada>& registros,
                                           const std::vector<plataforma::Disco>& discos) {
  std::vector<std::pair<const plataforma::Disco*, std::set<std::string>>> catalogos;
  for (const auto& d : discos) {
    if (!takes_part(d)) continue;
    std::set<std::string> ids;
    const std::string ruta = lib::join_path(lib::join_path(d.raiz, mudanza::kCarpetaArchivo), kCatalogo);
    for (const auto& r : read_archive_records(ruta)) ids.insert(r.id);
    catalogos.emplace_back(&d, std::move(ids));
  }
  ArchiveLocationMap donde;
  for (const auto& r : registros) {
    if (!r.destino.empty() && is_folder(r.destino) && !mudanza::is_partial_copy_of(r.destino, r.origen)) {
      donde[r.id] = r.destino;
      continue;
    }
    const auto resto = below_recorded_root(r.destino, r.raiz_disco);
    if (!resto) continue;
    // Only the first drive that catalogues it is tried.
    for (const auto& [d, ids] : catalogos) {
      if (!ids.count(r.id)) continue;
      const std::string candidata = mudanza::join_relative(d->raiz, *resto);
      if (is_folder(candidata)) donde[r.id] = candidata;
      break;
    }
  }
  return donde;
}

std::vector<ArchivedFolderView> list_archived_folders(std::string_view carpeta_datos) {
  const auto registros = read_archive_index(carpeta_datos);
  const auto donde = locate_archived_folders(registros, escaneo::list_drives());
  std::vector<ArchivedFolderView> filas;
  for (const auto& r : registros) {
    ArchivedFolderView v;
    v.id = r.id;
    v.origen = r.origen;
    v.destino = r.destino;
    v.disco = r.disco;
    v.fecha = r.fecha;
    v.bytes = r.bytes;
    v.archivos = r.archivos;
    v.dejado = r.dejado;
    v.truncado = r.truncado;
    if (auto it = donde.find(r.id); it != donde.end()) {
      v.conectado = true;
      v.ruta_actual = it->second;
    }
    filas.push_back(std::move(v));
  }
  std::stable_sort(filas.begin(), filas.end(), [](const auto& a, const auto& b) { return a.fecha > b.fecha; });
  return filas;
}

std::vector<std::string> search_words(std::string_view texto) {
  std::vector<std::string> palabras;
  std::size_t caracteres = 0;
  std::string palabra;
  const auto cerrar = [&] {
    if (palabra.empty()) return;
    palabras.push_back(plataforma::to_lower_unicode(palabra));
    palabra.clear();
  };
  const auto* s = reinterpret_cast<const std::uint8_t*>(texto.data());
  const auto largo = static_cast<std::int32_t>(std::min<std::size_t>(texto.size(), INT32_MAX));
  std::int32_t i = 0;
  while (i < largo) {
    const std::int32_t desde = i;
    UChar32 c;
    U8_NEXT(s, i, largo, c);
    if (c >= 0 && u_isUWhiteSpace(c)) {
      cerrar();
      continue;
    }
    ++caracteres;
    palabra.append(texto.substr(static_cast<std::size_t>(desde), static_cast<std::size_t>(i - desde)));
  }
  cerrar();
  if (caracteres < 2) return {};
  return palabras;
}

std::vector<ArchiveSearchHit> search_archive(const std::vector<Archivada>& registros, const ArchiveLocationMap& donde,
                                             std::string_view texto) {
  std::vector<ArchiveSearchHit> aciertos;
  const auto palabras = search_words(texto);
  if (palabras.empty()) return aciertos;
  for (const auto& r : registros) {
    if (aciertos.size() >= kAciertosMaximos) break;
    search_record(
        r, [&](const auto& cada) { for_each_archive_name(r.nombres, cada); }, donde.count(r.id) > 0, palabras,
        aciertos);
  }
  return aciertos;
}

namespace {

// The names' buffers kept for the next search, up to kGuardadosMaximo bytes:
// each search reads every record again, and fresh pages cost it as much as
// the copying.
constexpr std::size_t kGuardadosMaximo = 64u << 20;
std::mutex guardados_mutex;
std::vector<std::string> guardados;

std::vector<std::string> take_kept_buffers() {
  const std::lock_guard l(guardados_mutex);
  return std::exchange(guardados, {});
}

void keep_buffers(std::vector<std::string> libres) {
  const std::lock_guard l(guardados_mutex);
  std::size_t tam = 0;
  for (const auto& g : guardados) tam += g.capacity();
  for (auto& b : libres) {
    if (b.capacity() < 4096 || tam + b.capacity() > kGuardadosMaximo) continue;
    tam += b.capacity();
    b.clear();
    guardados.push_back(std::move(b));
  }
}

// One reading of the index for search_archived_names: a record at a time,
// each record's names searched on a thread of its own while the next is read
// (a few at once, their hits taken in order). With `en_hilos`, the names
// come as written and are checked and decoded on those threads too; nothing
// when one of them fails the check (the index must then be read checked).
std::optional<std::vector<ArchiveSearchHit>> search_one_reading(const std::string& ruta,
                                                                const std::vector<std::string>& palabras, bool en_hilos,
                                                                std::vector<Archivada>& registros, Lectura& estado) {
  struct Hecho {
    std::vector<ArchiveSearchHit> aciertos;  // this record's first kAciertosMaximos
    std::string nombres;                     // its buffer, for the next record
    bool mal = false;                        // its names were not in the written form
  };
  const std::size_t en_vuelo = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
  std::deque<std::future<Hecho>> pendientes;
  std::vector<std::string> libres = take_kept_buffers();
  std::vector<ArchiveSearchHit> aciertos;
  bool mal = false;
  registros.clear();
  const auto take_oldest = [&] {
    Hecho h = pendientes.front().get();
    pendientes.pop_front();
    mal = mal || h.mal;
    for (auto& a : h.aciertos)
      if (aciertos.size() < kAciertosMaximos) aciertos.push_back(std::move(a));
    libres.push_back(std::move(h.nombres));
  };
  const auto cada = [&](std::size_t numero, const Archivada& r, std::string& nombres, bool escritos) {
    if (numero == 0) {
      while (!pendientes.empty()) take_oldest();
      registros.clear();
      aciertos.clear();
      mal = false;
    }
    registros.push_back(
        {r.id, r.origen, r.destino, r.raiz_disco, r.disco, r.fecha, r.bytes, r.archivos, r.dejado, {}, r.truncado});
    while (pendientes.size() >= en_vuelo || (!pendientes.empty() && aciertos.size() >= kAciertosMaximos)) take_oldest();
    if (aciertos.size() >= kAciertosMaximos || mal) return;
    // The names' buffer goes with the search; the reader gets a spent one.
    std::string propios;
    if (!libres.empty()) {
      propios = std::move(libres.back());
      libres.pop_back();
    }
    propios.swap(nombres);
    auto tarea = [&palabras, escritos, r = registros.back(), propios = std::move(propios)]() mutable {
      Hecho h;
      // As written: checked and decoded a line at a time as they are searched.
      const auto recorrer = [&](const CadaNombre& cada) {
        if (escritos) h.mal = !for_each_written_archive_name(propios, cada);
        else for_each_archive_name(propios, cada);
      };
      search_record(r, recorrer, false, palabras, h.aciertos);
      h.nombres = std::move(propios);
      return h;
    };
    std::promise<Hecho> listo;
    try {
      pendientes.push_back(std::async(std::launch::async, std::move(tarea)));
    } catch (const std::system_error&) {
      // No thread to be had: searched here.
      listo.set_value(tarea());
      pendientes.push_back(listo.get_future());
    }
  };
  estado = en_hilos ? for_each_archive_record_as_written(ruta, cada)
                    : for_each_archive_record(ruta, [&](std::size_t numero, const Archivada& r, std::string& nombres) {
                        cada(numero, r, nombres, false);
                      });
  while (!pendientes.empty()) take_oldest();
  keep_buffers(std::move(libres));
  if (mal) return std::nullopt;
  return aciertos;
}

}  // namespace

std::vector<ArchiveSearchHit> search_archived_names(std::string_view carpeta_datos, std::string_view texto) {
  const auto palabras = search_words(texto);
  if (palabras.empty()) return {};
  // The hits count only once the whole index has been read and found sound,
  // and are located then.
  const std::string ruta = index_path(carpeta_datos);
  std::vector<Archivada> registros;  // without their names
  Lectura estado = Lectura::ausente;
  auto aciertos = search_one_reading(ruta, palabras, true, registros, estado);
  if (!aciertos) aciertos = search_one_reading(ruta, palabras, false, registros, estado);
  if (!aciertos || estado != Lectura::leida) return {};
  const auto donde = locate_archived_folders(registros, escaneo::list_drives());
  for (auto& a : *aciertos) a.conectado = donde.count(a.id) > 0;
  return std::move(*aciertos);
}

}  // namespace archivo
