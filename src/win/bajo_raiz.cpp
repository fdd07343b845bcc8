#include "win/bajo_raiz.h"

#include <atomic>
#include <utility>

#include "win/bajo_raiz_comun.h"
#include "win/costuras.h"
#include "win/interno.h"
#include "win/rutas.h"

namespace win {

// What both sides share: a held folder's moves, the names a path is split
// into, and the reaching that only chooses which held folder to start from.
// Each side's file opens and checks the objects themselves.

CarpetaAbierta::CarpetaAbierta(CarpetaAbierta&& o) noexcept
    : fd_(o.fd_), ruta_(std::move(o.ruta_)), host_(std::move(o.host_)), id_(o.id_) {
  o.fd_ = -1;
}
CarpetaAbierta& CarpetaAbierta::operator=(CarpetaAbierta&& o) noexcept {
  if (this != &o) {
    CarpetaAbierta suelta(std::move(*this));  // what this held closes at the end of the block
    fd_ = o.fd_;
    ruta_ = std::move(o.ruta_);
    host_ = std::move(o.host_);
    id_ = o.id_;
    o.fd_ = -1;
  }
  return *this;
}

std::atomic<bool> interno::openat2_tried{true};

CarpetaAbierta CarpetaAbierta::held_for_layer(int fd, std::string ruta, std::string host, Identidad id) {
  return CarpetaAbierta(fd, std::move(ruta), std::move(host), id);
}

Resultado<interno::RutaExacta> interno::split_exact(std::string_view ruta) {
  using R = Resultado<RutaExacta>;
  std::string_view r = ruta;
  if (r.starts_with("\\\\?\\")) r.remove_prefix(4);
  if (r.size() < 2 || r[1] != ':' || r.find('\0') != std::string_view::npos) return R::fallo(kErrorPathNotFound);
  if (r.size() > 2 && r[2] != '\\' && r[2] != '/') return R::fallo(kErrorPathNotFound);
  const Unidad* u = find_drive(r[0]);
  if (!u) return R::fallo(kErrorPathNotFound);
  RutaExacta p{upper_ascii(r[0]), u, {}};
  std::size_t i = 2;
  while (i < r.size()) {
    std::size_t j = r.find_first_of("\\/", i);
    if (j == std::string_view::npos) j = r.size();
    const std::string_view c = r.substr(i, j - i);
    if (c == "." || c == "..") return R::fallo(kErrorInvalidName);
    if (!c.empty()) p.partes.emplace_back(c);
    i = j + 1;
  }
  return p;
}

std::optional<std::vector<std::string>> interno::names_below(std::string_view raiz, std::string_view ruta,
                                                             bool raiz_sin_mayusculas) {
  auto r = split_exact(raiz);
  auto p = split_exact(ruta);
  if (!r || !p || r->letra != p->letra || p->partes.size() <= r->partes.size()) return std::nullopt;
  // The root's own names only choose which held root: the names below it
  // are what the item is reached by.
  for (std::size_t i = 0; i < r->partes.size(); ++i)
    if (raiz_sin_mayusculas ? !names_equal_ignore_case(r->partes[i], p->partes[i]) : r->partes[i] != p->partes[i])
      return std::nullopt;
  return std::vector<std::string>(p->partes.begin() + static_cast<std::ptrdiff_t>(r->partes.size()), p->partes.end());
}

Resultado<ItemAbierto> open_item_below(const CarpetaAbierta& raiz, std::string_view ruta, const Visto& visto) {
  auto partes = interno::names_below(raiz.ruta(), interno::sin_separador_final(ruta));
  if (!partes) return Resultado<ItemAbierto>::fallo(kErrorAccessDenied);
  return interno::item_below_held(raiz, std::move(*partes), visto);
}

Resultado<ItemAbierto> open_item_beneath(std::string_view raiz, std::string_view ruta, const Visto& visto) {
  const std::string limpia = interno::sin_separador_final(ruta);
  if (raiz.empty()) return interno::item_beneath_drive(limpia, visto);
  // A root not held by identity is matched name for name.
  if (!interno::names_below(interno::sin_separador_final(raiz), limpia, false))
    return Resultado<ItemAbierto>::fallo(kErrorAccessDenied);
  auto r = open_analysed_root(raiz, {});
  if (!r) return Resultado<ItemAbierto>::fallo(r.error());
  return open_item_below(*r, limpia, visto);
}

}  // namespace win
