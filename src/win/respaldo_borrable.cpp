#include "win/respaldo_borrable.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "win/entorno.h"
#include "win/respaldo_borrable_interno.h"

namespace win {

namespace interno {

bool named_in_explicit_list(std::uint32_t numero, const std::string& respaldo) {
  auto f = host_variable("QUORVANE_DISCOS");
  if (!f || f->empty()) return false;
  std::ifstream in(std::filesystem::path(std::u8string(f->begin(), f->end())), std::ios::binary);
  const auto doc = nlohmann::json::parse(in, nullptr, false);
  if (!doc.is_array()) return false;
  for (const auto& e : doc) {
    if (!e.is_object() || !e.contains("numero") || !e["numero"].is_number_unsigned() || !e.contains("respaldo") ||
        !e["respaldo"].is_string())
      continue;
    if (e["numero"].get<std::uint64_t>() == numero && e["respaldo"].get<std::string>() == respaldo) return true;
  }
  return false;
}

std::string unique_id_of(const std::string& que) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : que) h = (h ^ c) * 1099511628211ull;
  char b[40];
  std::snprintf(b, sizeof b, "QUORVANE%016llX", static_cast<unsigned long long>(h));
  return b;
}

CodigoError unshared_open_answer(const HechosRespaldo& h) {
  if (h.enlace) return kErrorAccessDenied;
  if (!h.existe) return kErrorFileNotFound;
  if (h.montado || h.con_titulares || h.abierto_por_otro || h.servido_por_lazo || h.sin_exclusiva)
    return kErrorSharingViolation;
  return kErrorSuccess;
}

}  // namespace interno

std::string backing_refusal(const HechosRespaldo& h) {
  if (h.enlace) return "el respaldo del disco es un enlace simbólico";
  if (!h.existe) return "el respaldo del disco no existe";
  if (!h.archivo_regular && !(h.dispositivo_de_bloque && h.lazo && h.lazo_sobre_archivo))
    return "el respaldo no es una imagen ni un dispositivo de lazo sobre una imagen";
  if (!h.en_lista_explicita) return "el disco no está en una lista QUORVANE_DISCOS explícita";
  if (h.montado) return "el disco o una de sus particiones está montado";
  if (h.con_titulares) return "otro dispositivo usa el disco";
  if (h.abierto_por_otro || h.servido_por_lazo || h.sin_exclusiva) return "el disco está en uso por otro programa";
  return {};
}

}  // namespace win
