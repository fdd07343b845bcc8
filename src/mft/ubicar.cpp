#include "mft/ubicar.h"

#include <algorithm>
#include <cstring>

#include "mft/decodificar.h"
#include "mft/texto.h"

namespace mft {
namespace {

using Error = TableReadError;

bool potencia_de_dos(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

std::string hex(unsigned v) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  do {
    s.insert(s.begin(), d[v % 16]);
    v /= 16;
  } while (v);
  return "0x" + s;
}

// One attribute of a record, as the walk of record 0 and of extension records sees it.
struct Atributo {
  const std::uint8_t* p;
  std::uint32_t largo;
  std::uint32_t tipo() const { return le32(p); }
  bool residente() const { return p[8] == 0; }
  bool con_nombre() const {
    std::size_t n = p[9];
    return n != 0 && std::size_t(le16(p + 10)) + 2 * n <= largo;
  }
  std::uint64_t vcn_inicial() const { return largo < 24 ? 0 : le64(p + 16); }
  std::uint64_t tam_datos() const { return largo < 56 ? 0 : le64(p + 48); }
  std::string_view pares() const {
    if (largo < 34) return {};
    std::size_t desde = le16(p + 32);
    if (desde > largo) return {};
    return {reinterpret_cast<const char*>(p + desde), largo - desde};
  }
};

std::vector<Atributo> atributos(const std::string& registro, std::uint64_t record_size) {
  std::vector<Atributo> out;
  const auto* r = reinterpret_cast<const std::uint8_t*>(registro.data());
  std::size_t tam = registro.size();
  std::size_t fin = std::min<std::uint64_t>(le32(r + 24), std::min<std::uint64_t>(record_size, tam));
  std::size_t pos = le16(r + 20);
  while (pos + 4 <= tam) {
    if (le32(r + pos) == 0xFFFFFFFF || pos + 16 > fin) break;
    std::uint32_t largo = le32(r + pos + 4);
    if (largo < 16 || pos + largo > fin) break;
    out.push_back({r + pos, largo});
    pos += largo;
  }
  return out;
}

Leido<std::vector<DataRun>> runs_de(const Atributo& a) {
  auto r = decode_data_runs(a.pares());
  if (auto* e = std::get_if<std::string>(&r)) return Error::bad_format(*e);
  return std::move(std::get<0>(r));
}

}  // namespace

Leido<Geometria> parse_boot_sector(const std::uint8_t* b) {
  static const std::uint8_t oem[8] = {0x4E, 0x54, 0x46, 0x53, 0x20, 0x20, 0x20, 0x20};
  if (std::memcmp(b + 3, oem, 8) != 0) return Error::not_ntfs();
  std::uint64_t sector = le16(b + 11);
  if (sector < 256 || sector > 4096 || !potencia_de_dos(sector)) {
    return Error::bad_format("bytes por sector: " + std::to_string(sector));
  }
  unsigned spc = b[13];
  std::uint64_t cluster = 0;
  if (spc >= 0x81 && spc <= 0xE7) return Error::bad_format("sectores por cluster: " + hex(spc));
  if (spc >= 0xE8) {
    cluster = sector << (256 - spc);
  } else {
    cluster = sector * spc;
  }
  if (!potencia_de_dos(cluster) || cluster > 16777216) {
    return Error::bad_format("bytes por cluster: " + std::to_string(cluster));
  }
  std::uint64_t mft_cluster = le64(b + 48);
  if (mft_cluster == 0) return Error::bad_format("cluster de inicio de la MFT en 0");
  int cpr = std::int8_t(b[64]);
  std::uint64_t registro = 0;
  if (cpr > 0) {
    registro = std::uint64_t(cpr) * cluster;
  } else if (cpr == 0 || cpr < -31) {
    return Error::bad_format("clusters por registro: " + std::to_string(cpr));
  } else {
    registro = 1ull << (-cpr);
  }
  if (!potencia_de_dos(registro) || registro < 512 || registro > 65536) {
    return Error::bad_format("bytes por registro: " + std::to_string(registro));
  }
  return Geometria{cluster, registro, mft_cluster};
}

std::variant<std::vector<DataRun>, std::string> decode_data_runs(std::string_view s) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(s.data());
  std::vector<DataRun> runs;
  std::int64_t previo = 0;
  std::size_t pos = 0;
  while (pos < s.size() && b[pos] != 0) {
    unsigned cab = b[pos];
    unsigned tam_largo = cab & 0xF, tam_desp = cab >> 4;
    if (cab > 0x8F || tam_largo < 1 || tam_largo > 8) return std::string("data runs: encabezado inválido");
    if (s.size() - pos - 1 < tam_largo + tam_desp) return std::string("data runs: corte inesperado");
    std::uint64_t largo = 0;
    for (unsigned i = 0; i < tam_largo; ++i) largo |= std::uint64_t(b[pos + 1 + i]) << (8 * i);
    if (largo == 0) return std::string("data runs: tramo de largo 0");
    if (tam_desp == 0) {
      runs.push_back({false, 0, largo});
    } else {
      std::uint64_t v = 0;
      for (unsigned i = 0; i < tam_desp; ++i) v |= std::uint64_t(b[pos + 1 + tam_largo + i]) << (8 * i);
      if (tam_desp < 8 && (b[pos + tam_largo + tam_desp] & 0x80)) v |= ~0ull << (8 * tam_desp);
      std::int64_t inicio = 0;
      if (__builtin_add_overflow(previo, std::int64_t(v), &inicio)) return std::string("data runs: desborde");
      if (inicio < 0) return std::string("data runs: cluster negativo");
      runs.push_back({true, inicio, largo});
      previo = inicio;
    }
    pos += 1 + tam_largo + tam_desp;
  }
  return runs;
}

