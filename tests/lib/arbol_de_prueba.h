#pragma once
// A held result built by hand: nodes appended with their parent and size.
#include <cstdint>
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
  void archivo(const std::string& ruta, std::uint64_t bytes, std::uint64_t modificado = 0) {
    escaneo::LargeFileEntry f;
    f.ruta = ruta;
    f.bytes = bytes;
    f.local = bytes;
    f.modificado = modificado;
    h.archivos_1mib.push_back(f);
  }
  void sostener(comandos::Estado& e) const { e.resultado.set(h); }
};

}  // namespace prueba
