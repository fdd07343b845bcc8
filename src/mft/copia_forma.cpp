#include "mft/copia_paginas.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <thread>

#include "lib/blake3.h"
#include "lib/xxh64.h"
#include "mft/copia.h"
#include "mft/texto.h"

namespace mft::paginas {
namespace {

constexpr std::string_view PARCHE{"QVPARCHE", 8};
constexpr std::uint64_t MAX_PAGINAS = (std::uint64_t(1) << 36) / PAGINA;  // 64 GiB

std::uint64_t redondear(std::uint64_t v, std::uint64_t m) { return (v + m - 1) / m * m; }
const std::uint8_t* u8(std::string_view b, std::size_t en) {
  return reinterpret_cast<const std::uint8_t*>(b.data()) + en;
}
std::string_view vista(const lib::Blake3Digest& d) { return {reinterpret_cast<const char*>(d.data()), d.size()}; }

}  // namespace

void poner64(char* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = char(v >> (8 * i));
}

void digerir_pagina(std::string_view pagina, char* en) { poner64(en, lib::xxh64(pagina)); }
bool pagina_intacta(std::string_view pagina, const char* digesto) {
  return lib::xxh64(pagina) == le64(reinterpret_cast<const std::uint8_t*>(digesto));
}

Geometria geometria(const Cabecera& c) {
  Geometria g;
  g.tabla = redondear(c.capacidad * DIGESTO, CABECERA);
  g.datos = CABECERA + g.tabla;
  g.ranuras = redondear(c.ranuras * RANURA, PAGINA);
  g.hijos = redondear(c.ranuras * HIJO, PAGINA);
  return g;
}

// All of the header's bytes, its own digest's place taken as zeros.
static lib::Blake3Digest digerir_cabecera(std::string_view h) {
  lib::Blake3 d;
  d.update(h.substr(0, 128));
  d.update(std::string(32, '\0'));
  d.update(h.substr(160, CABECERA - 160));
  return d.finalize();
}

std::string cabecera_bytes(const Cabecera& c, const lib::Blake3Digest& tabla) {
  std::string h(CABECERA, '\0');
  std::memcpy(h.data(), COPY_MAGIC.data(), 8);
  poner64(&h[8], c.journal.volume_serial);
  poner64(&h[16], c.journal.journal_id);
  poner64(&h[24], std::uint64_t(c.journal.next_usn));
  poner64(&h[32], c.read_time);
  poner64(&h[40], c.registros);
  std::memcpy(&h[48], FORMA.data(), 8);
  poner64(&h[56], c.ranuras);
  poner64(&h[64], c.capacidad);
  poner64(&h[72], c.paginas);
  poner64(&h[80], c.arena_fin);
  poner64(&h[88], c.arena_libre);
  std::memcpy(&h[96], tabla.data(), 32);
  auto d = digerir_cabecera(h);
  std::memcpy(&h[128], d.data(), 32);
  return h;
}

// The header alone: its own digest and the bounds that keep every later
// offset inside 64 bits and the file.
static std::optional<Cabecera> leer_cabecera_sin_digesto(std::string_view b) {
  if (b.size() < CABECERA || !es_paginada(b)) return std::nullopt;
  Cabecera c;
  c.journal.volume_serial = le64(u8(b, 8));
  c.journal.journal_id = le64(u8(b, 16));
  c.journal.next_usn = std::int64_t(le64(u8(b, 24)));
  c.read_time = le64(u8(b, 32));
  c.registros = le64(u8(b, 40));
  c.ranuras = le64(u8(b, 56));
  c.capacidad = le64(u8(b, 64));
  c.paginas = le64(u8(b, 72));
  c.arena_fin = le64(u8(b, 80));
  c.arena_libre = le64(u8(b, 88));
  if (c.journal.next_usn < 0 || c.registros > MAX_REGISTROS || c.ranuras > MAX_RECORD_NUMBER + 1 ||
      c.capacidad > MAX_PAGINAS || c.paginas > c.capacidad) {
    return std::nullopt;
  }
  const Geometria g = geometria(c);
  // Every record takes at least its fixed part in the arena: a count the
  // arena cannot hold is refused before any room is made for it.
  if (g.arena() > c.paginas * PAGINA || c.arena_fin > c.paginas * PAGINA - g.arena() || c.arena_libre > c.arena_fin ||
      c.registros > c.arena_fin / RECORD_FIXED_BYTES) {
    return std::nullopt;
  }
  return c;
}

std::optional<Cabecera> leer_cabecera(std::string_view b) {
  if (b.size() < CABECERA || vista(digerir_cabecera(b)) != b.substr(128, 32)) return std::nullopt;
  return leer_cabecera_sin_digesto(b);
}

Ranura leer_ranura(const char* p) {
  const auto* q = reinterpret_cast<const std::uint8_t*>(p);
  return {le64(q), le32(q + 8), le16(q + 12)};
}
Hijos leer_hijos(const char* p) {
  const std::uint64_t v = le64(reinterpret_cast<const std::uint8_t*>(p));
  return {v & ((std::uint64_t(1) << 38) - 1), std::uint32_t(v >> 38)};
}
void poner_hijos(char* p, const Hijos& h) { poner64(p, h.en | (std::uint64_t(h.cuenta) << 38)); }

void poner_ranura(char* p, const Ranura& r) {
  poner64(p, r.en);
  for (int i = 0; i < 4; ++i) p[8 + i] = char(r.largo >> (8 * i));
  p[12] = char(r.cuenta);
  p[13] = char(r.cuenta >> 8);
  p[14] = p[15] = 0;
}

// Page digests (on a thread of their own beside the decoding: together they
// take about as long as the decoding alone).
static bool paginas_intactas(std::string_view b, const Cabecera& c, const Geometria& g) {
  const std::string_view tabla = b.substr(CABECERA, g.tabla);
  if (vista(lib::blake3(tabla)) != b.substr(96, 32)) return false;
  for (std::uint64_t i = 0; i < c.paginas; ++i) {
    if (!pagina_intacta(b.substr(g.datos + i * PAGINA, PAGINA), tabla.data() + i * DIGESTO)) return false;
  }
  return true;
}

std::optional<ParcheLeido> leer_parche(std::string_view p) {
  constexpr std::size_t FIJO = 8 + 32 + CABECERA + 8;
  if (p.size() < FIJO + 8 + 32 || p.substr(0, 8) != PARCHE) return std::nullopt;
  const std::string_view cuerpo = p.substr(0, p.size() - 32);
  if (vista(lib::blake3(cuerpo)) != p.substr(p.size() - 32)) return std::nullopt;
  ParcheLeido r;
  r.base = p.substr(8, 32);
  r.cabecera = p.substr(40, CABECERA);
  auto c = leer_cabecera(r.cabecera);
  if (!c) return std::nullopt;
  r.nueva = *c;
  const std::uint64_t n = le64(u8(p, 40 + CABECERA)), t = geometria(*c).tabla;
  if (n != c->paginas) return std::nullopt;
  std::size_t en = FIJO;
  if (cuerpo.size() - en < t) return std::nullopt;
  r.tabla = cuerpo.substr(en, t);
  en += t;
  if (cuerpo.size() - en < 8) return std::nullopt;
  std::uint64_t k = le64(u8(cuerpo, en));
  en += 8;
  if ((cuerpo.size() - en) / (8 + PAGINA) != k || (cuerpo.size() - en) % (8 + PAGINA) != 0) return std::nullopt;
  for (std::uint64_t i = 0; i < k; ++i) {
    std::uint64_t pagina = le64(u8(cuerpo, en));
    if (pagina >= n) return std::nullopt;
    r.paginas.emplace_back(pagina, cuerpo.substr(en + 8, PAGINA));
    en += 8 + PAGINA;
  }
  return r;
}

bool es_paginada(std::string_view b) {
  return b.size() >= 56 && b.substr(0, 8) == COPY_MAGIC && b.substr(48, 8) == FORMA;
}

std::optional<Leida> decodificar(std::string_view b, const std::vector<bool>* fuera, std::size_t holgura,
                                 std::vector<std::uint64_t>* enlaces) {
  auto c = leer_cabecera(b);
  if (!c) return std::nullopt;
  const Geometria g = geometria(*c);
  if (b.size() != g.largo(c->paginas)) return std::nullopt;
  // The pages are hashed on another thread while this one decodes them: the
  // decoding checks every bound, and nothing decoded is kept unless every
  // page matches its digest.
  bool intactas = false;
  std::thread hilo([&] { intactas = paginas_intactas(b, *c, g); });
  auto leer = [&]() -> std::optional<Leida> {
    const std::string_view arena = b.substr(g.datos + g.arena(), c->arena_fin);
    Leida out;
    out.cab = *c;
    out.records.reserve(std::size_t(c->registros) + holgura);
    std::uint64_t total = 0;
    for (std::uint64_t n = 0; n < c->ranuras; ++n) {
      const Ranura r = leer_ranura(b.data() + g.datos + n * RANURA);
      if (r.cuenta == 0) {
        if (r.largo != 0 || r.en != 0) return std::nullopt;
        continue;
      }
      if (r.en > arena.size() || arena.size() - r.en < r.largo) return std::nullopt;
      const std::string_view cuerpo = arena.substr(r.en, r.largo);
      const bool saltar = fuera && n < fuera->size() && (*fuera)[n];
      std::size_t pos = 0;
      for (std::uint16_t i = 0; i < r.cuenta; ++i) {
        RecordHead h;
        const std::size_t largo = peek_record_at(cuerpo, pos, h);
        if (largo == 0 || h.record_number != n) return std::nullopt;
        if (saltar) {
          if ((h.flags & 4) && enlaces && (enlaces->empty() || enlaces->back() != n)) enlaces->push_back(n);
        } else {
          out.records.push_back_form(cuerpo, pos, h);
        }
        pos += largo;
      }
      if (pos != cuerpo.size()) return std::nullopt;
      total += r.cuenta;
      if (total > c->registros) return std::nullopt;
    }
    if (total != c->registros) return std::nullopt;
    return out;
  };
  auto out = leer();
  hilo.join();
  if (!intactas) return std::nullopt;
  return out;
}

std::optional<std::pair<Hijos, std::string_view>> hijos_de(std::string_view b, const Cabecera& c, const Geometria& g,
                                                           std::uint64_t n) {
  if (n >= c.ranuras) return std::make_pair(Hijos{}, std::string_view{});
  if (b.size() < g.largo(c.paginas)) return std::nullopt;
  const Hijos h = leer_hijos(b.data() + g.datos + g.ranuras + n * HIJO);
  if (h.cuenta == 0) {
    if (h.en != 0) return std::nullopt;
    return std::make_pair(h, std::string_view{});
  }
  if (h.en > c.arena_fin || (c.arena_fin - h.en) / 4 < h.cuenta) return std::nullopt;
  return std::make_pair(h, b.substr(g.datos + g.arena() + h.en, std::size_t(h.cuenta) * 4));
}

bool indexado(std::string_view cuerpo, std::size_t at, const RecordHead& h) {
  if (h.parent_number == h.record_number) return false;
  const std::string_view nombre = cuerpo.substr(at + RECORD_FIXED_BYTES, h.name_bytes);
  for (char ch : nombre) {
    if (static_cast<unsigned char>(ch) >= 0x80) return is_plain_entry_name(sanitize_utf8(nombre));
  }
  return is_plain_entry_name(nombre);
}

std::optional<std::vector<HijosCambiados>> hijos_cambiados(std::string_view b, const Cabecera& c,
                                                           const std::vector<std::uint64_t>& cambiados,
                                                           const std::vector<const VolumeTableRecord*>& nuevos) {
  const Geometria g = geometria(c);
  std::map<std::uint64_t, HijosCambiados> por_padre;
  auto tocar = [&](std::uint64_t p) -> HijosCambiados& {
    auto& h = por_padre[p];
    h.padre = p;
    return h;
  };
  for (auto n : cambiados) {
    if (n >= c.ranuras) continue;  // no slot: nothing there before
    const bool bien = registros_de(b, c, g, n, [&](std::string_view cuerpo, std::size_t at, const RecordHead& h) {
      if (indexado(cuerpo, at, h)) tocar(h.parent_number);
    });
    if (!bien) return std::nullopt;
  }
  for (const auto* r : nuevos) {
    if (r->parent_number != r->record_number && is_plain_entry_name(r->name)) {
      tocar(r->parent_number).llegan.push_back(std::uint32_t(r->record_number));
    }
  }
  std::vector<HijosCambiados> out;
  out.reserve(por_padre.size());
  for (auto& [p, h] : por_padre) {
    std::sort(h.llegan.begin(), h.llegan.end());
    h.llegan.erase(std::unique(h.llegan.begin(), h.llegan.end()), h.llegan.end());
    auto l = hijos_de(b, c, g, p);
    if (!l) return std::nullopt;
    h.viejo = l->first;
    const auto* q = reinterpret_cast<const std::uint8_t*>(l->second.data());
    h.quedan.reserve(h.viejo.cuenta);
    for (std::uint32_t i = 0; i < h.viejo.cuenta; ++i) {
      const std::uint32_t v = le32(q + 4 * i);
      if (!std::binary_search(cambiados.begin(), cambiados.end(), v)) h.quedan.push_back(v);
    }
    out.push_back(std::move(h));
  }
  return out;
}

namespace {
std::size_t union_size(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  std::size_t n = 0, i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && a[i] < b[j])) {
      ++i;
    } else if (i == a.size() || b[j] < a[i]) {
      ++j;
    } else {
      ++i, ++j;
    }
    ++n;
  }
  return n;
}
}  // namespace

