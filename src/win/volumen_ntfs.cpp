#include "win/volumen_ntfs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

#include "win/lectura_en.h"
#include "win/proceso.h"

namespace win {
namespace {

constexpr std::uint64_t MASCARA_48 = 0x0000FFFFFFFFFFFFull;
constexpr std::size_t LISTA_MAXIMA = 16u << 20;  // an $ATTRIBUTE_LIST larger than this is damage
constexpr std::uint64_t INDICE_MAXIMO = 64ull << 20;
constexpr std::uint64_t REGISTRO_EXTEND = 11;

std::uint64_t le(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
const std::uint8_t* u8(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }
void put(std::string& s, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) s.push_back(char(v >> (8 * i)));
}
void put_at(std::string& s, std::size_t at, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) s[at + i] = char(v >> (8 * i));
}
void align8(std::string& s) { s.resize((s.size() + 7) & ~std::size_t(7), '\0'); }

// The update sequence of a file record or an index block.
bool aplicar_secuencia(std::uint8_t* r, std::size_t largo) {
  if (largo < 48) return false;
  std::size_t desde = le(r + 4, 2), cuenta = le(r + 6, 2);
  if (cuenta < 2 || (cuenta - 1) * 512 != largo || desde < 8 || desde + 2 * cuenta > largo) return false;
  for (std::size_t i = 0; i + 1 < cuenta; ++i) {
    std::uint8_t* fin = r + (i + 1) * 512 - 2;
    if (fin[0] != r[desde] || fin[1] != r[desde + 1]) return false;
    fin[0] = r[desde + 2 + 2 * i];
    fin[1] = r[desde + 3 + 2 * i];
  }
  return true;
}

bool en_uso(const std::string& r) {
  return r.size() >= 48 && std::memcmp(r.data(), "FILE", 4) == 0 && (le(u8(r) + 22, 2) & 1);
}
// The base record reference in full: the $MFT's own extension records name
// record 0, so only the sequence number tells them from base records.
std::uint64_t base_de(const std::string& r) { return le(u8(r) + 32, 8); }

// One attribute of a record, bounds already checked.
struct Atributo {
  std::uint32_t tipo = 0;
  const std::uint8_t* a = nullptr;
  std::uint32_t largo = 0;
  bool de_la_base = true;
  bool residente() const { return a[8] == 0; }
  std::uint64_t vcn() const { return residente() || largo < 24 ? 0 : le(a + 16, 8); }
  // The resident value, or nothing.
  std::pair<const std::uint8_t*, std::size_t> valor() const {
    if (!residente() || largo < 24) return {nullptr, 0};
    std::size_t tam = le(a + 16, 4), desde = le(a + 20, 2);
    if (desde > largo || tam > largo - desde) return {nullptr, 0};
    return {a + desde, tam};
  }
  std::u16string nombre() const {
    std::size_t n = a[9], desde = le(a + 10, 2);
    std::u16string s;
    if (n == 0 || desde + 2 * n > largo) return s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(char16_t(le(a + desde + 2 * i, 2)));
    return s;
  }
};

std::vector<Atributo> atributos(const std::string& registro, bool de_la_base = true) {
  std::vector<Atributo> out;
  const auto* r = u8(registro);
  std::size_t limite = std::min<std::size_t>(le(r + 24, 4), registro.size());
  std::size_t pos = le(r + 20, 2);
  while (pos + 16 <= limite) {
    std::uint32_t tipo = std::uint32_t(le(r + pos, 4));
    if (tipo == 0xFFFFFFFF) break;
    std::uint32_t largo = std::uint32_t(le(r + pos + 4, 4));
    if (largo < 16 || pos + largo > limite) break;
    out.push_back({tipo, r + pos, largo, de_la_base});
    pos += largo;
  }
  return out;
}

// The mapping pairs of a non-resident attribute, appended from its lowest VCN.
bool tramos_de(const Atributo& at, std::vector<ImagenNtfs::Tramo>& out) {
  if (at.residente() || at.largo < 64) return false;
  std::size_t p = le(at.a + 32, 2);
  std::uint64_t vcn = le(at.a + 16, 8);
  std::int64_t lcn = 0;
  while (p < at.largo && at.a[p] != 0) {
    unsigned nl = at.a[p] & 0xF, no = at.a[p] >> 4;
    if (nl == 0 || nl > 8 || no > 8 || p + 1 + nl + no > at.largo) return false;
    std::uint64_t largo = le(at.a + p + 1, int(nl));
    if (largo == 0) return false;
    if (no) {
      auto delta = std::int64_t(le(at.a + p + 1 + nl, int(no)));
      if (no < 8 && (at.a[p + nl + no] & 0x80)) delta -= std::int64_t(1) << (8 * no);
      lcn += delta;
      if (lcn < 0) return false;
    }
    out.push_back({vcn, std::uint64_t(lcn), largo, no == 0});
    vcn += largo;
    p += 1 + nl + no;
  }
  return true;
}

// The stream of one type and name over every record of a file: the
// resident value, or the runs of all its extents in VCN order.
std::optional<ImagenNtfs::Flujo> flujo_de(const std::vector<Atributo>& ats, std::uint32_t tipo,
                                          const std::u16string& nombre) {
  std::vector<const Atributo*> partes;
  for (const auto& at : ats) {
    if (at.tipo == tipo && at.nombre() == nombre) partes.push_back(&at);
  }
  if (partes.empty()) return std::nullopt;
  ImagenNtfs::Flujo f;
  if (partes.front()->residente()) {
    auto [v, tam] = partes.front()->valor();
    if (!v) return std::nullopt;
    f.residente = true;
    f.valor.assign(reinterpret_cast<const char*>(v), tam);
    f.tam = f.inicializado = tam;
    return f;
  }
  std::sort(partes.begin(), partes.end(), [](auto* a, auto* b) { return a->vcn() < b->vcn(); });
  for (const Atributo* at : partes) {
    if (at->residente()) return std::nullopt;
    if (at->vcn() == 0) {
      f.tam = le(at->a + 48, 8);
      f.inicializado = le(at->a + 56, 8);
    }
    if (!tramos_de(*at, f.tramos)) return std::nullopt;
  }
  return f;
}

std::uint64_t asignado(const Atributo& at) {
  if (at.largo < 48) return 0;
  std::uint64_t v = le(at.a + 40, 8);
  if (at.largo > 71 && (le(at.a + 12, 2) & 0x80FF) != 0 && le(at.a + 32, 2) > 71) v = le(at.a + 64, 8);
  return v;
}

const std::u16string WOF = u"WofCompressedData";

// What the layout entry of one file says, gathered over its records.
struct Archivo {
  bool directorio = false;
  std::uint16_t secuencia = 0;
  std::uint32_t atributos = 0;
  std::uint64_t creado = 0, modificado = 0, acceso = 0, cambio = 0;
  struct Nombre {
    std::uint64_t padre;
    std::uint32_t flags;
    std::u16string texto;
  };
  std::vector<Nombre> nombres;
  struct Flujo {
    std::u16string id;
    std::uint64_t asignado, tam;
  };
  std::optional<Flujo> datos, wof;
};

void reunir(const std::vector<Atributo>& ats, Archivo& f) {
  bool con_info = false;
  for (const auto& at : ats) {
    auto [v, tam] = at.valor();
    switch (at.tipo) {
      case 0x10:
        if (!con_info && v && tam >= 36) {
          con_info = true;
          f.creado = le(v, 8);
          f.modificado = le(v + 8, 8);
          f.cambio = le(v + 16, 8);
          f.acceso = le(v + 24, 8);
          f.atributos = std::uint32_t(le(v + 32, 4));
        }
        break;
      case 0x30:
        if (v && tam >= 66 && 66 + 2 * std::size_t(v[64]) <= tam) {
          std::u16string n;
          for (std::size_t i = 0; i < v[64]; ++i) n.push_back(char16_t(le(v + 66 + 2 * i, 2)));
          // FILE_LAYOUT_NAME_ENTRY flags: primary 1, DOS 2 (a Win32-and-DOS name is both).
          std::uint32_t flags = v[65] == 2 ? 2u : (v[65] == 3 ? 3u : 1u);
          f.nombres.push_back({le(v, 8) & MASCARA_48, flags, std::move(n)});
        }
        break;
      case 0x80: {
        if (!at.residente() && at.vcn() != 0) break;
        std::u16string id = at.nombre();
        Archivo::Flujo flujo{id, 0, 0};
        if (at.residente()) {
          flujo.tam = le(at.a + 16, 4);
        } else {
          flujo.tam = at.largo >= 56 ? le(at.a + 48, 8) : 0;
          flujo.asignado = asignado(at);
        }
        if (id.empty() && !f.datos) f.datos = flujo;
        if (id == WOF && !at.residente() && !f.wof) f.wof = flujo;
        break;
      }
      default:
        break;
    }
  }
}

// One FILE_LAYOUT_ENTRY (8-byte aligned), NextFileOffset left 0.
std::string entrada_layout(std::uint64_t numero, const Archivo& f) {
  std::string s(40, '\0');
  s.reserve(256);      // a file of one or two names and one stream, without growing
  put_at(s, 0, 1, 4);  // Version; NextFileOffset (4) is set by whoever chains entries
  put_at(s, 12, f.atributos | (f.directorio ? 0x10 : 0), 4);
  put_at(s, 16, (std::uint64_t(f.secuencia) << 48) | numero, 8);
  std::size_t anterior = 0;
  for (std::size_t i = 0; i < f.nombres.size(); ++i) {
    align8(s);
    std::size_t n = s.size();
    if (i == 0) put_at(s, 24, n, 4);
    else put_at(s, anterior, n - anterior, 4);
    anterior = n;
    put(s, 0, 4);
    put(s, f.nombres[i].flags, 4);
    put(s, f.nombres[i].padre, 8);
    put(s, f.nombres[i].texto.size() * 2, 4);
    put(s, 0, 4);
    for (char16_t c : f.nombres[i].texto) put(s, c, 2);
  }
  std::vector<Archivo::Flujo> flujos;
  if (!f.directorio && f.datos) flujos.push_back(*f.datos);
  if (!f.directorio && f.wof) flujos.push_back(*f.wof);
  for (std::size_t i = 0; i < flujos.size(); ++i) {
    align8(s);
    std::size_t n = s.size();
    if (i == 0) put_at(s, 28, n, 4);
    else put_at(s, anterior + 4, n - anterior, 4);
    anterior = n;
    std::u16string id = u":" + flujos[i].id + u":$DATA";
    put(s, 1, 4);
    put(s, 0, 4);
    put(s, 0, 4);
    put(s, 0, 4);
    put(s, flujos[i].asignado, 8);
    put(s, flujos[i].tam, 8);
    put(s, 0, 4);
    put(s, 0x80, 4);
    put(s, 0, 4);
    put(s, id.size() * 2, 4);
    for (char16_t c : id) put(s, c, 2);
  }
  align8(s);
  put_at(s, 32, s.size(), 4);
  put_at(s, 36, 56, 4);
  put(s, f.creado, 8);
  put(s, f.acceso, 8);
  put(s, f.modificado, 8);
  put(s, f.cambio, 8);
  put(s, f.atributos, 4);
  put(s, 0, 4);
  put(s, 0, 8);  // OwnerId, SecurityId
  return s;
}

// The records of one file: its base record and the extension records its
// attribute list names, kept alive for the attributes that point into them.
struct RegistrosArchivo {
  std::deque<std::string> registros;
  std::vector<Atributo> atributos;
};

}  // namespace

