#include "mudanza/guardas.h"

#include "escaneo/carpetas_usuario.h"
#include "escaneo/nube.h"
#include "plataforma/rutas_protegidas.h"
#include "win/archivos.h"
#include "win/bajo_raiz.h"
#include "win/entorno.h"
#include "win/proceso.h"
#include "win/ruta_windows.h"
#include "plataforma/texto.h"

namespace mudanza {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// An environment variable that names an absolute path in valid text.
std::optional<std::string> absolute_variable(std::string_view nombre) {
  auto v = win::GetEnvironmentVariableW(nombre);
  if (!v || v->empty() || win::utf8_lossy(*v) != *v || !is_absolute_path(*v)) return std::nullopt;
  return v;
}

std::string drive_key(std::string_view t, bool quitar_dos_puntos) {
  while (!t.empty() && is_separator(t.back())) t.remove_suffix(1);
  if (quitar_dos_puntos)
    while (!t.empty() && t.back() == ':') t.remove_suffix(1);
  return plataforma::to_lower_unicode(t);
}

}  // namespace

bool is_absolute_path(std::string_view r) {
  if (r.size() >= 3 && r[1] == ':' && is_separator(r[2])) {
    const char c = r[0];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  }
  return r.size() >= 2 && is_separator(r[0]) && is_separator(r[1]);
}

std::string strip_verbatim_prefix(std::string_view ruta) {
  std::string t = win::utf8_lossy(ruta);
  if (t.size() > 3 && (t.starts_with("\\\\?\\") || t.starts_with("\\??\\"))) t.erase(0, 4);
  return t;
}

std::vector<std::string> path_components(std::string_view ruta) {
  std::string t = strip_verbatim_prefix(ruta);
  std::vector<std::string> partes;
  std::string_view r = t;
  // The prefix: a drive ("C:"), a share ("\\server\share" or "UNC\server\share").
  if (r.size() >= 2 && r[1] == ':') {
    partes.emplace_back(r.substr(0, 2));
    r.remove_prefix(2);
  } else if (r.starts_with("UNC\\") || (r.size() >= 2 && is_separator(r[0]) && is_separator(r[1]))) {
    r.remove_prefix(r.starts_with("UNC\\") ? 4 : 2);
    std::string prefijo = "\\\\";
    for (int k = 0; k < 2; ++k) {
      const auto fin = r.find_first_of("\\/");
      prefijo += std::string(r.substr(0, fin)) + (k == 0 ? "\\" : "");
      r.remove_prefix(fin == std::string_view::npos ? r.size() : fin);
      while (!r.empty() && is_separator(r.front())) r.remove_prefix(1);
    }
    partes.push_back(prefijo);
  }
  if (!r.empty() && is_separator(r.front())) partes.emplace_back("\\");
  std::size_t i = 0;
  while (i < r.size()) {
    std::size_t j = r.find_first_of("\\/", i);
    if (j == std::string_view::npos) j = r.size();
    const std::string_view c = r.substr(i, j - i);
    if (!c.empty() && c != ".") partes.emplace_back(c);
    i = j + 1;
  }
  return partes;
}

std::optional<std::vector<std::string>> strip_prefix_nocase(std::string_view ruta, std::string_view base) {
  const auto a = path_components(ruta);
  const auto b = path_components(base);
  if (b.size() > a.size()) return std::nullopt;
  for (std::size_t i = 0; i < b.size(); ++i)
    if (plataforma::to_lower_unicode(a[i]) != plataforma::to_lower_unicode(b[i])) return std::nullopt;
  return std::vector<std::string>(a.begin() + static_cast<std::ptrdiff_t>(b.size()), a.end());
}

std::vector<std::string> protected_user_folders() {
  std::vector<std::string> r;
  for (const auto& c : escaneo::user_shell_folders()) r.push_back(c.ruta);
  for (const char* v :
       {"USERPROFILE", "HOME", "APPDATA", "LOCALAPPDATA", "OneDrive", "OneDriveConsumer", "OneDriveCommercial"})
    if (auto valor = absolute_variable(v)) r.push_back(*valor);
  for (auto& e : r)
    if (auto c = win::final_path_name(e)) e = strip_verbatim_prefix(*c);
  return r;
}

bool is_program_or_cloud_folder(std::string_view ruta) {
  std::vector<std::string> candidatas;
  for (const auto& raiz : escaneo::find_cloud_roots()) candidatas.push_back(raiz.ruta);
  for (const char* v : {"APPDATA", "LOCALAPPDATA", "OneDrive", "OneDriveConsumer", "OneDriveCommercial"})
    if (auto valor = absolute_variable(v)) candidatas.push_back(*valor);
  for (const auto& c : candidatas)
    if (!c.empty() && plataforma::path_is_within(ruta, c)) return true;
  return false;
}

bool is_inside_archive_folder(std::string_view ruta) {
  const auto partes = path_components(ruta);
  for (std::size_t i = 0; i < partes.size(); ++i) {
    const auto& c = partes[i];
    if (c == "\\" || c == ".." || (i == 0 && (c.ends_with(':') || c.starts_with("\\\\")))) continue;
    if (plataforma::ascii_equal_ignore_case(c, kCarpetaArchivo)) return true;
  }
  return false;
}

std::optional<plataforma::Disco> find_drive_entry(std::string_view unidad,
                                                  const std::vector<plataforma::Disco>& discos) {
  const std::string clave = drive_key(unidad, true);
  if (clave.empty()) return std::nullopt;
  for (const auto& d : discos)
    if (drive_key(d.letra, true) == clave || drive_key(d.raiz, false) == clave) return d;
  return std::nullopt;
}

std::optional<std::string> partial_copy_first_line(std::string_view destino) {
  std::string ruta(destino);
  if (ruta.empty() || !is_separator(ruta.back())) ruta += '\\';
  win::Visto visto;
  visto.admite_enlace = true;
  auto marcador = win::open_item_beneath("", ruta + std::string(kMarcador), visto);
  if (!marcador || marcador->clase() != win::Clase::archivo) return std::nullopt;
  auto archivo = marcador->open_for_reading();
  if (!archivo) return std::nullopt;
  std::string datos(kMarcadorMaximo, '\0');
  std::size_t n = 0;
  while (n < datos.size()) {
    auto r = archivo->ReadFile(datos.data() + n, datos.size() - n);
    if (!r) return std::nullopt;
    if (*r == 0) break;
    n += *r;
  }
  datos.resize(n);
  if (auto lf = datos.find('\n'); lf != std::string::npos) {
    datos.resize(lf);
    if (!datos.empty() && datos.back() == '\r') datos.pop_back();
  }
  return datos;
}

bool is_partial_copy_of(std::string_view destino, std::string_view origen) {
  std::string fuente = win::utf8_lossy(origen);
  if (fuente.starts_with("\\\\?\\")) fuente.erase(0, 4);
  fuente = plataforma::to_lower_unicode(fuente);
  const auto linea = partial_copy_first_line(destino);
  if (!linea || linea->empty()) return false;
  return plataforma::to_lower_unicode(win::utf8_lossy(*linea)) == fuente;
}

// Not plain win::join_path: an empty `rel` adds no separator, and an empty
// `base` still puts "\" before `rel`.
std::string join_relative(std::string_view base, std::string_view rel) {
  if (rel.empty()) return std::string(base);
  return base.empty() ? "\\" + std::string(rel) : win::join_path(base, rel);
}

std::string path_key(std::string_view ruta) {
  ruta = win::trim_trailing_separators(ruta);
  return plataforma::to_lower_unicode(ruta);
}

}  // namespace mudanza