Leido<std::string> read_volume_range(VolumeReader& reader, const std::vector<DataRun>& runs, std::uint64_t cluster_size,
                                     std::uint64_t offset, std::uint64_t count) {
  std::string out(count, '\0');
  AlignedBuffer cluster(cluster_size);
  std::uint64_t hecho = 0;
  while (hecho < count) {
    std::uint64_t pos = offset + hecho;
    if (pos < offset) return Error::bad_format(TEXTO_DESBORDE);
    std::uint64_t vcn = pos / cluster_size, dentro = pos % cluster_size;
    std::uint64_t paso = std::min(cluster_size - dentro, count - hecho);
    std::uint64_t inicio_run = 0;
    const DataRun* run = nullptr;
    for (const auto& r : runs) {
      if (vcn >= inicio_run && vcn - inicio_run < r.length) {
        run = &r;
        break;
      }
      inicio_run += r.length;
    }
    if (!run) return Error::bad_format("lectura fuera de los tramos");
    if (run->on_disk) {
      std::uint64_t lcn = 0, byte = 0;
      if (__builtin_add_overflow(std::uint64_t(run->first_cluster), vcn - inicio_run, &lcn) ||
          __builtin_mul_overflow(lcn, cluster_size, &byte)) {
        return Error::bad_format(TEXTO_DESBORDE);
      }
      if (auto e = read_volume_exact(reader, byte, cluster.data(), std::size_t(cluster_size))) {
        return Error::from_io(std::move(*e));
      }
      std::memcpy(out.data() + hecho, cluster.data() + dentro, std::size_t(paso));
    }
    hecho += paso;
  }
  return out;
}

Leido<std::string> read_table_record(VolumeReader& reader, std::uint64_t cluster_size, std::uint64_t record_size,
                                     const std::vector<DataRun>& runs, std::uint64_t record_number) {
  std::uint64_t desde = 0;
  if (__builtin_mul_overflow(record_number, record_size, &desde)) return Error::bad_format(TEXTO_DESBORDE);
  auto r = read_volume_range(reader, runs, cluster_size, desde, record_size);
  if (!ok(r)) return r;
  auto& bytes = std::get<0>(r);
  auto* p = reinterpret_cast<std::uint8_t*>(bytes.data());
  if (!check_record_fixup(p, bytes.size()) || std::memcmp(p, "FILE", 4) != 0) {
    return Error::bad_format("registro " + std::to_string(record_number) + " de la MFT dañado");
  }
  return r;
}

