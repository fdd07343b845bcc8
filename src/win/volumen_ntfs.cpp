#include "win/volumen_ntfs.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "win/proceso.h"

namespace win {
namespace {

constexpr std::uint64_t MASCARA_48 = 0x0000FFFFFFFFFFFFull;

std::uint64_t le(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
void put(std::string& s, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) s.push_back(char(v >> (8 * i)));
}
void put_at(std::string& s, std::size_t at, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) s[at + i] = char(v >> (8 * i));
}
void align8(std::string& s) { s.resize((s.size() + 7) & ~std::size_t(7), '\0'); }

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

// One attribute of a record, bounds already checked.
struct Atributo {
  std::uint32_t tipo = 0;
  const std::uint8_t* a = nullptr;
  std::uint32_t largo = 0;
  bool residente() const { return a[8] == 0; }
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

std::vector<Atributo> atributos(const std::string& registro) {
  std::vector<Atributo> out;
  const auto* r = reinterpret_cast<const std::uint8_t*>(registro.data());
  std::size_t limite = std::min<std::size_t>(le(r + 24, 4), registro.size());
  std::size_t pos = le(r + 20, 2);
  while (pos + 16 <= limite) {
    std::uint32_t tipo = std::uint32_t(le(r + pos, 4));
    if (tipo == 0xFFFFFFFF) break;
    std::uint32_t largo = std::uint32_t(le(r + pos + 4, 4));
    if (largo < 16 || pos + largo > limite) break;
    out.push_back({tipo, r + pos, largo});
    pos += largo;
  }
  return out;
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
  std::vector<std::uint64_t> extensiones;
};

void reunir(const std::string& registro, bool es_base, Archivo& f) {
  for (const auto& at : atributos(registro)) {
    auto [v, tam] = at.valor();
    switch (at.tipo) {
      case 0x10:
        if (es_base && v && tam >= 36) {
          f.creado = le(v, 8);
          f.modificado = le(v + 8, 8);
          f.cambio = le(v + 16, 8);
          f.acceso = le(v + 24, 8);
          f.atributos = std::uint32_t(le(v + 32, 4));
        }
        break;
      case 0x20:
        if (es_base && v) {
          for (std::size_t p = 0; p + 26 <= tam;) {
            std::size_t largo = le(v + p + 4, 2);
            if (largo < 26 || p + largo > tam) break;
            f.extensiones.push_back(le(v + p + 16, 8) & MASCARA_48);
            p += largo;
          }
        }
        break;
      case 0x30:
        if (v && tam >= 66 && 66 + 2 * std::size_t(v[64]) <= tam) {
          std::u16string n;
          for (std::size_t i = 0; i < v[64]; ++i) n.push_back(char16_t(le(v + 66 + 2 * i, 2)));
          f.nombres.push_back({le(v, 8) & MASCARA_48, v[65] == 2 ? 2u : 1u, std::move(n)});
        }
        break;
      case 0x80: {
        bool primero = at.residente() || le(at.a + 16, 8) == 0;
        if (!primero) break;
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

}  // namespace

Resultado<ImagenNtfs> ImagenNtfs::open(int fd) {
  using R = Resultado<ImagenNtfs>;
  ImagenNtfs img;
  img.fd_ = fd;
  std::uint8_t b[512];
  if (!img.leer(0, b, sizeof b)) return R::fallo(kErrorReadFault);
  if (std::memcmp(b + 3, "NTFS    ", 8) != 0) return R::fallo(kErrorInvalidFunction);
  img.bytes_sector_ = std::uint32_t(le(b + 11, 2));
  std::uint32_t spc = b[13];
  if (spc > 0x80) spc = 1u << (256 - spc);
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
  // Record 0 is $MFT: its unnamed $DATA maps every other record.
  std::string r0(img.tam_registro_, '\0');
  if (!img.leer(img.mft_lcn_ * img.bytes_cluster_, r0.data(), r0.size()) ||
      !aplicar_secuencia(reinterpret_cast<std::uint8_t*>(r0.data()), r0.size())) {
    return R::fallo(kErrorInvalidFunction);
  }
  for (const auto& at : atributos(r0)) {
    if (at.tipo != 0x80 || at.residente() || !at.nombre().empty() || at.largo < 64) continue;
    img.valido_ = le(at.a + 56, 8);
    std::size_t p = le(at.a + 32, 2);
    std::uint64_t vcn = le(at.a + 16, 8);
    std::int64_t lcn = 0;
    while (p < at.largo && at.a[p] != 0) {
      unsigned nl = at.a[p] & 0xF, no = at.a[p] >> 4;
      if (nl == 0 || nl > 8 || no > 8 || p + 1 + nl + no > at.largo) break;
      std::uint64_t largo = le(at.a + p + 1, int(nl));
      std::int64_t delta = 0;
      if (no) {
        delta = std::int64_t(le(at.a + p + 1 + nl, int(no)));
        if (no < 8 && (at.a[p + nl + no] & 0x80)) delta -= std::int64_t(1) << (8 * no);
        lcn += delta;
      }
      img.tramos_.push_back({vcn, std::uint64_t(lcn), largo, no == 0});
      vcn += largo;
      p += 1 + nl + no;
    }
  }
  if (img.tramos_.empty()) return R::fallo(kErrorInvalidFunction);
  return img;
}

bool ImagenNtfs::leer(std::uint64_t desde, void* destino, std::size_t tam) const {
  auto* d = static_cast<char*>(destino);
  while (tam > 0) {
    ssize_t n = ::pread(fd_, d, tam, off_t(desde));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    d += n;
    tam -= std::size_t(n);
    desde += std::uint64_t(n);
  }
  return true;
}

std::optional<std::string> ImagenNtfs::record(std::uint64_t numero) const {
  if (numero >= record_count()) return std::nullopt;
  std::string r(tam_registro_, '\0');
  std::uint64_t byte = numero * tam_registro_;
  std::size_t hecho = 0;
  while (hecho < r.size()) {
    std::uint64_t vcn = (byte + hecho) / bytes_cluster_, dentro = (byte + hecho) % bytes_cluster_;
    auto t = std::find_if(tramos_.begin(), tramos_.end(),
                          [&](const Tramo& x) { return vcn >= x.vcn && vcn < x.vcn + x.largo; });
    if (t == tramos_.end() || t->hueco) return std::nullopt;
    std::uint64_t disponible = (t->vcn + t->largo - vcn) * bytes_cluster_ - dentro;
    std::size_t n = std::size_t(std::min<std::uint64_t>(disponible, r.size() - hecho));
    if (!leer((t->lcn + (vcn - t->vcn)) * bytes_cluster_ + dentro, r.data() + hecho, n)) return std::nullopt;
    hecho += n;
  }
  if (std::memcmp(r.data(), "FILE", 4) != 0 || !aplicar_secuencia(reinterpret_cast<std::uint8_t*>(r.data()), r.size()))
    return std::nullopt;
  return r;
}

std::optional<ImagenNtfs::Hechos> ImagenNtfs::facts(std::uint64_t numero) const {
  auto r = record(numero);
  if (!r) return std::nullopt;
  const auto* p = reinterpret_cast<const std::uint8_t*>(r->data());
  Hechos h;
  std::uint16_t flags = std::uint16_t(le(p + 22, 2));
  h.en_uso = flags & 1;
  h.directorio = flags & 2;
  h.secuencia = std::uint16_t(le(p + 16, 2));
  h.base = le(p + 32, 8) & MASCARA_48;
  Archivo f;
  reunir(*r, true, f);
  for (const auto& n : f.nombres) {
    if (n.flags == 2 && !h.nombre.empty()) continue;
    h.padre = n.padre;
    h.nombre = WideCharToMultiByte(n.texto);
    if (n.flags != 2) break;
  }
  return h;
}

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
  auto r = record(numero);
  if (!r) return R::fallo(kErrorHandleEof);
  const auto* p = reinterpret_cast<const std::uint8_t*>(r->data());
  std::uint16_t flags = std::uint16_t(le(p + 22, 2));
  // A record not in use, an extension record or a reused number: that file is gone.
  if (!(flags & 1) || (le(p + 32, 8) & MASCARA_48) != 0 || (secuencia != 0 && le(p + 16, 2) != secuencia))
    return R::fallo(kErrorHandleEof);
  Archivo f;
  f.directorio = flags & 2;
  reunir(*r, true, f);
  std::vector<std::uint64_t> ext = f.extensiones;
  std::sort(ext.begin(), ext.end());
  ext.erase(std::unique(ext.begin(), ext.end()), ext.end());
  for (std::uint64_t e : ext) {
    if (e == numero) continue;
    if (auto x = record(e); x && (le(reinterpret_cast<const std::uint8_t*>(x->data()) + 32, 8) & MASCARA_48) == numero)
      reunir(*x, false, f);
  }

  std::string s;
  put(s, 1, 4);   // FileEntryCount
  put(s, 16, 4);  // FirstFileOffset
  put(s, 0, 8);
  const std::size_t e = s.size();
  s.resize(e + 40, '\0');
  put_at(s, e, 1, 4);
  put_at(s, e + 12, f.atributos | (f.directorio ? 0x10 : 0), 4);
  put_at(s, e + 16, (std::uint64_t(le(p + 16, 2)) << 48) | numero, 8);
  std::size_t anterior = 0;
  for (std::size_t i = 0; i < f.nombres.size(); ++i) {
    align8(s);
    std::size_t n = s.size();
    if (i == 0) put_at(s, e + 24, n - e, 4);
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
    if (i == 0) put_at(s, e + 28, n - e, 4);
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
  put_at(s, e + 32, s.size() - e, 4);
  put_at(s, e + 36, 56, 4);
  put(s, f.creado, 8);
  put(s, f.acceso, 8);
  put(s, f.modificado, 8);
  put(s, f.cambio, 8);
  put(s, f.atributos, 4);
  put(s, 0, 4);
  put(s, 0, 8);  // OwnerId, SecurityId
  return s;
}

}  // namespace win
