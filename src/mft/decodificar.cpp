#include "mft/decodificar.h"

#include <cstring>

#include "mft/texto.h"
#include "win/archivos.h"

namespace mft {
namespace {

constexpr std::uint64_t MASCARA_48 = 0x0000FFFFFFFFFFFFull;
constexpr std::uint32_t ATTR_DIRECTORIO = 0x10;

bool es_wof(const std::uint8_t* nombre, std::size_t unidades) {
  static const char objetivo[] = "WofCompressedData";
  if (unidades != 17) return false;
  for (std::size_t i = 0; i < 17; ++i) {
    if (le16(nombre + 2 * i) != std::uint16_t(objetivo[i])) return false;
  }
  return true;
}

// Allocated bytes of a non-resident first extent, with the total-allocated
// field for compressed and sparse streams.
std::uint64_t asignado_no_residente(const std::uint8_t* a, std::uint32_t largo) {
  std::uint64_t asignado = largo >= 48 ? le64(a + 40) : 0;
  if (largo > 71 && (le16(a + 12) & 0x80FF) != 0 && le16(a + 32) > 71) asignado = le64(a + 64);
  return asignado;
}

}  // namespace

std::uint64_t filetime_to_unix(std::uint64_t ft) {
  std::uint64_t s = ft / 10'000'000;
  return s < 11'644'473'600ull ? 0 : s - 11'644'473'600ull;
}

bool check_record_fixup(std::uint8_t* r, std::size_t length) {
  if (length < 8) return false;
  std::size_t cuenta = le16(r + 6);
  if (cuenta < 2 || (cuenta - 1) * 512 != length) return false;
  std::size_t desplazamiento = le16(r + 4);
  if (desplazamiento < 8 || desplazamiento + 2 * cuenta > length) return false;
  const std::uint8_t valor0 = r[desplazamiento], valor1 = r[desplazamiento + 1];
  for (std::size_t i = 0; i + 1 < cuenta; ++i) {
    std::uint8_t* fin = r + (i + 1) * 512 - 2;
    if (fin[0] != valor0 || fin[1] != valor1) return false;
    fin[0] = r[desplazamiento + 2 + 2 * i];
    fin[1] = r[desplazamiento + 3 + 2 * i];
  }
  return true;
}

void parse_file_record(RecordDecoder& d, std::uint64_t record_number, std::uint8_t* r, std::size_t length) {
  if (!check_record_fixup(r, length)) return;
  PartialRecord& p = d.current;
  // Cleared field by field: the name list keeps its room from record to record.
  auto nombres = std::move(p.names);
  nombres.clear();
  p = PartialRecord{};
  p.names = std::move(nombres);
  if (length < 48 || std::memcmp(r, "FILE", 4) != 0) return;
  std::uint16_t flags = le16(r + 22);
  if (!(flags & 1)) return;
  p.directory = flags & 2;
  std::size_t limite = std::min<std::size_t>(le32(r + 24), length);
  std::size_t pos = le16(r + 20);
  bool hay_dos = false;
  std::pair<std::uint64_t, std::string> dos;
  for (;;) {
    if (pos + 4 > length) break;
    std::uint32_t tipo = le32(r + pos);
    if (tipo == 0xFFFFFFFF) break;
    if (pos + 8 > length || pos + 16 > limite) break;
    std::uint32_t largo = le32(r + pos + 4);
    if (largo < 16 || pos + largo > limite) break;
    const std::uint8_t* a = r + pos;
    bool residente = a[8] == 0;
    std::size_t nombre_unidades = a[9];
    std::size_t nombre_desde = le16(a + 10);
    bool con_nombre = nombre_unidades != 0 && nombre_desde + 2 * nombre_unidades <= largo;
    auto valor = [&](std::size_t minimo, std::size_t& desde, std::size_t& tam) {
      if (!residente || largo < 22) return false;
      tam = le32(a + 16);
      desde = le16(a + 20);
      return tam >= minimo && desde + tam <= largo;
    };
    std::size_t vd = 0, vt = 0;
    switch (tipo) {
      case 0x10:
        if (valor(36, vd, vt)) {
          p.created = filetime_to_unix(le64(a + vd));
          p.modified = filetime_to_unix(le64(a + vd + 8));
          p.attributes = le32(a + vd + 32);
        }
        break;
      case 0x20:
        p.attribute_list = true;
        break;
      case 0x30:
        if (valor(66, vd, vt)) {
          const std::uint8_t* v = a + vd;
          std::size_t unidades = v[64];
          if (66 + 2 * unidades > vt) break;
          std::uint64_t padre = le64(v) & MASCARA_48;
          if (v[65] == 2) {
            if (!hay_dos) {
              hay_dos = true;
              dos = {padre, utf16le_to_utf8(v + 66, unidades)};
            }
          } else {
            p.names.emplace_back(padre, utf16le_to_utf8(v + 66, unidades));
          }
        }
        break;
      case 0x80: {
        bool primer_tramo = !(largo >= 24 && le64(a + 16) != 0);
        if (!con_nombre) {
          if (residente) {
            p.has_data = true;
            p.size = largo >= 20 ? le32(a + 16) : 0;
            p.allocated = 0;
          } else if (primer_tramo) {
            p.has_data = true;
            p.size = largo >= 56 ? le64(a + 48) : 0;
            p.allocated = asignado_no_residente(a, largo);
          }
        } else if (!residente && primer_tramo && es_wof(a + nombre_desde, nombre_unidades)) {
          p.wof_allocated = asignado_no_residente(a, largo);
        }
        break;
      }
      case 0xC0:
        // Only the tag is needed; junction and link data is always small and resident.
        if (valor(4, vd, vt) && win::is_name_surrogate(le32(a + vd))) p.name_surrogate = true;
        break;
      default:
        break;
    }
    pos += largo;
  }
  if (p.names.empty() && hay_dos) {
    p.names.push_back(std::move(dos));
    p.dos_name_only = true;
  }
  std::uint64_t base = le64(r + 32);
  if (base == 0) {
    if (!p.attribute_list) {
      emit_record_entries(record_number, p, d.output);
    } else {
      d.pending[record_number] = std::move(p);
    }
  } else if (p.has_data || p.wof_allocated != 0 || !p.names.empty() || p.name_surrogate) {
    d.fragments.push_back({base & MASCARA_48, std::move(p)});
  }
}

void emit_record_entries(std::uint64_t record_number, PartialRecord& p, RecordList& out) {
  std::uint64_t size = 0, allocated = 0;
  if (!p.directory) {
    size = p.has_data ? p.size : 0;
    allocated = (p.has_data ? p.allocated : 0) + p.wof_allocated;
  }
  std::uint32_t atributos = p.attributes | (p.directory ? ATTR_DIRECTORIO : 0);
  std::size_t primero = out.size();
  for (auto& [padre, nombre] : p.names) {
    bool repetido = false;
    for (std::size_t i = primero; i < out.size() && !repetido; ++i) {
      repetido = out.parent_number(i) == padre && out.name(i) == nombre;
    }
    if (repetido) continue;
    VolumeTableRecord v;
    v.record_number = record_number;
    v.parent_number = padre;
    v.name = std::move(nombre);
    v.size = size;
    v.allocated = allocated;
    v.attributes = atributos;
    v.modified = p.modified;
    v.created = p.created;
    v.directory = p.directory;
    v.extra_link = out.size() > primero;
    v.name_surrogate = p.name_surrogate;
    out.push_back(v);
  }
  p.names.clear();
}

void complete_pending_records(RecordDecoder& d) {
  for (auto& f : d.fragments) {
    auto it = d.pending.find(f.base_record);
    if (it == d.pending.end()) continue;
    PartialRecord& base = it->second;
    if (!base.has_data) {
      base.has_data = f.partial.has_data;
      base.size = f.partial.size;
      base.allocated = f.partial.allocated;
    }
    if (base.wof_allocated == 0) base.wof_allocated = f.partial.wof_allocated;
    base.name_surrogate = base.name_surrogate || f.partial.name_surrogate;
    if (!f.partial.names.empty()) {
      if (base.dos_name_only && !f.partial.dos_name_only) {
        base.names.clear();
        base.dos_name_only = false;
      }
      if (!(f.partial.dos_name_only && !base.names.empty())) {
        for (auto& n : f.partial.names) base.names.push_back(std::move(n));
      }
    }
  }
  d.fragments.clear();
  for (auto& [numero, p] : d.pending) emit_record_entries(numero, p, d.output);  // map is ascending
  d.pending.clear();
}

}  // namespace mft