struct ImagenNtfs::Journal {
  UsnJournalData datos;
  Flujo j;
};

CodigoError ImagenNtfs::leer(std::uint64_t desde, void* destino, std::size_t tam) const {
  auto* d = static_cast<char*>(destino);
  while (tam > 0) {
    const auto n = interno::read_at(fd_, d, tam, desde);
    if (!n) return n.error();
    if (*n == 0) return kErrorReadFault;  // the image ends before the volume does
    d += *n;
    tam -= *n;
    desde += *n;
  }
  return kErrorSuccess;
}

CodigoError ImagenNtfs::leer_flujo(const Flujo& f, std::uint64_t desde, void* destino, std::size_t tam) const {
  auto* d = static_cast<char*>(destino);
  if (f.residente) {
    std::memset(d, 0, tam);
    if (desde < f.valor.size()) {
      std::memcpy(d, f.valor.data() + desde, std::min<std::size_t>(tam, f.valor.size() - desde));
    }
    return kErrorSuccess;
  }
  std::size_t hecho = 0;
  while (hecho < tam) {
    const std::uint64_t pos = desde + hecho;
    if (pos >= f.inicializado) {  // past the initialized bytes a stream reads as zeros
      std::memset(d + hecho, 0, tam - hecho);
      break;
    }
    const std::uint64_t vcn = pos / bytes_cluster_, dentro = pos % bytes_cluster_;
    auto t = std::upper_bound(f.tramos.begin(), f.tramos.end(), vcn,
                              [](std::uint64_t v, const Tramo& x) { return v < x.vcn; });
    if (t == f.tramos.begin() || vcn >= (t - 1)->vcn + (t - 1)->largo) return kErrorFileCorrupt;
    --t;
    const std::uint64_t disponible = (t->vcn + t->largo - vcn) * bytes_cluster_ - dentro;
    const std::size_t n = std::size_t(std::min<std::uint64_t>({disponible, tam - hecho, f.inicializado - pos}));
    if (t->hueco) {
      std::memset(d + hecho, 0, n);
    } else if (CodigoError e = leer((t->lcn + (vcn - t->vcn)) * bytes_cluster_ + dentro, d + hecho, n)) {
      return e;
    }
    hecho += n;
  }
  return kErrorSuccess;
}

