#include "win/tabla_particiones.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace win {

namespace {

std::uint64_t le(const unsigned char* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

bool es_extendida(std::uint8_t t) { return t == 0x05 || t == 0x0F || t == 0x85; }

bool leer_gpt(const LeerBytes& l, std::uint32_t sector, TablaParticiones& t) {
  unsigned char cab[92];
  if (!l(sector, cab, sizeof cab) || std::memcmp(cab, "EFI PART", 8) != 0) return false;
  const std::uint64_t lba_entradas = le(cab + 72, 8);
  const std::uint32_t cuantas = std::uint32_t(le(cab + 80, 4));
  const std::uint32_t tam_entrada = std::uint32_t(le(cab + 84, 4));
  if (tam_entrada < 128 || tam_entrada > 4096 || cuantas > 4096) return false;
  std::vector<unsigned char> e(tam_entrada);
  std::uint32_t numero = 0;
  for (std::uint32_t i = 0; i < cuantas; ++i) {
    if (!l(lba_entradas * sector + std::uint64_t(i) * tam_entrada, e.data(), e.size())) return false;
    static const unsigned char CERO[16] = {};
    if (std::memcmp(e.data(), CERO, 16) == 0) continue;
    EntradaParticion p;
    p.numero = ++numero;
    const std::uint64_t primera = le(e.data() + 32, 8), ultima = le(e.data() + 40, 8);
    p.inicio = primera * sector;
    p.tamano = ultima >= primera ? (ultima - primera + 1) * sector : 0;
    p.tipo_gpt = guid_text(e.data());
    t.entradas.push_back(std::move(p));
  }
  t.estilo = "GPT";
  return true;
}

}  // namespace

std::string guid_text(const unsigned char* b) {
  char s[40];
  std::snprintf(s, sizeof s, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", unsigned(le(b, 4)),
                unsigned(le(b + 4, 2)), unsigned(le(b + 6, 2)), b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return s;
}

TablaParticiones parse_partition_table(const LeerBytes& l, std::uint32_t sector) {
  if (sector < 512) sector = 512;
  TablaParticiones t;
  t.estilo = "RAW";
  unsigned char mbr[512];
  if (!l(0, mbr, sizeof mbr)) return t;
  if (mbr[510] != 0x55 || mbr[511] != 0xAA) return t;
  bool protectora = false;
  for (int i = 0; i < 4; ++i)
    if (mbr[446 + 16 * i + 4] == 0xEE) protectora = true;
  if (protectora) {
    TablaParticiones g;
    if (leer_gpt(l, sector, g)) return g;
    return t;
  }
  // A boot sector of a file system also ends in 55 AA; its "slots" hold code.
  for (int i = 0; i < 4; ++i) {
    const unsigned char* s = mbr + 446 + 16 * i;
    if (s[0] != 0 && s[0] != 0x80) return t;
  }
  std::uint32_t numero = 0;
  std::uint64_t extendida = 0;
  for (int i = 0; i < 4; ++i) {
    const unsigned char* s = mbr + 446 + 16 * i;
    if (s[4] == 0) continue;
    EntradaParticion p;
    p.numero = ++numero;
    p.tipo_mbr = s[4];
    p.activa = s[0] == 0x80;
    p.inicio = le(s + 8, 4) * sector;
    p.tamano = le(s + 12, 4) * sector;
    if (es_extendida(s[4]) && !extendida) extendida = p.inicio;
    t.entradas.push_back(p);
  }
  // Each EBR holds one logical partition (relative to itself) and the link
  // to the next EBR (relative to the extended partition).
  std::uint64_t ebr = extendida;
  for (int vueltas = 0; ebr && vueltas < 128; ++vueltas) {
    unsigned char b[512];
    if (!l(ebr, b, sizeof b) || b[510] != 0x55 || b[511] != 0xAA) break;
    const unsigned char* s = b + 446;
    if (s[4] != 0) {
      EntradaParticion p;
      p.numero = ++numero;
      p.tipo_mbr = s[4];
      p.activa = s[0] == 0x80;
      p.logica = true;
      p.inicio = ebr + le(s + 8, 4) * sector;
      p.tamano = le(s + 12, 4) * sector;
      t.entradas.push_back(p);
    }
    const unsigned char* sig = b + 446 + 16;
    if (!es_extendida(sig[4]) || le(sig + 8, 4) == 0) break;
    ebr = extendida + le(sig + 8, 4) * sector;
  }
  t.estilo = "MBR";
  return t;
}

}  // namespace win
