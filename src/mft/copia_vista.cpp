#include "mft/copia_vista.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "lib/blake3.h"
#include "mft/tabla.h"
#include "mft/texto.h"

namespace mft {
namespace {

std::string_view digesto(const lib::Blake3Digest& d) { return {reinterpret_cast<const char*>(d.data()), d.size()}; }

// Every page against its digest, and the slots in it while it is in the
// cache, on up to `procesadores` threads.
bool intacta(std::string_view b, const paginas::Cabecera& c, const paginas::Geometria& g, unsigned procesadores) {
  const std::string_view tabla = b.substr(paginas::CABECERA, g.tabla);
  if (digesto(lib::blake3(tabla)) != b.substr(96, 32)) return false;
  std::atomic<std::uint64_t> siguiente{0}, registros{0};
  std::atomic<bool> mal{false};
  auto revisar = [&] {
    constexpr std::uint64_t TANDA = 16;
    std::uint64_t cuenta = 0;
    for (;;) {
      const std::uint64_t desde = siguiente.fetch_add(TANDA);
      if (desde >= c.paginas || mal.load(std::memory_order_relaxed)) break;
      for (std::uint64_t i = desde; i < std::min(c.paginas, desde + TANDA); ++i) {
        if (!paginas::pagina_intacta(b.substr(g.datos + i * paginas::PAGINA, paginas::PAGINA),
                                     tabla.data() + i * paginas::DIGESTO) ||
            !paginas::ranuras_sanas(b, c, i, cuenta)) {
          mal = true;
        }
      }
    }
    registros += cuenta;
  };
  const unsigned hilos = std::max(1u, std::min<unsigned>(procesadores, unsigned(c.paginas / 64)));
  std::vector<std::thread> otros;
  for (unsigned i = 1; i < hilos; ++i) otros.emplace_back(revisar);
  revisar();
  for (auto& h : otros) h.join();
  return !mal && registros == c.registros;
}

std::vector<const VolumeTableRecord*> punteros(const std::vector<VolumeTableRecord>& rs) {
  std::vector<const VolumeTableRecord*> out;
  out.reserve(rs.size());
  for (const auto& r : rs) out.push_back(&r);
  return out;
}

}  // namespace

std::optional<CopiaEnVista> CopiaEnVista::sobre(std::string_view bytes, unsigned hilos,
                                                std::shared_ptr<const win::VistaArchivo> dueno) {
  CopiaEnVista c;
  c.vista_ = std::move(dueno);
  c.b_ = bytes;
  auto cab = paginas::leer_cabecera(c.b_);
  if (!cab) return std::nullopt;
  c.cab_ = *cab;
  c.g_ = paginas::geometria(c.cab_);
  if (c.b_.size() != c.g_.largo(c.cab_.paginas) || !intacta(c.b_, c.cab_, c.g_, hilos)) return std::nullopt;
  c.registros_ = std::size_t(c.cab_.registros);
  return c;
}

bool CopiaEnVista::cambiado(std::uint64_t n) const {
  return std::binary_search(cambiados_.begin(), cambiados_.end(), n);
}

bool CopiaEnVista::poner_cambios(const std::vector<std::uint64_t>& cambiados, std::vector<VolumeTableRecord> releidos) {
  cambiados_.clear();
  for (auto n : cambiados) {
    if (n <= MAX_RECORD_NUMBER) cambiados_.push_back(n);
  }
  std::sort(cambiados_.begin(), cambiados_.end());
  cambiados_.erase(std::unique(cambiados_.begin(), cambiados_.end()), cambiados_.end());
  // A file re-read by its id comes back without its reparse tag; a link that
  // was one before and is still a reparse point stays a link, so the walk
  // keeps stepping over it. What the old copy held for the changed numbers
  // leaves the count.
  std::size_t quitados = 0;
  for (auto n : cambiados_) {
    if (n >= cab_.ranuras) continue;
    bool enlace = false;
    std::size_t cuenta = 0;
    if (!paginas::registros_de(b_, cab_, g_, n, [&](std::string_view, std::size_t, const RecordHead& h) {
          enlace = enlace || (h.flags & 4);
          ++cuenta;
        })) {
      return false;
    }
    quitados += cuenta;
    if (!enlace) continue;
    for (auto& r : releidos) {
      if (r.record_number == n && (r.attributes & 0x400)) r.name_surrogate = true;
    }
  }
  releidos_ = std::move(releidos);
  registros_ =
      std::size_t(cab_.registros) - std::min<std::size_t>(quitados, std::size_t(cab_.registros)) + releidos_.size();
  const auto nuevos = punteros(releidos_);
  auto h = paginas::hijos_cambiados(b_, cab_, cambiados_, nuevos);
  if (!h) return false;
  hijos_ = std::move(*h);
  releidos_de_.assign(hijos_.size(), {});
  for (std::uint32_t i = 0; i < releidos_.size(); ++i) {
    const auto& r = releidos_[i];
    if (r.parent_number == r.record_number || !is_plain_entry_name(r.name)) continue;
    auto it = std::lower_bound(hijos_.begin(), hijos_.end(), r.parent_number,
                               [](const paginas::HijosCambiados& a, std::uint64_t p) { return a.padre < p; });
    if (it != hijos_.end() && it->padre == r.parent_number) releidos_de_[std::size_t(it - hijos_.begin())].push_back(i);
  }
  return true;
}

bool CopiaEnVista::con_raiz() const {
  for (const auto& r : releidos_) {
    if (r.record_number == ROOT_RECORD && r.directory) return true;
  }
  if (cambiado(ROOT_RECORD)) return false;
  bool raiz = false;
  paginas::registros_de(b_, cab_, g_, ROOT_RECORD,
                        [&](std::string_view, std::size_t, const RecordHead& h) { raiz = raiz || (h.flags & 1); });
  return raiz;
}

bool CopiaEnVista::parche_cabe() const {
  const auto nuevos = punteros(releidos_);
  return paginas::parche_cabe(b_, cab_, cambiados_, nuevos, hijos_);
}

std::optional<std::string> CopiaEnVista::parche(const JournalState& j, std::uint64_t read_time) const {
  const auto nuevos = punteros(releidos_);
  return paginas::preparar_parche(b_, cambiados_, nuevos, j, read_time);
}

void CopiaEnVista::del_padre(std::uint64_t n, std::uint64_t parent, std::vector<VolumeTableRecord>& out) const {
  const std::size_t antes = out.size();
  const bool bien =
      paginas::registros_de(b_, cab_, g_, n, [&](std::string_view cuerpo, std::size_t at, const RecordHead& h) {
        if (h.parent_number == parent && paginas::indexado(cuerpo, at, h)) {
          decode_peeked_record(cuerpo, at, h, out.emplace_back());
        }
      });
  // Checked by the page digests: only a copy we wrote wrong lands here.
  if (!bien) out.resize(antes);
}

void CopiaEnVista::children(std::uint64_t parent, std::vector<VolumeTableRecord>& out) const {
  auto it = std::lower_bound(hijos_.begin(), hijos_.end(), parent,
                             [](const paginas::HijosCambiados& a, std::uint64_t p) { return a.padre < p; });
  if (it != hijos_.end() && it->padre == parent) {
    for (auto n : it->quedan) del_padre(n, parent, out);
    for (auto i : releidos_de_[std::size_t(it - hijos_.begin())]) out.push_back(releidos_[i]);
    return;
  }
  auto l = paginas::hijos_de(b_, cab_, g_, parent);
  if (!l) return;
  const auto* q = reinterpret_cast<const std::uint8_t*>(l->second.data());
  for (std::uint32_t i = 0; i < l->first.cuenta; ++i) {
    const std::uint32_t n = le32(q + 4 * i);
    if (!cambiado(n)) del_padre(n, parent, out);
  }
}

std::optional<RecordList> CopiaEnVista::todos() const {
  RecordList out;
  out.reserve(registros_);
  for (std::uint64_t n = 0; n < cab_.ranuras; ++n) {
    if (cambiado(n)) continue;
    if (!paginas::registros_de(b_, cab_, g_, n, [&](std::string_view cuerpo, std::size_t at, const RecordHead& h) {
          out.push_back_form(cuerpo, at, h);
        })) {
      return std::nullopt;
    }
  }
  for (const auto& r : releidos_) out.push_back(r);
  return out;
}

}  // namespace mft
