/*
 * Builds NTFS structures byte by byte, so that a test controls each field the decoder reads.
 * Everything goes through put, which writes little-endian numbers into a growing string. A
 * Registro gathers attributes through chained calls in the order they are made, and bytes() then
 * lays them out as a complete record with its fixup applied. The resulting strings are placed in a
 * volume image, which Memoria serves through the same device interface as a real volume. Classes
 * that need device control requests derive from Memoria and override that method.
 */
#pragma once
// Small synthetic NTFS pieces for the decoder tests: boot sectors, file
// records with the attributes the reader looks at, and an in-memory device.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "win/volumen.h"

namespace prueba {

// Writes the low n bytes of v, lowest first, and drops the rest. The string grows with zeros when
// the field lies past its end, so fields can be written into an empty string: 250000 in 3 bytes
// gives 90 D0 03.
inline void put(std::string& s, std::size_t at, std::uint64_t v, int n) {
  if (s.size() < at + n) s.resize(at + n, '\0');
  for (int i = 0; i < n; ++i) s[at + i] = char(v >> (8 * i));
}

inline std::string u16(const std::string& ascii_o_utf8) {
  // Names in tests are ASCII unless given as raw UTF-16 through u16_raw.
  std::string r;
  for (unsigned char c : ascii_o_utf8) {
    r.push_back(char(c));
    r.push_back('\0');
  }
  return r;
}

inline std::string boot_sector(unsigned bytes_sector, unsigned spc, std::uint64_t mft_cluster, int cpr) {
  std::string b(4096, '\0');
  std::memcpy(b.data() + 3, "NTFS    ", 8);
  put(b, 11, bytes_sector, 2);
  put(b, 13, spc, 1);
  put(b, 48, mft_cluster, 8);
  // A negative value is a power of two in bytes instead of a cluster count: -10 is stored as 0xF6
  // and means 2^10 = 1024-byte records.
  put(b, 64, std::uint8_t(std::int8_t(cpr)), 1);
  return b;
}

// Windows file time of Unix seconds.
inline std::uint64_t ft(std::uint64_t unix) { return (unix + 11644473600ull) * 10000000ull; }

class Registro {
 public:
  // The times are stored as given, in Windows file time units; use ft to convert from Unix
  // seconds.
  Registro& si(std::uint64_t creado, std::uint64_t escrito, std::uint32_t atributos) {
    std::string v(72, '\0');
    put(v, 0, creado, 8);
    put(v, 8, escrito, 8);
    put(v, 32, atributos, 4);
    return residente(0x10, "", v);
  }
  Registro& fn(std::uint64_t padre, const std::string& nombre, int espacio, std::uint64_t secuencia = 1) {
    std::string v(66, '\0');
    // The parent reference packs the sequence number into the top 16 bits, above the 48-bit record
    // number.
    put(v, 0, padre | (secuencia << 48), 8);
    // Counted in characters, in a single byte, so a name can have at most 255.
    v[64] = char(nombre.size());
    v[65] = char(espacio);
    v += u16(nombre);
    return residente(0x30, "", v);
  }
  Registro& datos_residentes(std::size_t tam, const std::string& nombre = "") {
    return residente(0x80, nombre, std::string(tam, 'x'));
  }
  // A non-resident attribute; total >= 0 writes the compressed header form.
  Registro& no_residente(std::uint32_t tipo, const std::string& nombre, std::uint64_t vcn, std::uint64_t asignado,
                         std::uint64_t real, const std::string& runs, std::uint16_t flags = 0,
                         std::int64_t total = -1) {
    std::size_t cab = total >= 0 ? 72 : 64;
    std::string a(cab, '\0');
    put(a, 0, tipo, 4);
    a[8] = 1;
    a[9] = char(nombre.size());
    put(a, 12, flags, 2);
    put(a, 16, vcn, 8);
    // Allocated size, data size and valid length. The last two are both set to real, so the
    // attribute has no uninitialised tail.
    put(a, 40, asignado, 8);
    put(a, 48, real, 8);
    put(a, 56, real, 8);
    if (total >= 0) put(a, 64, std::uint64_t(total), 8);
    put(a, 10, cab, 2);
    a += u16(nombre);
    while (a.size() % 8) a.push_back('\0');
    put(a, 32, a.size(), 2);
    a += runs;
    // A zero byte ends the run list, so callers pass the runs without it.
    a.push_back('\0');
    while (a.size() % 8) a.push_back('\0');
    // The total length can only be written after the final padding; the decoder steps to the next
    // attribute by it.
    put(a, 4, a.size(), 4);
    attrs_ += a;
    return *this;
  }
  // The value length excludes the padding while the attribute length includes it: a 7-byte unnamed
  // value gives 24 + 7 = 31, padded to 32.
  Registro& residente(std::uint32_t tipo, const std::string& nombre, const std::string& valor) {
    std::string a(24, '\0');
    put(a, 0, tipo, 4);
    a[9] = char(nombre.size());
    put(a, 10, 24, 2);
    a += u16(nombre);
    while (a.size() % 8) a.push_back('\0');
    put(a, 16, valor.size(), 4);
    put(a, 20, a.size(), 2);
    a += valor;
    while (a.size() % 8) a.push_back('\0');
    put(a, 4, a.size(), 4);
    attrs_ += a;
    return *this;
  }
  Registro& reparse(std::uint32_t etiqueta) {
    std::string v(16, '\0');
    put(v, 0, etiqueta, 4);
    return residente(0xC0, "", v);
  }
  // $ATTRIBUTE_LIST entries (type, starting VCN, record holding it).
  struct Entrada {
    std::uint32_t tipo;
    std::uint64_t vcn;
    std::uint64_t registro;
  };
  static std::string lista(const std::vector<Entrada>& es) {
    std::string v;
    for (const auto& e : es) {
      std::string x(32, '\0');
      put(x, 0, e.tipo, 4);
      put(x, 4, 32, 2);
      put(x, 8, e.vcn, 8);
      put(x, 16, e.registro, 8);
      v += x;
    }
    return v;
  }

