#pragma once
// One drive of the computer as the rest of the program passes it around.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace plataforma {

struct Disco {
  std::string letra;             // "C:"
  std::string raiz;              // "C:\"
  std::string etiqueta;          // empty when it cannot be read
  std::string sistema_archivos;  // "NTFS", ...; empty when it cannot be read
  std::uint64_t total = 0;
  std::uint64_t libre = 0;  // what the current user may use
  bool es_sistema = false;
  std::string clase;  // "fijo", "extraible", "red", "nube"
  std::string medio;  // "SSD", "HDD" or empty
  std::string salud;
  std::string modelo;
};

// Keys in field order (with ordered_json); every key optional on reading.
template <class J>
void to_json(J& j, const Disco& d) {
  j = J::object();
  j["letra"] = d.letra;
  j["raiz"] = d.raiz;
  j["etiqueta"] = d.etiqueta;
  j["sistema_archivos"] = d.sistema_archivos;
  j["total"] = d.total;
  j["libre"] = d.libre;
  j["es_sistema"] = d.es_sistema;
  j["clase"] = d.clase;
  j["medio"] = d.medio;
  j["salud"] = d.salud;
  j["modelo"] = d.modelo;
}
template <class J>
void from_json(const J& j, Disco& d) {
  Disco v;
  auto tomar = [&](const char* k, auto& campo) {
    if (auto it = j.find(k); it != j.end() && !it->is_null()) it->get_to(campo);
  };
  tomar("letra", v.letra);
  tomar("raiz", v.raiz);
  tomar("etiqueta", v.etiqueta);
  tomar("sistema_archivos", v.sistema_archivos);
  tomar("total", v.total);
  tomar("libre", v.libre);
  tomar("es_sistema", v.es_sistema);
  tomar("clase", v.clase);
  tomar("medio", v.medio);
  tomar("salud", v.salud);
  tomar("modelo", v.modelo);
  d = std::move(v);
}

// The drive whose root holds the path; the longest root wins, and of two
// equally long the later one. Nothing when no root holds it.
std::optional<Disco> disk_of_path(std::string_view ruta, const std::vector<Disco>& discos);

}  // namespace plataforma