bool parche_cabe(std::string_view b, const Cabecera& c, const std::vector<std::uint64_t>& cambiados,
                 const std::vector<const VolumeTableRecord*>& nuevos, const std::vector<HijosCambiados>& hijos) {
  const Geometria g = geometria(c);
  if (b.size() != g.largo(c.paginas)) return false;
  if (!cambiados.empty() && cambiados.back() >= c.ranuras) return false;
  std::uint64_t crece = 0, libre = c.arena_libre, registros = c.registros;
  std::map<std::uint64_t, std::pair<std::uint32_t, std::uint64_t>> por_numero;  // count, bytes
  for (const auto* r : nuevos) {
    if (!std::binary_search(cambiados.begin(), cambiados.end(), r->record_number)) return false;
    auto& [cuenta, bytes] = por_numero[r->record_number];
    if (++cuenta > 0xFFFF) return false;
    bytes += RECORD_FIXED_BYTES + std::min<std::size_t>(r->name.size(), 0xFFFF);
    if (bytes > 0xFFFFFFFFu) return false;
    crece += RECORD_FIXED_BYTES + std::min<std::size_t>(r->name.size(), 0xFFFF);
  }
  for (auto n : cambiados) {
    const Ranura vieja = leer_ranura(b.data() + g.datos + n * RANURA);
    libre += vieja.largo;
    registros -= std::min<std::uint64_t>(registros, vieja.cuenta);
  }
  registros += nuevos.size();
  for (const auto& h : hijos) {
    if (h.padre >= c.ranuras) return false;  // a folder without a children slot
    libre += std::uint64_t(h.viejo.cuenta) * 4;
    const std::size_t k = union_size(h.quedan, h.llegan);
    if (k > MAX_HIJOS) return false;
    crece += std::uint64_t(k) * 4;
  }
  const std::uint64_t fin = c.arena_fin + crece;
  if (g.arena() + fin > c.capacidad * PAGINA) return false;
  // Mostly garbage: a whole copy compacts it.
  if (libre > fin / 2 && fin > (4u << 20)) return false;
  return registros <= MAX_REGISTROS;
}