Resultado<ImagenNtfs> ImagenNtfs::open(int fd) {
  using R = Resultado<ImagenNtfs>;
  ImagenNtfs img;
  img.fd_ = fd;
  std::uint8_t b[512];
  if (CodigoError e = img.leer(0, b, sizeof b)) return R::fallo(e);
  if (std::memcmp(b + 3, "NTFS    ", 8) != 0) return R::fallo(kErrorInvalidFunction);
  img.bytes_sector_ = std::uint32_t(le(b + 11, 2));
  std::uint32_t spc = b[13];
  if (spc > 0x80) spc = 256 - spc < 32 ? 1u << (256 - spc) : 0;
  img.bytes_cluster_ = img.bytes_sector_ * spc;
  img.sectores_ = le(b + 40, 8);
  img.mft_lcn_ = le(b + 48, 8);
  img.mft2_lcn_ = le(b + 56, 8);
  auto c = static_cast<std::int8_t>(b[64]);
  img.tam_registro_ = c > 0 ? std::uint32_t(c) * img.bytes_cluster_ : (c > -31 ? 1u << -c : 0);
  img.serial_ = le(b + 72, 8);
  if (img.bytes_sector_ < 512 || img.bytes_cluster_ == 0 || img.tam_registro_ < 1024 || img.tam_registro_ > 65536 ||
      img.tam_registro_ % 512) {
    return R::fallo(kErrorInvalidFunction);
  }
  // Record 0 is $MFT: its unnamed $DATA maps every other record, in
  // extents that its attribute list may place in further records.
  std::string r0(img.tam_registro_, '\0');
  if (CodigoError e = img.leer(img.mft_lcn_ * img.bytes_cluster_, r0.data(), r0.size())) return R::fallo(e);
  std::string origen = std::string(reinterpret_cast<const char*>(b), sizeof b) + r0;
  if (!aplicar_secuencia(reinterpret_cast<std::uint8_t*>(r0.data()), r0.size()) || !en_uso(r0))
    return R::fallo(kErrorFileCorrupt);
  std::optional<std::string> lista;
  bool con_datos = false;
  for (const auto& at : atributos(r0)) {
    if (at.tipo == 0x80 && !at.residente() && at.nombre().empty() && at.vcn() == 0) {
      img.mft_.tramos.clear();
      if (!tramos_de(at, img.mft_.tramos)) return R::fallo(kErrorFileCorrupt);
      img.mft_.tam = le(at.a + 48, 8);
      img.mft_.inicializado = le(at.a + 56, 8);
      con_datos = true;
    } else if (at.tipo == 0x20) {
      if (at.residente()) {
        auto [v, tam] = at.valor();
        lista = v ? std::string(reinterpret_cast<const char*>(v), tam) : std::string();
      } else {
        Flujo f;
        if (!tramos_de(at, f.tramos) || le(at.a + 48, 8) > LISTA_MAXIMA) return R::fallo(kErrorFileCorrupt);
        f.tam = f.inicializado = le(at.a + 48, 8);
        lista = std::string(f.tam, '\0');
        if (CodigoError e = img.leer_flujo(f, 0, lista->data(), lista->size())) return R::fallo(e);
      }
    }
  }
  if (!con_datos) return R::fallo(kErrorFileCorrupt);
  img.valido_ = img.mft_.inicializado;
  if (lista) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> extentes;  // (first VCN, record)
    const auto* v = u8(*lista);
    for (std::size_t p = 0; p + 26 <= lista->size();) {
      std::size_t largo = le(v + p + 4, 2);
      if (largo < 26 || p + largo > lista->size()) break;
      std::uint64_t vcn = le(v + p + 8, 8), reg = le(v + p + 16, 8) & MASCARA_48;
      if (le(v + p, 4) == 0x80 && v[p + 6] == 0 && vcn != 0 && reg != 0) extentes.emplace_back(vcn, reg);
      p += largo;
    }
    std::sort(extentes.begin(), extentes.end());
    for (auto [vcn, reg] : extentes) {
      // Each extent is read through the runs known so far: the earlier
      // extents map the records that hold the later ones.
      auto x = img.record(reg);
      if (!x) return R::fallo(x.error() == kErrorHandleEof ? kErrorFileCorrupt : x.error());
      bool hallado = false;
      for (const auto& at : atributos(*x)) {
        if (at.tipo == 0x80 && !at.residente() && at.nombre().empty() && at.vcn() == vcn) {
          if (!tramos_de(at, img.mft_.tramos)) return R::fallo(kErrorFileCorrupt);
          hallado = true;
          break;
        }
      }
      if (!hallado) return R::fallo(kErrorFileCorrupt);
    }
    std::sort(img.mft_.tramos.begin(), img.mft_.tramos.end(), [](auto& x, auto& y) { return x.vcn < y.vcn; });
  }
  if (img.mft_.tramos.empty()) return R::fallo(kErrorFileCorrupt);
  if (!lista) img.origen_ = std::move(origen);
  return img;
}

