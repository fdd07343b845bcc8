/*
 * Reads the storage policy values under the current user's key and shapes them into one answer. A
 * key that does not open and a value of the wrong type both read as absent, which becomes false or
 * 0, so the answer has the same five members either way.
 */
#include "comandos/sensor.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "win/registro.h"

namespace comandos {

namespace {

constexpr std::string_view kPolitica =
    "Software\\Microsoft\\Windows\\CurrentVersion\\StorageSense\\Parameters\\StoragePolicy";

// Only a 32-bit number of exactly four bytes counts; any other type or size is absent.
std::optional<std::uint32_t> numero(const win::HKEY& clave, std::string_view nombre) {
  auto v = win::RegQueryValueExW(clave, nombre);
  if (!v || v->datos.size() != 4) return std::nullopt;
  const auto b = [&](int i) { return std::uint32_t(std::uint8_t(v->datos[std::size_t(i)])); };
  // Bytes 1E 00 00 00 give 30 here; the big-endian type stores the same 30 as 00 00 00 1E.
  if (v->tipo == win::kRegDword) return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
  if (v->tipo == win::kRegDwordBigEndian) return b(3) | b(2) << 8 | b(1) << 16 | b(0) << 24;
  return std::nullopt;
}

}  // namespace

Respuesta sensor_almacenamiento() {
  nlohmann::ordered_json r;
  auto clave = win::RegOpenKeyExW(win::kHkeyCurrentUser, kPolitica, win::kKeyRead);
  const auto leer = [&](std::string_view n) { return clave ? numero(*clave, n) : std::nullopt; };
  const auto es_uno = [&](std::string_view n) { return leer(n) == 1u; };
  r["activo"] = es_uno("01");
  r["frecuencia"] = leer("2048").value_or(0);
  r["temporales"] = es_uno("04");
  // The days count only while their switch is exactly 1: "08" at 0 with "256" at 30 answers 0.
  r["papelera_dias"] = es_uno("08") ? leer("256").value_or(0) : 0u;
  r["descargas_dias"] = es_uno("32") ? leer("512").value_or(0) : 0u;
  return Respuesta::exito(std::move(r));
}

}  // namespace comandos