bool ranuras_sanas(std::string_view b, const Cabecera& c, std::uint64_t pagina, std::uint64_t& cuenta) {
  const Geometria g = geometria(c);
  if (b.size() != g.largo(c.paginas)) return false;
  const std::uint64_t desde = pagina * PAGINA, hasta = desde + PAGINA;
  const char* datos = b.data() + g.datos;
  if (hasta <= g.ranuras) {
    const std::uint64_t fin = std::min(hasta / RANURA, c.ranuras);
    // Without a branch a slot: a million slots are checked at every catch-up.
    bool mal = false;
    std::uint64_t suma = 0;
    for (std::uint64_t n = desde / RANURA; n < fin; ++n) {
      const Ranura s = leer_ranura(datos + n * RANURA);
      const bool vacia_mal = (s.largo | s.en) != 0;
      const bool llena_mal = (s.en > c.arena_fin) | (c.arena_fin - s.en < s.largo) |
                             (s.largo < std::uint64_t(s.cuenta) * RECORD_FIXED_BYTES);
      mal |= s.cuenta == 0 ? vacia_mal : llena_mal;
      suma += s.cuenta;
    }
    if (mal) return false;
    cuenta += suma;
  } else if (hasta <= g.arena()) {
    const std::uint64_t fin = std::min((hasta - g.ranuras) / HIJO, c.ranuras);
    for (std::uint64_t n = (desde - g.ranuras) / HIJO; n < fin; ++n) {
      const Hijos l = leer_hijos(datos + g.ranuras + n * HIJO);
      if (l.cuenta == 0 ? l.en != 0 : (l.en > c.arena_fin || (c.arena_fin - l.en) / 4 < l.cuenta)) return false;
    }
  }
  return true;
}

