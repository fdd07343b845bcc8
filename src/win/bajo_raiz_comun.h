#pragma once
// What both sides of bajo_raiz share (bajo_raiz.cpp), for bajo_raiz_*.cpp
// alone: the text of the paths an item is reached by, and the two steps each
// side's file gives the shared reaching.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/bajo_raiz.h"
#include "win/ruta_windows.h"
#include "win/unidades.h"

namespace win::interno {

// A path's trailing separators off, a drive's root kept ("C:\").
inline std::string sin_separador_final(std::string_view ruta) {
  return std::string(trim_trailing_separators_keep_root(ruta));
}

// A held folder's layer path and a name in it, one "\" between.
inline std::string unir_w(const std::string& carpeta, std::string_view nombre) {
  std::string r = carpeta;
  if (r.empty() || r.back() != '\\') r += '\\';
  r += nombre;
  return r;
}

// "C:\a\b" -> drive C and [a, b], each name as written: a path the analysis
// recorded is never matched by case, so a sibling that differs only by case
// (or by a sign that folds like a letter) cannot stand in for it. "." and
// ".." name no item.
struct RutaExacta {
  char letra = 'C';  // upper case
  const Unidad* unidad = nullptr;
  std::vector<std::string> partes;
};
Resultado<RutaExacta> split_exact(std::string_view ruta);

// The components of `ruta` after `raiz` when `raiz` is a leading part of it.
std::optional<std::vector<std::string>> names_below(std::string_view raiz, std::string_view ruta,
                                                    bool raiz_sin_mayusculas = true);

// Each side's own (bajo_raiz_<system>.cpp):
// The folder `partes` but the last below the held `base`, in its mount, and
// the item the last names in it.
Resultado<ItemAbierto> item_below_held(const CarpetaAbierta& base, std::vector<std::string> partes, const Visto& visto);
// The item a whole path (its trailing separators off) names, its parent
// reached from the drive's folder down.
Resultado<ItemAbierto> item_beneath_drive(const std::string& ruta, const Visto& visto);

}  // namespace win::interno
