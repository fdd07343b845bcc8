/*
 * Answers the interface's questions about the analysis held in memory: its roots, a folder's
 * children, name and file searches, and the loose files of one folder. The functions that take
 * `Estado` lock the held result and give an empty answer when there is none. Matches are gathered
 * as ids or indexes, cut to the largest ones, and only then turned into paths and JSON. Only the
 * loose files are read from the disk at the time of the call, after the folder has been checked
 * against the analysed roots. Path comparisons go through one lower-case key without trailing
 * backslashes.
 */
#include "comandos/resultados.h"

#include "comandos/archivos.h"

#include "corrida/ultimo.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "lib/carpeta_datos.h"
#include "comandos/estado.h"
#include "plataforma/rutas_protegidas.h"
#include "plataforma/texto.h"
#include "win/archivos.h"
#include "win/proceso.h"
#include "win/ruta_windows.h"

namespace comandos {

using namespace lib;
using namespace corrida;

using comandos::Respuesta;
using nlohmann::ordered_json;

namespace {

// Caps the children of a folder and both searches.
constexpr std::size_t TOPE_RESPUESTA = 200;
// Caps only the list of loose files; their count and byte sum still cover all of them.
constexpr std::size_t TOPE_SUELTOS = 1000;

// One code point of UTF-8 at `i` and its length; invalid bytes count as one.
std::pair<char32_t, std::size_t> code_point(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {b, 1};
  // The lead byte gives the length. A continuation byte in lead position (0x80 to 0xBF) gives 1
  // and is reported as U+FFFD, as is a sequence cut off by the end of the text.
  std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  if (n == 1 || i + n > s.size()) return {0xFFFD, 1};
  // The mask keeps the payload bits of the lead byte. For C3 B1, n is 2 and the mask 0x1F, leaving
  // 3; the next byte adds 0x31, so c becomes 0xF1.
  char32_t c = b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto x = static_cast<unsigned char>(s[i + k]);
    if ((x & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (x & 0x3F);
  }
  return {c, n};
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Counts code points, not bytes, so a single accented letter is one character; each invalid byte
// counts as one too.
std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += code_point(s, i).second) ++n;
  return n;
}

std::string_view strip_backslashes(std::string_view r) { return win::trim_trailing_backslashes(r); }

// Key of the path lookups: trailing backslashes removed, lower case.
std::string path_key(std::string_view ruta) { return plataforma::to_lower_unicode(strip_backslashes(ruta)); }

// FILETIME counts steps of 100 ns, hence the division by ten million. Times at or before the Unix
// epoch give 0 instead of wrapping around in the unsigned subtraction.
std::uint64_t unix_seconds(win::FileTime t) {
  return t <= win::kFiletimeUnixEpoch ? 0 : (t - win::kFiletimeUnixEpoch) / 10'000'000ULL;
}

// Equal sizes keep the order they came in.
template <class T, class Tam>
void sort_largest_first(std::vector<T>& v, Tam tam) {
  std::stable_sort(v.begin(), v.end(), [&](const T& a, const T& b) { return tam(a) > tam(b); });
}

// The `tope` largest indexes, ties in index order (what a stable sort and a
// cut would give), without sorting every match.
template <class Indice, class Tam>
void keep_largest(std::vector<Indice>& v, std::size_t tope, Tam tam) {
  // Breaking ties by index makes the order total, so the unstable sorts below still give one fixed
  // result.
  const auto antes = [&](Indice a, Indice b) { return tam(a) != tam(b) ? tam(a) > tam(b) : a < b; };
  if (v.size() > tope) {
    std::partial_sort(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(tope), v.end(), antes);
    v.resize(tope);
  } else {
    std::sort(v.begin(), v.end(), antes);
  }
}

}  // namespace

// Turns slashes into backslashes, collapses repeats and drops trailing ones. The leading pair of a
// network path survives, as does the backslash of a drive root: "C:/datos//x/" becomes
// "C:\datos\x", "//srv/a/" becomes "\\srv\a", and "C:/" becomes "C:\". Empty text stays empty.
std::string normalize_interface_path(std::string_view ruta) {
  std::string r;
  r.reserve(ruta.size());
  for (std::size_t i = 0; i < ruta.size(); ++i) {
    const char c = ruta[i] == '/' ? '\\' : ruta[i];
    if (c == '\\' && !r.empty() && r.back() == '\\' && !(i == 1 && r.size() == 1)) continue;
    r += c;
  }
  while (r.size() > 1 && r.back() == '\\' && !(r.size() == 3 && r[1] == ':') && !(r.size() == 2 && r[0] == '\\'))
    r.pop_back();
  return r;
}

namespace {

bool is_ascii(std::string_view t) {
  return std::all_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Lower case into a reused buffer: the searches visit millions of names.
void lower_into(std::string& out, std::string_view texto) {
  if (!is_ascii(texto)) {
    out = plataforma::to_lower_unicode(texto);
    return;
  }
  out.assign(texto);
  for (char& c : out) c = plataforma::ascii_lower(c);
}

// Whether the lower-cased name holds the (lower-cased) query; ASCII names are
// compared in place, others through the Unicode mapping.
bool name_contains(std::string_view nombre, std::string_view consulta, bool consulta_ascii, std::string& buf) {
  if (!is_ascii(nombre)) {
    lower_into(buf, nombre);
    return buf.find(consulta) != std::string::npos;
  }
  // An ASCII name lower-cases to ASCII: a query with other bytes cannot be in it.
  if (!consulta_ascii || nombre.size() < consulta.size()) return false;
  // The query must not be empty here. Both callers see to it: one asks for at least two
  // characters, the other passes words from a split that yields no empty ones.
  const char primera = consulta[0];
  for (std::size_t i = 0; i + consulta.size() <= nombre.size(); ++i) {
    if (plataforma::ascii_lower(nombre[i]) != primera) continue;
    std::size_t k = 1;
    while (k < consulta.size() && plataforma::ascii_lower(nombre[i + k]) == consulta[k]) ++k;
    if (k == consulta.size()) return true;
  }
  return false;
}

}  // namespace

// The closing backslash makes a prefix test respect folder borders: "c:\datos2\" does not start
// with "c:\datos\".
std::string folder_key(std::string_view ruta) { return path_key(ruta) + '\\'; }

// The words are views into `s`, which must outlive them. Runs of spaces, and spaces at either end,
// yield no empty words.
std::vector<std::string_view> split_unicode_space(std::string_view s) {
  std::vector<std::string_view> palabras;
  std::size_t inicio = 0, i = 0;
  while (i < s.size()) {
    auto [c, n] = code_point(s, i);
    if (is_unicode_space(c)) {
      if (i > inicio) palabras.push_back(s.substr(inicio, i - inicio));
      inicio = i + n;
    }
    i += n;
  }
  if (s.size() > inicio) palabras.push_back(s.substr(inicio));
  return palabras;
}

// Keeps the folders to analyse so that none is counted twice. The first pass drops what is not a
// readable directory and repeats that differ only in case or trailing backslashes; the second
// drops folders lying inside another one. "C:\Datos", "c:\datos\", "C:\Datos\fotos" and
// "C:\Datos2" leave the first and the last, spelled as given.
std::vector<std::string> normalize_analysis_roots(const std::vector<std::string>& raices) {
  std::vector<std::string> vistas, claves;
  for (const auto& r : raices) {
    auto info = win::GetFileInformation(r, true);
    if (!info || !(info->atributos & win::kFileAttributeDirectory)) continue;
    auto clave = folder_key(r);
    if (std::find(claves.begin(), claves.end(), clave) != claves.end()) continue;
    vistas.push_back(r);
    claves.push_back(std::move(clave));
  }
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < vistas.size(); ++i) {
    bool dentro = false;
    // Keys are unique by now, so a prefix match with another index means strictly inside it, and
    // two roots can never eliminate each other.
    for (std::size_t j = 0; j < vistas.size() && !dentro; ++j) dentro = i != j && claves[i].starts_with(claves[j]);
    if (!dentro) kept.push_back(vistas[i]);
  }
  return kept;
}

// `id` must be inside the tree; the callers check it before calling.
NodoVista node_view(const HeldAnalysis& h, std::uint32_t id) {
  const auto& n = h.arbol[id];
  NodoVista v{id, n.nombre, node_path(h.arbol, id), n.tam, n.local, n.archivos, n.hijos.size()};
  v.protegida = plataforma::is_protected_system_path(v.ruta);
  return v;
}

ordered_json folder_views_json(const std::vector<NodoVista>& nodos) {
  ordered_json a = ordered_json::array();
  for (const auto& n : nodos) {
    a.push_back({{"id", n.id},
                 {"nombre", n.nombre},
                 {"ruta", n.ruta},
                 {"tam", n.tam},
                 {"local", n.local},
                 {"archivos", n.archivos},
                 {"carpetas", n.carpetas}});
    // The key is present only on protected folders; readers must take its absence as false.
    if (n.protegida) a.back()["protegida"] = true;
  }
  return a;
}

std::vector<NodoVista> held_roots(Estado& estado) {
  std::vector<NodoVista> r;
  auto resultado = estado.resultado.lock();
  if (!resultado->has_value()) return r;
  const auto& h = **resultado;
  for (auto id : h.raices)
    if (id < h.arbol.size()) r.push_back(node_view(h, id));
  return r;
}

// Gives the children largest first, cut to the cap. No analysis or an id outside the tree gives an
// empty list, as a folder without children does.
std::vector<NodoVista> held_children(Estado& estado, std::uint32_t id) {
  std::vector<NodoVista> r;
  auto resultado = estado.resultado.lock();
  if (!resultado->has_value() || id >= (*resultado)->arbol.size()) return r;
  const auto& h = **resultado;
  std::vector<std::uint32_t> hijos;
  for (auto c : h.arbol[id].hijos)
    if (c < h.arbol.size()) hijos.push_back(c);
  sort_largest_first(hijos, [&](std::uint32_t c) { return h.arbol[c].tam; });
  if (hijos.size() > TOPE_RESPUESTA) hijos.resize(TOPE_RESPUESTA);
  for (auto c : hijos) r.push_back(node_view(h, c));
  return r;
}

// Scans every node of the tree under the lock, which is taken only after the query proves long
// enough. Queries under two characters after trimming answer nothing, since they would match far
// too much.
ordered_json search_tree(Estado& estado, std::string_view texto) {
  ordered_json r = ordered_json::array();
  const auto consulta = plataforma::to_lower_unicode(plataforma::trim_unicode_space(texto));
  if (count_chars(consulta) < 2) return r;
  auto resultado = estado.resultado.lock();
  if (!resultado->has_value()) return r;
  const auto& h = **resultado;
  std::vector<std::uint32_t> hallados;
  std::string buf;
  const bool ascii = is_ascii(consulta);
  for (std::uint32_t id = 0; id < h.arbol.size(); ++id) {
    const auto& n = h.arbol[id];
    // Nodes without a parent are left out, so a root is never a match.
    if (n.padre != escaneo::SIN_PADRE && name_contains(n.nombre, consulta, ascii, buf)) hallados.push_back(id);
  }
  keep_largest(hallados, TOPE_RESPUESTA, [&](std::uint32_t c) { return h.arbol[c].tam; });
  for (auto id : hallados) {
    const auto& n = h.arbol[id];
    r.push_back(
        {{"id", id}, {"nombre", n.nombre}, {"ruta", node_path(h.arbol, id)}, {"tam", n.tam}, {"archivos", n.archivos}});
  }
  return r;
}

// Compares text only and never touches the disk. The character after the root must be a backslash,
// so "C:\Datos2" is not taken as part of "C:\Datos".
bool is_path_in_analysis(Estado& estado, std::string_view ruta) {
  auto resultado = estado.resultado.lock();
  if (!resultado->has_value()) return false;
  const auto& h = **resultado;
  const auto clave = path_key(ruta);
  for (auto id : h.raices) {
    if (id >= h.arbol.size()) continue;
    const auto raiz = path_key(node_path(h.arbol, id));
    if (clave == raiz || (clave.size() > raiz.size() && clave.starts_with(raiz) && clave[raiz.size()] == '\\'))
      return true;
  }
  return false;
}

// Walks down from the root that holds the path, one name at a time, ignoring case. With the root
// "C:\Datos", "c:\datos\Fotos\2020" leaves "fotos\2020", so two steps lead to the node. The caller
// must keep `h` locked while this runs and while it uses the id.
std::optional<std::uint32_t> find_node_by_path(const HeldAnalysis& h, std::string_view ruta) {
  const auto clave = path_key(ruta);
  for (auto id : h.raices) {
    if (id >= h.arbol.size()) continue;
    const auto raiz = path_key(node_path(h.arbol, id));
    if (clave == raiz) return id;
    if (!(clave.size() > raiz.size() && clave.starts_with(raiz) && clave[raiz.size()] == '\\')) continue;
    std::uint32_t actual = id;
    std::string_view resto = std::string_view(clave).substr(raiz.size() + 1);
    while (!resto.empty()) {
      const auto corte = resto.find('\\');
      const auto pieza = resto.substr(0, corte);
      resto = corte == std::string_view::npos ? std::string_view() : resto.substr(corte + 1);
      if (pieza.empty()) continue;
      std::optional<std::uint32_t> siguiente;
      for (auto c : h.arbol[actual].hijos)
        if (c < h.arbol.size() && plataforma::to_lower_unicode(h.arbol[c].nombre) == pieza) {
          siguiente = c;
          break;
        }
      // A missing name ends the search at once; the remaining roots are not tried.
      if (!siguiente) return std::nullopt;
      actual = *siguiente;
    }
    return actual;
  }
  return std::nullopt;
}

// The negated test also catches NaN, which fails every comparison; fractions are cut off.
std::uint64_t clamp_size(double valor) {
  // Held within range before the conversion: a double beyond 2^64 has no integer.
  if (!(valor > 0)) return 0;
  // The bound is 2^64 itself because UINT64_MAX has no exact double.
  if (valor >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(valor);
}

namespace {

// Accepts a decimal comma or point. Text that is not a number to its last character gives 0, so
// "1,5" is 1.5 but "1.000,5" becomes "1.000.5" and gives 0.
double read_number(std::string numero) {
  std::replace(numero.begin(), numero.end(), ',', '.');
  double v = 0;
  const auto fin = numero.data() + numero.size();
  auto [p, ec] = std::from_chars(numero.data(), fin, v, std::chars_format::fixed);
  if (p != fin) return 0;
  if (ec == std::errc::result_out_of_range) {
    // Too many digits for a double: huge unless every digit before the point is 0.
    const auto entero = numero.substr(0, numero.find('.'));
    return entero.find_first_not_of('0') == std::string::npos ? 0 : HUGE_VAL;
  }
  return ec == std::errc() ? v : 0;
}

// Anything else, including no unit at all, counts as mebibytes: a bare ">500" means 500 times
// 1048576.
std::uint64_t unit_factor(std::string_view unidad) {
  if (unidad == "kb") return 1024ULL;
  if (unidad == "gb") return 1073741824ULL;
  if (unidad == "tb") return 1099511627776ULL;
  return 1048576ULL;
}

bool is_unit_word(std::string_view w) { return w == "kb" || w == "mb" || w == "gb" || w == "tb"; }

}  // namespace

// Splits the query into extensions ("*.jpg"), a minimum size (">500 mb") and plain terms. The text
// is lowered first, so everything in the result is lower case, as the name comparisons need. If
// several sizes are given, the last one wins.
FileQuery parse_file_query(std::string_view texto) {
  std::string t = plataforma::to_lower_unicode(texto);
  // Joins the sign to its number before the split. The position stays on the sign after each
  // erase, so several spaces in a row go as well.
  for (std::size_t p = 0; (p = t.find("> ", p)) != std::string::npos;) t.erase(p + 1, 1);
  FileQuery q;
  const auto palabras = split_unicode_space(t);
  for (std::size_t i = 0; i < palabras.size(); ++i) {
    const auto w = palabras[i];
    if (w.size() >= 2 && w.starts_with("*.")) {
      auto ext = w.substr(2);
      while (!ext.empty() && ext.back() == ',') ext.remove_suffix(1);
      q.extensiones.emplace_back(ext);
    } else if (w.starts_with('>')) {
      const auto resto = w.substr(1);
      const auto largo = std::min(resto.find_first_not_of("0123456789,."), resto.size());
      std::string_view unidad = resto.substr(largo);
      // The next word is used up only when no unit is attached and it is one. ">2 gb informe"
      // gives 2147483648 bytes and the term "informe"; in ">2 informe" the word stays a term and
      // the unit is the default.
      if (unidad.empty() && i + 1 < palabras.size() && is_unit_word(palabras[i + 1])) unidad = palabras[++i];
      q.minimo =
          clamp_size(read_number(std::string(resto.substr(0, largo))) * static_cast<double>(unit_factor(unidad)));
    } else {
      q.terminos.emplace_back(w);
    }
  }
  return q;
}

// Searches the held list `archivos_1mib`, so smaller files outside that list cannot appear. A file
// must reach the minimum size, have any one of the extensions and contain all of the terms; the
// cheap size test comes first.
ordered_json search_files(Estado& estado, std::string_view texto) {
  ordered_json r = ordered_json::array();
  const auto q = parse_file_query(texto);
  if (q.vacia()) return r;
  auto resultado = estado.resultado.lock();
  if (!resultado->has_value()) return r;
  const auto& lista = (*resultado)->archivos_1mib;
  std::vector<std::size_t> hallados;
  std::string buf, lowered;
  std::vector<char> ascii(q.terminos.size());
  for (std::size_t t = 0; t < q.terminos.size(); ++t) ascii[t] = is_ascii(q.terminos[t]);
  for (std::size_t i = 0; i < lista.size(); ++i) {
    if (lista[i].bytes < q.minimo) continue;
    const std::string_view original = lista.name(i);
    // ASCII names are compared in place; others once through the Unicode mapping.
    std::string_view nombre = original;
    // Extensions are compared byte by byte, so an ASCII name also has to be lowered once there are
    // any.
    if (!is_ascii(original) || !q.extensiones.empty()) {
      lower_into(lowered, original);
      nombre = lowered;
    }
    const bool ext =
        q.extensiones.empty() || std::any_of(q.extensiones.begin(), q.extensiones.end(), [&](const std::string& e) {
          // The dot must stand right before the extension: "foto.jpg" matches "jpg", "fotojpg"
          // does not. The length test keeps the index of that dot in range.
          return nombre.size() > e.size() && nombre.ends_with(e) && nombre[nombre.size() - e.size() - 1] == '.';
        });
    if (!ext) continue;
    bool todos = true;
    for (std::size_t t = 0; t < q.terminos.size() && todos; ++t)
      todos = name_contains(nombre, q.terminos[t], ascii[t], buf);
    if (todos) hallados.push_back(i);
  }
  keep_largest(hallados, TOPE_RESPUESTA, [&](std::size_t i) { return lista[i].bytes; });
  // Paths are built only for the matches that survived the cut.
  for (auto i : hallados) {
    const auto& f = lista[i];
    r.push_back({{"ruta", escaneo::tree_file_path((*resultado)->arbol, f.carpeta, lista.name(i))},
                 {"nombre", lista.name(i)},
                 {"tam", f.bytes},
                 {"modificado", f.modificado}});
  }
  return r;
}

// Reads the folder's direct files from the disk. Refused, unreadable and empty folders all give
// the same shape with zeros, so the caller cannot tell them apart.
ordered_json loose_files(Estado& estado, std::string_view ruta) {
  ordered_json r{{"archivos", ordered_json::array()}, {"total", 0}, {"bytes", 0}};
  // Network paths are refused by their leading backslashes, which relies on a path already
  // normalised. The analysis check locks and releases the result by itself.
  if (ruta.starts_with("\\\\") || !is_path_in_analysis(estado, ruta)) return r;
  // Lying under a root as text is not enough; the roots must also be obtainable and the second
  // check must agree before the folder is listed.
  if (auto raices = analysed_root_paths(estado); !raices || !leads_inside_roots(*raices, ruta, true)) return r;
  auto h = win::FindFirstFileExW(ruta);
  if (!h) return r;
  struct Suelto {
    std::string nombre;
    std::uint64_t bytes, local, modificado;
  };
  std::vector<Suelto> sueltos;
  win::WIN32_FIND_DATAW d;
  while (h->FindNextFileW(d)) {
    if (d.dwFileAttributes & win::kFileAttributeDirectory) continue;
    // A name surrogate (symbolic link) is a pointer, not a file of this folder.
    if (win::is_link(d)) continue;
    // Offline files and those fetched on access keep their full size in `bytes` but count 0 in
    // `local`, as their content is not held on this disk.
    const bool fuera = d.dwFileAttributes & (win::kFileAttributeOffline | win::kFileAttributeRecallOnDataAccess);
    sueltos.push_back({std::move(d.cFileName), d.nFileSize, fuera ? 0 : d.nFileSize, unix_seconds(d.ftLastWriteTime)});
  }
  sort_largest_first(sueltos, [](const Suelto& s) { return s.bytes; });
  std::uint64_t suma = 0;
  for (const auto& s : sueltos) suma += s.bytes;
  // Set before the cut: a folder of 1500 files reports 1500 and the bytes of all, but lists the
  // 1000 largest.
  r["total"] = sueltos.size();
  r["bytes"] = suma;
  if (sueltos.size() > TOPE_SUELTOS) sueltos.resize(TOPE_SUELTOS);
  auto& archivos = r["archivos"];
  // Names that are not valid UTF-8 are converted here, because the JSON library throws by default
  // when it writes invalid text. The path is joined from the raw name first.
  for (const auto& s : sueltos)
    archivos.push_back({{"nombre", win::utf8_lossy(s.nombre)},
                        {"ruta", win::utf8_lossy(join_path(ruta, s.nombre))},
                        {"bytes", s.bytes},
                        {"local", s.local},
                        {"modificado", s.modificado}});
  return r;
}

Respuesta raices(Estado& estado) { return Respuesta::exito(folder_views_json(held_roots(estado))); }
Respuesta hijos(Estado& estado, std::uint32_t id) {
  return Respuesta::exito(folder_views_json(held_children(estado, id)));
}
Respuesta buscar_en_arbol(Estado& estado, std::string_view texto) {
  return Respuesta::exito(search_tree(estado, texto));
}
Respuesta buscar_archivos(Estado& estado, std::string_view texto) {
  return Respuesta::exito(search_files(estado, texto));
}
// Normalising comes first so that "//srv/x" is also recognised as a network path by the check on
// leading backslashes.
Respuesta archivos_carpeta(Estado& estado, std::string_view ruta) {
  return Respuesta::exito(loose_files(estado, normalize_interface_path(ruta)));
}

}  // namespace comandos