std::optional<std::string> preparar_parche(std::string_view viejo, const std::vector<std::uint64_t>& cambiados,
                                           const std::vector<const VolumeTableRecord*>& nuevos, const JournalState& j,
                                           std::uint64_t read_time) {
  auto cv = leer_cabecera(viejo);
  if (!cv) return std::nullopt;
  Cabecera c = *cv;
  const Geometria g = geometria(c);
  auto hijos = hijos_cambiados(viejo, c, cambiados, nuevos);
  if (!hijos || !parche_cabe(viejo, c, cambiados, nuevos, *hijos)) return std::nullopt;
  std::map<std::uint64_t, std::string> por_numero;
  std::map<std::uint64_t, std::uint16_t> cuentas;
  for (const auto* r : nuevos) {
    ++cuentas[r->record_number];
    append_record_bytes(por_numero[r->record_number], *r);
  }
  std::map<std::uint64_t, std::string> sucias;
  auto pagina = [&](std::uint64_t i) -> std::string& {
    auto it = sucias.find(i);
    if (it != sucias.end()) return it->second;
    std::string p =
        i < cv->paginas ? std::string(viejo.substr(g.datos + i * PAGINA, PAGINA)) : std::string(PAGINA, '\0');
    return sucias.emplace(i, std::move(p)).first->second;
  };
  auto escribir = [&](std::uint64_t en, std::string_view d) {
    while (!d.empty()) {
      std::string& p = pagina(en / PAGINA);
      const std::size_t dentro = en % PAGINA, n = std::min<std::size_t>(d.size(), PAGINA - dentro);
      std::memcpy(&p[dentro], d.data(), n);
      d.remove_prefix(n);
      en += n;
    }
  };
  for (auto n : cambiados) {
    const Ranura vieja = leer_ranura(viejo.data() + g.datos + n * RANURA);
    c.arena_libre += vieja.largo;
    c.registros -= vieja.cuenta;
    Ranura r;
    auto it = por_numero.find(n);
    if (it != por_numero.end()) {
      r = {c.arena_fin, std::uint32_t(it->second.size()), cuentas[n]};
      escribir(g.arena() + c.arena_fin, it->second);
      c.arena_fin += it->second.size();
      c.registros += r.cuenta;
    }
    char s[RANURA];
    poner_ranura(s, r);
    escribir(n * RANURA, std::string_view(s, RANURA));
  }
  // Each folder touched gets its new list at the arena's end.
  std::string lista;
  for (const auto& h : *hijos) {
    c.arena_libre += std::uint64_t(h.viejo.cuenta) * 4;
    lista.clear();
    std::size_t i = 0, k = 0;
    while (i < h.quedan.size() || k < h.llegan.size()) {
      std::uint32_t v;
      if (k == h.llegan.size() || (i < h.quedan.size() && h.quedan[i] < h.llegan[k])) {
        v = h.quedan[i++];
      } else {
        if (i < h.quedan.size() && h.quedan[i] == h.llegan[k]) ++i;
        v = h.llegan[k++];
      }
      put_le(lista, v, 4);
    }
    Hijos nueva;
    if (!lista.empty()) {
      nueva = {c.arena_fin, std::uint32_t(lista.size() / 4)};
      escribir(g.arena() + c.arena_fin, lista);
      c.arena_fin += lista.size();
    }
    char s[HIJO];
    poner_hijos(s, nueva);
    escribir(g.ranuras + h.padre * HIJO, std::string_view(s, HIJO));
  }
  c.paginas = std::max(cv->paginas, (g.arena() + c.arena_fin + PAGINA - 1) / PAGINA);
  c.journal = j;
  c.read_time = read_time;
  std::string tabla(viejo.substr(CABECERA, g.tabla));
  for (std::uint64_t i = cv->paginas; i < c.paginas; ++i) pagina(i);
  for (const auto& [i, p] : sucias) digerir_pagina(p, &tabla[i * DIGESTO]);

  std::string out(PARCHE);
  out.append(viejo.substr(128, 32));
  out += cabecera_bytes(c, lib::blake3(tabla));
  put_le(out, c.paginas, 8);
  out += tabla;
  put_le(out, sucias.size(), 8);
  for (const auto& [i, p] : sucias) {
    put_le(out, i, 8);
    out += p;
  }
  out.append(vista(lib::blake3(out)));
  return out;
}

void resellar(std::string& b) {
  auto c = leer_cabecera_sin_digesto(b);
  if (!c) return;
  const Geometria g = geometria(*c);
  if (b.size() < g.datos) return;
  for (std::uint64_t i = 0; i < c->paginas && g.datos + (i + 1) * PAGINA <= b.size(); ++i) {
    if ((i + 1) * DIGESTO > g.tabla) break;
    digerir_pagina(std::string_view(b).substr(g.datos + i * PAGINA, PAGINA), &b[CABECERA + i * DIGESTO]);
  }
  std::memcpy(&b[96], lib::blake3(std::string_view(b).substr(CABECERA, g.tabla)).data(), 32);
  std::memcpy(&b[128], digerir_cabecera(b).data(), 32);
}

}  // namespace mft::paginas
