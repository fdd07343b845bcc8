/*
 * Answers the two secure-erase commands by calling the superficie functions and turning what they
 * return into a reply: the JSON of the result, or a failure carrying their error text.
 */
#include "comandos/borrado.h"

#include <utility>

namespace comandos {

Respuesta borrado_comprobar(Estado& e, std::uint32_t numero) {
  auto r = superficie::borrado_comprobar(numero, e.carpeta_datos);
  if (!r.check) return Respuesta::fallo(std::move(r.error));
  return Respuesta::exito(superficie::to_json(*r.check));
}

Respuesta borrado_ejecutar(Estado& e, superficie::EraseRequest pedido) {
  superficie::EraseContext c;
  // A function, not a value: look-only is read under the lock whenever the erase asks.
  c.solo_mirar = [&e] { return e.ajustes.lock()->solo_mirar; };
  c.carpeta_datos = e.carpeta_datos;
  c.cache = &e.cache_discos;
  auto r = superficie::run_secure_erase(pedido, c);
  if (!r.hecho) return Respuesta::fallo(std::move(r.error));
  return Respuesta::exito(superficie::to_json(*r.hecho));
}

}  // namespace comandos