bool ImagenNtfs::still_the_same() const {
  if (origen_.empty()) return false;
  std::string ahora(origen_.size(), '\0');
  if (leer(0, ahora.data(), 512) != kErrorSuccess ||
      leer(mft_lcn_ * bytes_cluster_, ahora.data() + 512, ahora.size() - 512) != kErrorSuccess) {
    return false;
  }
  return ahora == origen_;
}

Resultado<std::string> ImagenNtfs::record(std::uint64_t numero) const {
  using R = Resultado<std::string>;
  if (numero >= record_count()) return R::fallo(kErrorHandleEof);
  std::string r(tam_registro_, '\0');
  if (CodigoError e = leer_flujo(mft_, numero * tam_registro_, r.data(), r.size())) return R::fallo(e);
  if (std::all_of(r.begin(), r.end(), [](char c) { return c == 0; })) return r;
  if (std::memcmp(r.data(), "FILE", 4) != 0 || !aplicar_secuencia(reinterpret_cast<std::uint8_t*>(r.data()), r.size()))
    return R::fallo(kErrorFileCorrupt);
  return r;
}

namespace {

// Every record of the file at `numero`. ERROR_HANDLE_EOF when that record
// holds no file (not in use, or an extension record); a record of the file
// that cannot be read is that error.
Resultado<RegistrosArchivo> registros_de(
    const ImagenNtfs& img, std::uint64_t numero,
    const std::function<CodigoError(const ImagenNtfs::Flujo&, std::string&)>& leer) {
  using R = Resultado<RegistrosArchivo>;
  auto r = img.record(numero);
  if (!r) return R::fallo(r.error());
  if (!en_uso(*r) || base_de(*r) != 0) return R::fallo(kErrorHandleEof);
  RegistrosArchivo out;
  out.registros.push_back(std::move(*r));
  out.atributos = atributos(out.registros.front());
  std::optional<std::string> lista;
  for (const auto& at : out.atributos) {
    if (at.tipo != 0x20) continue;
    if (at.residente()) {
      auto [v, tam] = at.valor();
      if (v) lista = std::string(reinterpret_cast<const char*>(v), tam);
    } else {
      ImagenNtfs::Flujo f;
      if (!tramos_de(at, f.tramos) || le(at.a + 48, 8) > LISTA_MAXIMA) return R::fallo(kErrorFileCorrupt);
      f.tam = f.inicializado = le(at.a + 48, 8);
      std::string bytes;
      if (CodigoError e = leer(f, bytes)) return R::fallo(e);
      lista = std::move(bytes);
    }
    break;
  }
  if (!lista) return out;
  std::vector<std::uint64_t> extensiones;
  const auto* v = u8(*lista);
  for (std::size_t p = 0; p + 26 <= lista->size();) {
    std::size_t largo = le(v + p + 4, 2);
    if (largo < 26 || p + largo > lista->size()) break;
    std::uint64_t e = le(v + p + 16, 8) & MASCARA_48;
    if (e != numero && std::find(extensiones.begin(), extensiones.end(), e) == extensiones.end())
      extensiones.push_back(e);
    p += largo;
  }
  for (std::uint64_t e : extensiones) {
    auto x = img.record(e);
    if (!x) return R::fallo(x.error() == kErrorHandleEof ? kErrorFileCorrupt : x.error());
    if (!en_uso(*x) || base_de(*x) == 0 || (base_de(*x) & MASCARA_48) != numero)
      continue;  // a stale list entry names nothing of this file
    out.registros.push_back(std::move(*x));
    for (const auto& at : atributos(out.registros.back(), false)) out.atributos.push_back(at);
  }
  return out;
}

}  // namespace