Leido<MftLayout> locate_mft(VolumeReader& reader) {
  AlignedBuffer arranque(4096);
  if (auto e = read_volume_exact(reader, 0, arranque.data(), 4096)) return Error::from_io(std::move(*e));
  auto g = parse_boot_sector(arranque.data());
  if (!ok(g)) return std::get<1>(std::move(g));
  const Geometria geo = std::get<0>(g);
  MftLayout out;
  out.cluster_size = geo.cluster_size;
  out.record_size = geo.record_size;
  std::uint64_t clusters_registro =
      std::max<std::uint64_t>(1, (geo.record_size + geo.cluster_size - 1) / geo.cluster_size);
  std::vector<DataRun> provisional = {{true, std::int64_t(geo.mft_cluster), clusters_registro}};
  if (geo.mft_cluster > std::uint64_t(INT64_MAX)) return Error::bad_format(TEXTO_DESBORDE);
  auto r0 = read_table_record(reader, geo.cluster_size, geo.record_size, provisional, 0);
  if (!ok(r0)) return std::get<1>(std::move(r0));
  const std::string registro0 = std::get<0>(std::move(r0));

  bool con_datos = false;
  std::uint64_t tam_datos = 0;
  bool con_lista = false;
  std::string lista;
  for (const Atributo& a : atributos(registro0, geo.record_size)) {
    if (a.tipo() == 0x80 && !a.residente() && !a.con_nombre() && a.vcn_inicial() == 0) {
      auto runs = runs_de(a);
      if (!ok(runs)) return std::get<1>(std::move(runs));
      out.runs = std::get<0>(std::move(runs));
      tam_datos = a.tam_datos();
      con_datos = true;
    } else if (a.tipo() == 0x20) {
      con_lista = true;
      lista.clear();
      if (!a.residente()) {
        auto runs = runs_de(a);
        if (!ok(runs)) return std::get<1>(std::move(runs));
        std::uint64_t tam = a.tam_datos();
        if (tam > 16777216) return Error::bad_format("$ATTRIBUTE_LIST enorme");
        auto valor = read_volume_range(reader, std::get<0>(runs), geo.cluster_size, 0, tam);
        if (!ok(valor)) return std::get<1>(std::move(valor));
        lista = std::get<0>(std::move(valor));
      } else if (a.largo >= 22) {
        std::size_t vt = le32(a.p + 16), vd = le16(a.p + 20);
        if (vd + vt <= a.largo) lista.assign(reinterpret_cast<const char*>(a.p + vd), vt);
      }
    }
  }
  if (!con_datos) return Error::bad_format("la $MFT no tiene $DATA");

  if (con_lista) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> tramos;  // (starting VCN, record)
    const auto* l = reinterpret_cast<const std::uint8_t*>(lista.data());
    std::size_t pos = 0;
    while (lista.size() - pos >= 26) {
      std::size_t largo = le16(l + pos + 4);
      if (largo < 26) break;
      std::uint64_t vcn = le64(l + pos + 8), registro = le64(l + pos + 16) & 0x0000FFFFFFFFFFFFull;
      if (le32(l + pos) == 0x80 && l[pos + 6] == 0 && vcn != 0 && registro != 0) {
        tramos.emplace_back(vcn, registro);
      }
      if (largo > lista.size() - pos) break;
      pos += largo;
    }
    std::sort(tramos.begin(), tramos.end());
    for (const auto& [vcn, registro] : tramos) {
      auto rec = read_table_record(reader, geo.cluster_size, geo.record_size, out.runs, registro);
      if (!ok(rec)) return std::get<1>(std::move(rec));
      const std::string bytes = std::get<0>(std::move(rec));
      bool hallado = false;
      for (const Atributo& a : atributos(bytes, geo.record_size)) {
        if (a.tipo() == 0x80 && !a.residente() && !a.con_nombre() && a.vcn_inicial() == vcn) {
          auto runs = runs_de(a);
          if (!ok(runs)) return std::get<1>(std::move(runs));
          auto& nuevos = std::get<0>(runs);
          out.runs.insert(out.runs.end(), nuevos.begin(), nuevos.end());
          hallado = true;
          break;
        }
      }
      if (!hallado) {
        return Error::bad_format("falta el tramo " + std::to_string(vcn) + " de la $MFT en " +
                                 std::to_string(registro));
      }
    }
  }
  std::uint64_t clusters = 0, bytes = 0;
  for (const auto& r : out.runs) {
    if (__builtin_add_overflow(clusters, r.length, &clusters)) return Error::bad_format(TEXTO_DESBORDE);
  }
  if (__builtin_mul_overflow(clusters, geo.cluster_size, &bytes)) return Error::bad_format(TEXTO_DESBORDE);
  out.valid_length = std::min(bytes, tam_datos);
  return out;
}

}  // namespace mft
