/*
 * Builds an analysis result in memory, without a disk scan, for tests of code that reads one.
 * Roots go in first, then folders or files under them, and the finished result is handed to the
 * command state at the end. Nodes refer to each other by their index in the tree, so an index
 * stays valid as more are appended.
 */
#pragma once
// A held result built by hand: nodes appended with their parent and size.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "comandos/estado.h"
#include "corrida/tipos.h"

namespace prueba {

struct ArbolDePrueba {
  corrida::HeldAnalysis h;

  std::uint32_t raiz(const std::string& ruta, std::uint64_t tam = 0) {
    auto id = nodo(ruta, escaneo::SIN_PADRE, tam);
    h.raices.push_back(id);
    return id;
  }
  // The parent must already be in the tree, since its child list is updated here. The other
  // figures derive from the size: 100 gives local 50 and archivos 2.
  std::uint32_t nodo(const std::string& nombre, std::uint32_t padre, std::uint64_t tam = 0) {
    escaneo::FolderTreeNode n;
    n.nombre = nombre;
    n.padre = padre;
    n.tam = tam;
    n.local = tam / 2;
    n.archivos = tam % 7;
    const auto id = static_cast<std::uint32_t>(h.arbol.size());
    if (padre != escaneo::SIN_PADRE) h.arbol[padre].hijos.push_back(id);
    h.arbol.push_back(std::move(n));
    return id;
  }
  // A file under a root already added; missing folders on its way are added.
  void archivo(const std::string& ruta, std::uint64_t bytes, std::uint64_t modificado = 0) {
    std::uint32_t carpeta = escaneo::SIN_PADRE;
    std::string resto;
    for (auto id : h.raices) {
      std::string r = h.arbol[id].nombre;
      // The closing backslash keeps the root "C:\Fotos" from matching "C:\Fotos2\a.jpg". If
      // several roots match, the last one added wins.
      if (r.back() != '\\') r += '\\';
      if (ruta.rfind(r, 0) == 0) {
        carpeta = id;
        resto = ruta.substr(r.size());
      }
    }
    if (carpeta == escaneo::SIN_PADRE) throw std::logic_error("no root holds " + ruta);
    // Takes one folder off the path per turn: under "C:\", the path "a\b\x.bin" finds or adds a,
    // then b, and leaves "x.bin". The folders' sizes are not changed by the file.
    for (auto corte = resto.find('\\'); corte != std::string::npos; corte = resto.find('\\')) {
      const std::string nombre = resto.substr(0, corte);
      resto.erase(0, corte + 1);
      std::uint32_t hijo = escaneo::SIN_PADRE;
      for (auto c : h.arbol[carpeta].hijos)
        if (h.arbol[c].nombre == nombre) hijo = c;
      carpeta = hijo == escaneo::SIN_PADRE ? nodo(nombre, carpeta) : hijo;
    }
    h.archivos_1mib.add(carpeta, resto, bytes, modificado);
  }
  void sostener(comandos::Estado& e) const { e.resultado.set(h); }
};

}  // namespace prueba