namespace {

// The file of a layout entry, or ERROR_HANDLE_EOF for a record without one.
Resultado<Archivo> archivo_de(const ImagenNtfs& img, std::uint64_t numero,
                              const std::function<CodigoError(const ImagenNtfs::Flujo&, std::string&)>& leer) {
  auto rs = registros_de(img, numero, leer);
  if (!rs) return Resultado<Archivo>::fallo(rs.error());
  Archivo f;
  const auto* p = u8(rs->registros.front());
  f.directorio = le(p + 22, 2) & 2;
  f.secuencia = std::uint16_t(le(p + 16, 2));
  reunir(rs->atributos, f);
  return f;
}

}  // namespace

std::string ImagenNtfs::volume_data() const {
  std::string s;
  put(s, serial_, 8);
  put(s, sectores_, 8);
  put(s, bytes_cluster_ ? sectores_ * bytes_sector_ / bytes_cluster_ : 0, 8);
  put(s, 0, 8);  // FreeClusters: not needed by any reader here
  put(s, 0, 8);
  put(s, bytes_sector_, 4);
  put(s, bytes_cluster_, 4);
  put(s, tam_registro_, 4);
  put(s, tam_registro_ >= bytes_cluster_ ? tam_registro_ / bytes_cluster_ : 0, 4);
  put(s, valido_, 8);
  put(s, mft_lcn_, 8);
  put(s, mft2_lcn_, 8);
  put(s, 0, 8);
  put(s, 0, 8);
  return s;
}