  // The finished record, protected with a fixup of sequence value 0x0101.
  std::string bytes(std::size_t tam = 1024, bool en_uso = true, bool carpeta = false, std::uint64_t base = 0) const {
    std::string r(tam, '\0');
    std::memcpy(r.data(), "FILE", 4);
    // One slot for the sequence value plus one per 512-byte sector: 3 for a 1024-byte record,
    // which puts the first attribute at 56.
    std::size_t cuenta = tam / 512 + 1;
    put(r, 4, 48, 2);
    put(r, 6, cuenta, 2);
    std::size_t primero = (48 + 2 * cuenta + 7) / 8 * 8;
    put(r, 20, primero, 2);
    put(r, 22, (en_uso ? 1 : 0) | (carpeta ? 2 : 0), 2);
    put(r, 32, base, 8);
    std::string cuerpo = attrs_;
    // The end marker that stops the walk over attributes. The explicit length keeps the zero
    // bytes, and the whole body has to fit between primero and tam.
    cuerpo += std::string("\xFF\xFF\xFF\xFF\0\0\0\0", 8);
    std::memcpy(r.data() + primero, cuerpo.data(), cuerpo.size());
    put(r, 24, primero + cuerpo.size(), 4);
    put(r, 28, tam, 4);
    put(r, 48, 0x0101, 2);
    // Saves the last two bytes of each sector in the array and puts the sequence value in their
    // place. It must come after the body is written, or the saved bytes would be stale. In sector
    // 0, bytes 510 and 511 move to 50 and 51.
    for (std::size_t i = 0; i + 1 < cuenta; ++i) {
      std::size_t fin = (i + 1) * 512 - 2;
      r[48 + 2 + 2 * i] = r[fin];
      r[48 + 3 + 2 * i] = r[fin + 1];
      r[fin] = 1;
      r[fin + 1] = 1;
    }
    return r;
  }

 private:
  std::string attrs_;
};

// A device over bytes in memory.
class Memoria : public win::Dispositivo {
 public:
  // Bytes past `datos` read as zeros up to `tam` (a large volume without its memory).
  explicit Memoria(std::string d, std::uint64_t tam = 0)
      : datos(std::move(d)), tam(std::max<std::uint64_t>(tam, datos.size())) {}
  // Declared before tam because the constructor reads datos.size() to set tam, and members are
  // initialised in declaration order.
  std::string datos;
  std::uint64_t tam;
  std::uint64_t pos = 0;
  win::CodigoError SetFilePointerEx(std::uint64_t p) override {
    pos = p;
    return win::kErrorSuccess;
  }
  win::Resultado<std::size_t> ReadFile(void* d, std::size_t n) override {
    // At or past the end the read succeeds with 0 bytes, as at the end of a file.
    if (pos >= tam) return std::size_t(0);
    std::size_t k = std::size_t(std::min<std::uint64_t>(n, tam - pos));
    // The part that comes from real bytes; the rest of k is zero-filled. With 1 MiB of data in a
    // 16 MiB device, 8192 bytes read 4096 before the data ends are half data and half zeros.
    std::size_t de_datos = pos < datos.size() ? std::min<std::size_t>(k, datos.size() - pos) : 0;
    if (de_datos) std::memcpy(d, datos.data() + pos, de_datos);
    std::memset(static_cast<char*>(d) + de_datos, 0, k - de_datos);
    pos += k;
    return k;
  }
  win::CodigoError DeviceIoControl(win::DWORD, const void*, std::size_t, void*, std::size_t, win::DWORD& n) override {
    n = 0;
    return win::kErrorInvalidFunction;
  }
};

}  // namespace prueba
