#include "win/unidades_archivo.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "win/discos_fisicos.h"
#include "win/entorno.h"
#include "win/interno.h"

namespace win {

namespace {

// The file's name is UTF-8 on both systems.
std::filesystem::path ruta_de(const std::string& archivo) {
  return std::filesystem::path(std::u8string(archivo.begin(), archivo.end()));
}

}  // namespace

namespace interno {

std::optional<std::vector<Unidad>> drive_map_file(const std::string& archivo, const FormaDeCarpeta& forma,
                                                  std::string& error) {
  using nlohmann::json;
  std::ifstream f(ruta_de(archivo), std::ios::binary);
  if (!f) {
    error = "cannot read the file: " + std::string(std::strerror(errno));
    return std::nullopt;
  }
  std::stringstream texto;
  texto << f.rdbuf();
  json doc;
  try {
    doc = json::parse(texto.str());
  } catch (const json::exception& e) {
    error = std::string("not valid JSON: ") + e.what();
    return std::nullopt;
  }
  if (!doc.is_object()) {
    error = "the file must hold one JSON object, one member per drive letter";
    return std::nullopt;
  }
  std::vector<Unidad> r;
  auto texto_de = [&](const json& o, const char* clave, std::optional<std::string>& destino, const std::string& donde) {
    if (!o.contains(clave)) return true;
    if (!o[clave].is_string()) {
      error = donde + "." + clave + " must be a text";
      return false;
    }
    destino = o[clave].get<std::string>();
    return true;
  };
  auto numero_de = [&](const json& o, const char* clave, std::uint64_t max, std::uint64_t& destino,
                       const std::string& donde) {
    if (!o[clave].is_number_unsigned() || o[clave].get<std::uint64_t>() > max) {
      error = donde + "." + clave + " must be a whole number from 0 to " + std::to_string(max);
      return false;
    }
    destino = o[clave].get<std::uint64_t>();
    return true;
  };
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    const std::string& clave = it.key();
    const json& v = it.value();
    if (clave.size() != 1 || !std::isalpha(static_cast<unsigned char>(clave[0]))) {
      error = "\"" + clave + "\" is not a drive letter";
      return std::nullopt;
    }
    Unidad u;
    u.letra = interno::upper_ascii(clave[0]);
    std::string donde = clave;
    for (const auto& otra : r)
      if (otra.letra == u.letra) {
        error = "drive " + std::string(1, u.letra) + " is given twice";
        return std::nullopt;
      }
    if (!v.is_object()) {
      error = donde + " must be an object";
      return std::nullopt;
    }
    std::optional<std::string> carpeta;
    if (v.contains("carpeta") && v["carpeta"].is_string()) carpeta = forma(v["carpeta"].get<std::string>());
    if (!carpeta) {
      error = donde + ".carpeta is missing or is not an absolute folder";
      return std::nullopt;
    }
    u.carpeta = std::move(*carpeta);
    if (!texto_de(v, "volumen", u.volumen, donde) || !texto_de(v, "tipo", u.tipo, donde) ||
        !texto_de(v, "etiqueta", u.etiqueta, donde) || !texto_de(v, "sistema", u.sistema, donde))
      return std::nullopt;
    if (u.tipo && *u.tipo != "fijo" && *u.tipo != "extraible" && *u.tipo != "red" && *u.tipo != "cdrom" &&
        *u.tipo != "ram") {
      error = donde + ".tipo must be fijo, extraible, red, cdrom or ram";
      return std::nullopt;
    }
    if (v.contains("serie")) {
      std::uint64_t s = 0;
      if (!numero_de(v, "serie", 0xFFFFFFFFull, s, donde)) return std::nullopt;
      u.serie = static_cast<std::uint32_t>(s);
    }
    if (v.contains("disco")) {
      const json& d = v["disco"];
      std::string dd = donde + ".disco";
      if (!d.is_object()) {
        error = dd + " must be an object";
        return std::nullopt;
      }
      DiscoDeUnidad disco;
      std::uint64_t n = 0;
      if (d.contains("numero")) {
        if (!numero_de(d, "numero", 0xFFFFFFFFull, n, dd)) return std::nullopt;
        disco.numero = static_cast<std::uint32_t>(n);
      }
      if (d.contains("imagen")) {
        if (!d["imagen"].is_string()) {
          error = dd + ".imagen must be a text";
          return std::nullopt;
        }
        disco.imagen = d["imagen"].get<std::string>();
      }
      if (d.contains("desplazamiento") && !numero_de(d, "desplazamiento", UINT64_MAX, disco.desplazamiento, dd))
        return std::nullopt;
      u.disco = disco;
    }
    if (v.contains("espacio")) {
      const json& e = v["espacio"];
      const std::string de = donde + ".espacio";
      std::uint64_t total = 0, libre = 0;
      if (!e.is_object() || !e.contains("total") || !e.contains("libre")) {
        error = de + " must be an object with total and libre";
        return std::nullopt;
      }
      if (!numero_de(e, "total", UINT64_MAX, total, de) || !numero_de(e, "libre", total, libre, de))
        return std::nullopt;
      u.total = total;
      u.libre = libre;
    }
    if (v.contains("subst")) {
      if (!v["subst"].is_boolean()) {
        error = donde + ".subst must be true or false";
        return std::nullopt;
      }
      u.subst = v["subst"].get<bool>();
    }
    r.push_back(std::move(u));
  }
  return r;
}

}  // namespace interno

std::optional<bool> drive_map_rotational(char letra) {
  using nlohmann::json;
  auto f = host_variable("QUORVANE_UNIDADES");
  if (!f || f->empty()) return std::nullopt;
  std::ifstream in(ruta_de(*f));
  const auto doc = json::parse(in, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    if (it.key().size() != 1 || interno::upper_ascii(it.key()[0]) != interno::upper_ascii(letra) || !it->is_object())
      continue;
    const auto r = it->find("rotacional");
    if (r != it->end() && r->is_boolean()) return r->get<bool>();
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace win