Resultado<std::string> ImagenNtfs::file_layout(std::uint64_t referencia) const {
  using R = Resultado<std::string>;
  const std::uint64_t numero = referencia & MASCARA_48;
  const auto secuencia = std::uint16_t(referencia >> 48);
  auto leer_todo = [this](const Flujo& f, std::string& out) {
    out.assign(f.tam, '\0');
    return leer_flujo(f, 0, out.data(), out.size());
  };
  auto f = archivo_de(*this, numero, leer_todo);
  if (!f) return R::fallo(f.error());
  // A reused number is another file: the one asked for is gone.
  if (secuencia != 0 && f->secuencia != secuencia) return R::fallo(kErrorHandleEof);
  std::string s;
  put(s, 1, 4);   // FileEntryCount
  put(s, 16, 4);  // FirstFileOffset
  put(s, 0, 8);
  s += entrada_layout(numero, *f);
  return s;
}

Resultado<std::string> ImagenNtfs::file_layout_from(std::uint64_t& desde, std::size_t tam) const {
  using R = Resultado<std::string>;
  auto leer_todo = [this](const Flujo& f, std::string& out) {
    out.assign(f.tam, '\0');
    return leer_flujo(f, 0, out.data(), out.size());
  };
  std::string s(16, '\0');
  std::size_t cuenta = 0, anterior = 0;
  for (; desde < record_count(); ++desde) {
    auto f = archivo_de(*this, desde, leer_todo);
    if (!f) {
      if (f.error() == kErrorHandleEof) continue;
      if (cuenta > 0) break;  // what was gathered goes out; the error comes with the next call
      return R::fallo(f.error());
    }
    std::string e = entrada_layout(desde, *f);
    if (s.size() + e.size() > tam) {
      if (cuenta == 0) return R::fallo(kErrorInsufficientBuffer);
      break;
    }
    if (cuenta > 0) put_at(s, anterior + 4, s.size() - anterior, 4);
    anterior = s.size();
    s += e;
    ++cuenta;
  }
  if (cuenta == 0) return R::fallo(kErrorHandleEof);
  put_at(s, 0, cuenta, 4);
  put_at(s, 4, 16, 4);
  return s;
}

