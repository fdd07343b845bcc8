#include "win/respaldo_borrable.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "win/entorno.h"

namespace win {

namespace {

constexpr unsigned kMayorLazo = 7;

std::string real(const std::string& ruta) {
  char r[PATH_MAX];
  if (!::realpath(ruta.c_str(), r)) return ruta;
  return r;
}

std::string linea(const std::string& archivo) {
  std::ifstream in(archivo);
  std::string s;
  std::getline(in, s);
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

std::vector<std::string> entradas(const std::string& carpeta) {
  std::vector<std::string> r;
  if (DIR* d = ::opendir(carpeta.c_str())) {
    while (auto* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") r.push_back(n);
    }
    ::closedir(d);
  }
  return r;
}

std::string numeros(dev_t dev) { return std::to_string(major(dev)) + ":" + std::to_string(minor(dev)); }

// "M:m" of the device and of each of its partitions.
std::vector<std::string> dispositivo_y_particiones(dev_t dev, std::vector<std::string>& carpetas) {
  std::vector<std::string> r{numeros(dev)};
  const std::string base = real("/sys/dev/block/" + numeros(dev));
  carpetas.push_back(base);
  for (const auto& n : entradas(base)) {
    const std::string c = base + "/" + n;
    struct stat st {};
    if (::stat((c + "/partition").c_str(), &st) != 0) continue;
    carpetas.push_back(c);
    r.push_back(linea(c + "/dev"));
  }
  return r;
}

bool montado_alguno(const std::vector<std::string>& devs) {
  std::ifstream in("/proc/self/mountinfo");
  std::string l;
  while (std::getline(in, l)) {
    std::istringstream campos(l);
    std::string id, padre, mm;
    campos >> id >> padre >> mm;
    for (const auto& d : devs)
      if (mm == d) return true;
  }
  return false;
}

bool con_titulares(const std::vector<std::string>& carpetas) {
  for (const auto& c : carpetas)
    if (!entradas(c + "/holders").empty()) return true;
  return false;
}

void hechos_de_bloque(dev_t dev, HechosRespaldo& h) {
  std::vector<std::string> carpetas;
  const auto devs = dispositivo_y_particiones(dev, carpetas);
  h.montado = h.montado || montado_alguno(devs);
  h.con_titulares = h.con_titulares || con_titulares(carpetas);
}

bool nombrado_en_la_lista(std::uint32_t numero, const std::string& respaldo) {
  auto f = host_variable("QUORVANE_DISCOS");
  if (!f || f->empty()) return false;
  std::ifstream in(*f, std::ios::binary);
  const auto doc = nlohmann::json::parse(in, nullptr, false);
  if (!doc.is_array()) return false;
  for (const auto& e : doc) {
    if (!e.is_object() || !e.contains("numero") || !e["numero"].is_number_unsigned() || !e.contains("respaldo") ||
        !e["respaldo"].is_string())
      continue;
    if (e["numero"].get<std::uint64_t>() == numero && real(e["respaldo"].get<std::string>()) == real(respaldo))
      return true;
  }
  return false;
}

}  // namespace

HechosRespaldo backing_facts(std::uint32_t numero, const std::string& respaldo) {
  HechosRespaldo h;
  struct stat st {};
  if (respaldo.empty() || ::stat(respaldo.c_str(), &st) != 0) return h;
  h.existe = true;
  h.archivo_regular = S_ISREG(st.st_mode);
  h.dispositivo_de_bloque = S_ISBLK(st.st_mode);
  h.en_lista_explicita = nombrado_en_la_lista(numero, respaldo);
  if (h.dispositivo_de_bloque) {
    h.lazo = major(st.st_rdev) == kMayorLazo;
    if (h.lazo) {
      const std::string detras = linea("/sys/dev/block/" + numeros(st.st_rdev) + "/loop/backing_file");
      struct stat sb {};
      h.lazo_sobre_archivo = !detras.empty() && ::stat(detras.c_str(), &sb) == 0 && S_ISREG(sb.st_mode);
    }
    hechos_de_bloque(st.st_rdev, h);
  }
  if (h.archivo_regular) {
    // A loop device over this very file is the same disk.
    const std::string yo = real(respaldo);
    for (const auto& n : entradas("/sys/block")) {
      if (!n.starts_with("loop")) continue;
      const std::string detras = linea("/sys/block/" + n + "/loop/backing_file");
      if (detras.empty() || real(detras) != yo) continue;
      struct stat sl {};
      if (::stat(("/dev/" + n).c_str(), &sl) == 0 && S_ISBLK(sl.st_mode)) hechos_de_bloque(sl.st_rdev, h);
    }
  }
  return h;
}

std::string backing_refusal(const HechosRespaldo& h) {
  if (!h.existe) return "el respaldo del disco no existe";
  if (!h.archivo_regular && !(h.dispositivo_de_bloque && h.lazo && h.lazo_sobre_archivo))
    return "el respaldo no es una imagen ni un dispositivo de lazo sobre una imagen";
  if (!h.en_lista_explicita) return "el disco no está en una lista QUORVANE_DISCOS explícita";
  if (h.montado) return "el disco o una de sus particiones está montado";
  if (h.con_titulares) return "otro dispositivo usa el disco";
  return {};
}

}  // namespace win
