#pragma once
// A drive's file table built by hand, for walks whose times and attributes
// a real folder cannot carry (birth times, offline files, junctions).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "escaneo/tipos.h"

namespace escaneo::prueba {

class TablaFalsa : public TablaVolumen {
 public:
  void hijos(std::uint64_t registro, std::vector<RegistroTabla>& salida) const override {
    auto it = hijos_.find(registro);
    if (it != hijos_.end()) salida = it->second;
  }
  std::uint64_t carpeta(std::uint64_t padre, std::string nombre, std::uint32_t atributos = 0x10) {
    RegistroTabla r;
    r.numero = siguiente_++;
    r.nombre = std::move(nombre);
    r.directorio = true;
    r.atributos = atributos | 0x10;
    hijos_[padre].push_back(r);
    return r.numero;
  }
  RegistroTabla& archivo(std::uint64_t padre, std::string nombre, std::uint64_t tam, std::uint64_t modificado,
                         std::uint64_t creado = 0, std::uint32_t atributos = 0x20) {
    RegistroTabla r;
    r.numero = siguiente_++;
    r.nombre = std::move(nombre);
    r.tam = tam;
    r.modificado = modificado;
    r.creado = creado;
    r.atributos = atributos;
    hijos_[padre].push_back(r);
    return hijos_[padre].back();
  }
  // A record whose number the caller picks (NTFS metafiles).
  void registro(std::uint64_t padre, RegistroTabla r) { hijos_[padre].push_back(std::move(r)); }

 private:
  std::map<std::uint64_t, std::vector<RegistroTabla>> hijos_;
  std::uint64_t siguiente_ = 100;
};

}  // namespace escaneo::prueba