// $Extend\$UsnJrnl, found by name in $Extend's index, and its two streams.
Resultado<ImagenNtfs::Journal> ImagenNtfs::journal() const {
  using R = Resultado<Journal>;
  auto leer_todo = [this](const Flujo& f, std::string& out) {
    out.assign(f.tam, '\0');
    return leer_flujo(f, 0, out.data(), out.size());
  };
  auto ext = registros_de(*this, REGISTRO_EXTEND, leer_todo);
  if (!ext) return R::fallo(ext.error() == kErrorHandleEof ? kErrorJournalNotActive : ext.error());
  // Index entries: file reference, entry length, key length, flags; the key
  // is a $FILE_NAME value. Every entry of the root and of every index block
  // is looked at: $Extend holds a handful of names.
  std::optional<std::uint64_t> referencia;
  auto buscar = [&](const std::uint8_t* h, std::size_t disponible) {
    if (disponible < 16) return;
    std::size_t pos = le(h, 4), fin = std::min<std::size_t>(le(h + 4, 4), disponible);
    while (!referencia && pos + 16 <= fin) {
      const std::uint8_t* e = h + pos;
      std::size_t largo = le(e + 8, 2), clave = le(e + 10, 2);
      std::uint32_t flags = std::uint32_t(le(e + 12, 2));
      if (largo < 16 || pos + largo > fin) break;
      if (clave >= 66 && 16 + clave <= largo) {
        const std::uint8_t* fn = e + 16;
        std::size_t n = fn[64];
        if (66 + 2 * n <= clave) {
          std::u16string nombre;
          for (std::size_t i = 0; i < n; ++i) nombre.push_back(char16_t(le(fn + 66 + 2 * i, 2)));
          if (nombre == u"$UsnJrnl") referencia = le(e, 8);
        }
      }
      if (flags & 2) break;  // the last entry of this node
      pos += largo;
    }
  };
  std::uint32_t tam_bloque = 0;
  if (auto raiz = flujo_de(ext->atributos, 0x90, u"$I30"); raiz && raiz->residente && raiz->valor.size() >= 32) {
    tam_bloque = std::uint32_t(le(u8(raiz->valor) + 8, 4));
    buscar(u8(raiz->valor) + 16, raiz->valor.size() - 16);
  }
  if (!referencia && tam_bloque >= 512 && tam_bloque <= 65536 && tam_bloque % 512 == 0) {
    if (auto bloques = flujo_de(ext->atributos, 0xA0, u"$I30"); bloques && !bloques->residente) {
      std::string b(tam_bloque, '\0');
      for (std::uint64_t at = 0; !referencia && at + tam_bloque <= std::min(bloques->tam, INDICE_MAXIMO);
           at += tam_bloque) {
        if (CodigoError e = leer_flujo(*bloques, at, b.data(), b.size())) return R::fallo(e);
        auto* p = reinterpret_cast<std::uint8_t*>(b.data());
        if (std::memcmp(p, "INDX", 4) != 0 || !aplicar_secuencia(p, b.size())) continue;  // an unused block
        buscar(p + 24, b.size() - 24);
      }
    }
  }
  if (!referencia) return R::fallo(kErrorJournalNotActive);
  auto jr = registros_de(*this, *referencia & MASCARA_48, leer_todo);
  if (!jr) return R::fallo(jr.error() == kErrorHandleEof ? kErrorJournalNotActive : jr.error());
  if ((*referencia >> 48) != 0 && le(u8(jr->registros.front()) + 16, 2) != (*referencia >> 48))
    return R::fallo(kErrorJournalNotActive);
  auto max = flujo_de(jr->atributos, 0x80, u"$Max");
  auto j = flujo_de(jr->atributos, 0x80, u"$J");
  if (!max || !j || max->tam < 32) return R::fallo(kErrorJournalNotActive);
  std::uint8_t m[32];
  if (CodigoError e = leer_flujo(*max, 0, m, sizeof m)) return R::fallo(e);
  Journal out;
  out.datos.maximum_size = le(m, 8);
  out.datos.allocation_delta = le(m + 8, 8);
  out.datos.journal_id = le(m + 16, 8);
  out.datos.lowest_valid_usn = std::int64_t(le(m + 24, 8));
  out.datos.next_usn = std::int64_t(j->tam);
  out.datos.max_usn = 0x7FFFFFFFFFFF0000ll;
  // The first readable record lies after the hole that trimming leaves at
  // the start of $J.
  std::uint64_t primero = j->tam;
  if (j->residente) {
    primero = 0;
  } else {
    for (const auto& t : j->tramos) {
      if (!t.hueco) {
        primero = std::min(j->tam, t.vcn * bytes_cluster_);
        break;
      }
    }
  }
  out.datos.first_usn = std::max<std::int64_t>(std::int64_t(primero), out.datos.lowest_valid_usn);
  if (out.datos.first_usn > out.datos.next_usn) out.datos.first_usn = out.datos.next_usn;
  out.j = std::move(*j);
  return out;
}

