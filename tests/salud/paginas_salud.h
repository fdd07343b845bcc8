#pragma once
// Health pages built from their byte layouts: the NVMe SMART / health log
// (log 02h), the ATA SMART attribute and threshold pages (30 entries of 12
// bytes from byte 2, checksum in byte 511) and the storage temperature
// descriptor. Every field is written where the layout puts it, so a decoder
// that reads the wrong offset gets the wrong value.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace prueba {

inline void poner(std::string& p, std::size_t at, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) p[at + std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

struct CamposNvme {
  std::uint8_t aviso = 0;
  std::uint16_t kelvin = 0;  // composite
  std::uint8_t reserva = 100, umbral = 10, usado = 0;
  std::uint64_t leidas = 0, escritas = 0, lecturas = 0, escrituras = 0, ocupado = 0, ciclos = 0, horas = 0,
                inseguros = 0, errores_medio = 0, entradas = 0;
  std::uint64_t alto_escritas = 0;  // upper 64 bits of data units written
  std::uint32_t min_aviso = 0, min_critica = 0;
  std::vector<std::uint16_t> sensores_kelvin;  // up to 8
};

inline std::string nvme_log(const CamposNvme& c) {
  std::string p(512, '\0');
  p[0] = char(c.aviso);
  poner(p, 1, c.kelvin, 2);
  p[3] = char(c.reserva);
  p[4] = char(c.umbral);
  p[5] = char(c.usado);
  const std::uint64_t v[] = {c.leidas, c.escritas, c.lecturas,  c.escrituras,    c.ocupado,
                             c.ciclos, c.horas,    c.inseguros, c.errores_medio, c.entradas};
  for (std::size_t i = 0; i < 10; ++i) poner(p, 32 + 16 * i, v[i], 8);
  poner(p, 56, c.alto_escritas, 8);
  poner(p, 192, c.min_aviso, 4);
  poner(p, 196, c.min_critica, 4);
  for (std::size_t s = 0; s < c.sensores_kelvin.size() && s < 8; ++s) poner(p, 200 + 2 * s, c.sensores_kelvin[s], 2);
  return p;
}

struct Atributo {
  std::uint8_t id;
  std::uint16_t flags;
  std::uint8_t actual, peor;
  std::uint64_t crudo;  // 48 bits
};

inline void suma(std::string& p) {
  unsigned s = 0;
  for (std::size_t i = 0; i < 511; ++i) s += std::uint8_t(p[i]);
  p[511] = char((256 - (s & 0xFF)) & 0xFF);
}

inline std::string smart_valores(const std::vector<Atributo>& lista) {
  std::string p(512, '\0');
  poner(p, 0, 0x0010, 2);  // data structure revision
  std::size_t k = 0;
  for (const auto& a : lista) {
    const std::size_t at = 2 + 12 * k++;
    p[at] = char(a.id);
    poner(p, at + 1, a.flags, 2);
    p[at + 3] = char(a.actual);
    p[at + 4] = char(a.peor);
    poner(p, at + 5, a.crudo, 6);
  }
  p[362] = char(0x82);  // offline collection status, outside the entries
  suma(p);
  return p;
}

inline std::string smart_umbrales(const std::vector<std::pair<std::uint8_t, std::uint8_t>>& lista) {
  std::string p(512, '\0');
  poner(p, 0, 0x0010, 2);
  std::size_t k = 0;
  for (const auto& [id, u] : lista) {
    const std::size_t at = 2 + 12 * k++;
    p[at] = char(id);
    p[at + 1] = char(u);
  }
  suma(p);
  return p;
}

// STORAGE_TEMPERATURE_DATA_DESCRIPTOR: critical at 8, warning at 10 (signed
// 16-bit), info count at 12, entries of 16 bytes from 24 with the
// temperature at byte 2 of each.
inline std::string temperatura_prop(std::int16_t critica, std::int16_t aviso, std::vector<std::int16_t> sensores,
                                    std::size_t cuenta = SIZE_MAX) {
  std::string p(24 + 16 * std::max<std::size_t>(sensores.size(), 1), '\0');
  poner(p, 0, 2, 4);         // version
  poner(p, 4, p.size(), 4);  // size
  poner(p, 8, std::uint16_t(critica), 2);
  poner(p, 10, std::uint16_t(aviso), 2);
  poner(p, 12, cuenta == SIZE_MAX ? sensores.size() : cuenta, 2);
  for (std::size_t i = 0; i < sensores.size(); ++i) {
    poner(p, 24 + 16 * i, i, 2);  // index
    poner(p, 24 + 16 * i + 2, std::uint16_t(sensores[i]), 2);
  }
  return p;
}

}  // namespace prueba
