#include "escaneo/nube.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>

#include "escaneo/discos.h"
#include "escaneo/traza.h"
#include "win/reloj.h"

namespace escaneo {
namespace {

struct Cache {
  std::mutex m;
  std::optional<std::pair<std::vector<RaizNube>, win::Monotono::time_point>> lista;
};
Cache& cache() {
  static Cache c;
  return c;
}

std::string segundos(win::Monotono::time_point desde) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", std::chrono::duration<double>(win::monotono() - desde).count());
  return b;
}

}  // namespace

std::vector<RaizNube> find_cloud_roots() {
  const auto inicio = win::monotono();
  {
    std::lock_guard l(cache().m);
    if (cache().lista && inicio - cache().lista->second < std::chrono::seconds(30)) return cache().lista->first;
  }
  std::vector<RaizNube> r;
  plataforma::add_registered_cloud_roots(r);
  trazar("raices_nube: OneDrive listo, discos...");
  const auto antes_discos = win::monotono();
  const auto discos = list_drives();
  trazar("raices_nube: discos " + segundos(antes_discos) + "s");
  for (const Disco& d : discos)
    if (d.clase == "nube") add_cloud_root(r, d.raiz, "Google Drive (" + d.letra + ")", false, true, false);
  plataforma::add_configured_cloud_roots(r);
  trazar("raices_nube " + segundos(inicio) + "s");
  std::lock_guard l(cache().m);
  cache().lista = {r, win::monotono()};
  return r;
}

void forget_cloud_roots() {
  {
    std::lock_guard l(cache().m);
    cache().lista.reset();
  }
  plataforma::forget_cloud_root_prefixes();
}

}  // namespace escaneo