Resultado<UsnJournalData> ImagenNtfs::usn_journal() const {
  auto j = journal();
  if (!j) return Resultado<UsnJournalData>::fallo(j.error());
  return j->datos;
}

CodigoError ImagenNtfs::read_usn_journal(const void* entrada, std::size_t tam_entrada, void* salida,
                                         std::size_t tam_salida, DWORD& devueltos) const {
  devueltos = 0;
  if (!entrada || tam_entrada < kReadUsnJournalDataV0Bytes) return kErrorInvalidParameter;
  auto j = journal();
  if (!j) return j.error();
  const auto* in = static_cast<const std::uint8_t*>(entrada);
  auto inicio = std::int64_t(le(in, 8));
  const auto mascara = std::uint32_t(le(in + 8, 4));
  const bool solo_cierre = le(in + 12, 4) != 0;
  if (le(in + 32, 8) != j->datos.journal_id || inicio < 0) return kErrorInvalidParameter;
  if (inicio == 0) inicio = j->datos.first_usn;
  if (inicio < j->datos.first_usn) return kErrorJournalEntryDeleted;
  if (tam_salida < 8) return kErrorInsufficientBuffer;
  auto* out = static_cast<std::uint8_t*>(salida);
  const std::uint64_t fin = std::uint64_t(j->datos.next_usn);
  std::uint64_t pos = (std::uint64_t(inicio) + 7) & ~std::uint64_t(7), siguiente = fin;
  std::size_t usado = 8;
  // A window over $J, so that records are not read one call each.
  std::string ventana;
  std::uint64_t ventana_desde = 0;
  auto bytes = [&](std::uint64_t at, std::size_t n, const std::uint8_t*& p) -> CodigoError {
    if (at < ventana_desde || at + n > ventana_desde + ventana.size()) {
      std::size_t largo = std::size_t(std::min<std::uint64_t>(std::max<std::size_t>(n, 1u << 16), fin - at));
      if (largo < n) return kErrorFileCorrupt;
      ventana.assign(largo, '\0');
      ventana_desde = at;
      if (CodigoError e = leer_flujo(j->j, at, ventana.data(), largo)) return e;
    }
    p = u8(ventana) + (at - ventana_desde);
    return kErrorSuccess;
  };
  while (pos + 8 <= fin) {
    if (!j->j.residente) {
      // Trimmed stretches are holes: step over them whole.
      const std::uint64_t vcn = pos / bytes_cluster_;
      auto t = std::upper_bound(j->j.tramos.begin(), j->j.tramos.end(), vcn,
                                [](std::uint64_t v, const Tramo& x) { return v < x.vcn; });
      if (t != j->j.tramos.begin() && (t - 1)->hueco && vcn < (t - 1)->vcn + (t - 1)->largo) {
        pos = ((t - 1)->vcn + (t - 1)->largo) * bytes_cluster_;
        continue;
      }
    }
    const std::uint8_t* p = nullptr;
    if (CodigoError e = bytes(pos, 8, p)) return e;
    const std::uint32_t largo = std::uint32_t(le(p, 4));
    if (largo == 0) {  // the zeros that fill the end of a page
      pos += 8;
      continue;
    }
    if (largo < 8 || largo % 8 || largo > fin - pos) return kErrorFileCorrupt;
    if (CodigoError e = bytes(pos, largo, p)) return e;
    const auto razon = largo >= kUsnRecordV2Fixed ? std::uint32_t(le(p + 40, 4)) : 0u;
    if ((razon & mascara) && (!solo_cierre || (razon & kUsnReasonClose))) {
      if (largo > tam_salida - usado) {
        siguiente = pos;
        break;
      }
      std::memcpy(out + usado, p, largo);
      usado += largo;
    }
    pos += largo;
  }
  for (int i = 0; i < 8; ++i) out[i] = std::uint8_t(std::uint64_t(siguiente) >> (8 * i));
  devueltos = DWORD(usado);
  return kErrorSuccess;
}

}  // namespace win
