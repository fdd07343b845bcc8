#include "win/ruta_windows.h"

namespace win {
namespace {

bool is_backslash(char c) { return c == '\\'; }

template <bool (*separa)(char)>
std::string_view trim_down_to(std::string_view ruta, std::size_t minimo) {
  while (ruta.size() > minimo && separa(ruta.back())) ruta.remove_suffix(1);
  return ruta;
}

// "C:" (after a "\\?\" prefix too): its root is "C:\".
bool is_drive(std::string_view p) {
  if (p.starts_with("\\\\?\\")) p.remove_prefix(4);
  return p.size() == 2 && p[1] == ':';
}

// "\\server" or "\\server\share": a share's root and what is above it.
bool is_share_root(std::string_view p) {
  if (!p.starts_with("\\\\") || p.starts_with("\\\\?\\") || p.starts_with("\\\\.\\")) return false;
  const auto servidor = p.find_first_of("\\/", 2);
  return servidor == std::string_view::npos || p.find_first_of("\\/", servidor + 1) == std::string_view::npos;
}

}  // namespace

std::string_view trim_trailing_separators(std::string_view ruta) { return trim_down_to<is_path_separator>(ruta, 0); }
std::string_view trim_trailing_separators_keep_root(std::string_view ruta) {
  return trim_down_to<is_path_separator>(ruta, 3);
}
std::string_view trim_trailing_backslashes(std::string_view ruta) { return trim_down_to<is_backslash>(ruta, 0); }
std::string_view trim_trailing_backslashes_keep_root(std::string_view ruta) {
  return trim_down_to<is_backslash>(ruta, 3);
}

std::string join_path(std::string_view carpeta, std::string_view nombre) {
  std::string r;
  r.reserve(carpeta.size() + 1 + nombre.size());
  r.append(carpeta);
  if (!r.empty() && !is_path_separator(r.back())) r.push_back('\\');
  r.append(nombre);
  return r;
}

std::optional<std::string> parent_of(std::string_view ruta) {
  ruta = trim_trailing_separators(ruta);
  if (is_drive(ruta) || is_share_root(ruta)) return std::nullopt;
  const auto barra = ruta.find_last_of("\\/");
  if (barra == std::string_view::npos || barra == 0) return std::nullopt;
  std::string padre(ruta.substr(0, barra));
  if (is_drive(padre)) padre += '\\';
  return padre;
}

std::string_view last_name(std::string_view ruta) {
  const auto barra = ruta.find_last_of("\\/");
  return barra == std::string_view::npos ? ruta : ruta.substr(barra + 1);
}

}  // namespace win
