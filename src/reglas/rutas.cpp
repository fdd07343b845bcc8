/*
 * Splits a Windows path into prefix, root and names, and joins the first names back together. It
 * works on the text, so ".." stays a name and is not resolved.
 */
#include "reglas/rutas.h"
#include "win/ruta_windows.h"

namespace reglas {
namespace {
bool separador(char c) { return c == '\\' || c == '/'; }
}  // namespace

// "C:\Temp\\.\x\" gives the prefix "C:", a root and the names Temp and x; "C:Temp" has the same
// prefix but no root.
PartesRuta partir_ruta(std::string_view ruta) {
  PartesRuta p;
  std::size_t i = 0;
  if (ruta.size() >= 2 && separador(ruta[0]) && separador(ruta[1])) {
    // \\servidor\recurso (and \\?\ or \\.\ forms): the first two names are the prefix.
    std::size_t j = 2;
    for (int piezas = 0; piezas < 2; ++piezas) {
      while (j < ruta.size() && !separador(ruta[j])) ++j;
      // Only the separator between the two names is stepped over; the one after the second is left
      // for the root test.
      if (piezas == 0 && j < ruta.size()) ++j;
    }
    p.prefijo.assign(ruta.substr(0, j));
    for (char& c : p.prefijo) {
      if (c == '/') c = '\\';
    }
    i = j;
  } else if (win::starts_with_drive(ruta)) {
    p.prefijo.assign(ruta.substr(0, 2));
    i = 2;
  }
  if (i < ruta.size() && separador(ruta[i])) {
    p.raiz = true;
  } else if (!p.prefijo.empty() && p.prefijo[0] == '\\') {
    p.raiz = true;  // a share is always rooted
  }
  while (i < ruta.size()) {
    while (i < ruta.size() && separador(ruta[i])) ++i;
    std::size_t j = i;
    while (j < ruta.size() && !separador(ruta[j])) ++j;
    if (j > i) {
      std::string_view nombre = ruta.substr(i, j - i);
      if (nombre != ".") p.nombres.emplace_back(nombre);
    }
    i = j;
  }
  return p;
}

// With `cuantos` 0 only the prefix and root remain, such as "C:\"; a count past the last name
// gives the whole path.
std::string juntar_ruta(const PartesRuta& partes, std::size_t cuantos) {
  std::string r = partes.prefijo;
  if (partes.raiz) r += '\\';
  for (std::size_t i = 0; i < cuantos && i < partes.nombres.size(); ++i) {
    if (!r.empty() && r.back() != '\\') r += '\\';
    r += partes.nombres[i];
  }
  return r;
}

bool es_ruta_completa(std::string_view ruta) {
  if (ruta.size() >= 2 && ruta[0] == '\\' && ruta[1] == '\\') return true;
  return win::is_drive_absolute(ruta);
}

}  // namespace reglas
