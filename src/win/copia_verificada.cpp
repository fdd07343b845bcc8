#include "win/copia_verificada.h"

#include <string>

namespace win {
namespace {

FalloCopia del_sistema(CodigoError e) {
  if (e == kErrorAlreadyExists || e == kErrorFileExists) return {CausaFallo::nombre_ocupado, e};
  return {CausaFallo::sistema, e};
}

Visto cualquiera() {
  Visto v;
  v.admite_enlace = true;
  return v;
}

Visto archivo(Identidad id = {}) {
  Visto v;
  v.clase = Clase::archivo;
  v.identidad = id;
  return v;
}

}  // namespace

std::optional<FalloCopia> copy_under_part_name(const ItemAbierto& origen, const CarpetaAbierta& destino,
                                               std::string_view nombre, std::optional<ItemAbierto>& parte,
                                               const ProgresoCopia& progreso, const std::atomic<bool>* cancelar) {
  parte.reset();
  if (destino.item(nombre, cualquiera())) return FalloCopia{CausaFallo::nombre_ocupado, kErrorFileExists};
  const std::string nombre_parte = std::string(nombre) + std::string(kSufijoParte);
  // A leftover of an earlier try goes when it is a plain file; anything else
  // there, or one that will not go, and the copy is not made.
  if (auto resto = destino.item(nombre_parte, cualquiera())) {
    if (resto->clase() != Clase::archivo) return FalloCopia{CausaFallo::sistema, kErrorFileExists};
    if (auto e = resto->remove()) return del_sistema(e);
  }
  if (auto e = origen.copy_to(destino, nombre_parte, progreso, cancelar)) return FalloCopia{CausaFallo::sistema, e};
  auto copia = destino.item(nombre_parte, archivo());
  if (!copia) return FalloCopia{CausaFallo::sistema, copia.error()};
  if (copia->tam() != origen.tam()) {
    copia->remove();
    return FalloCopia{CausaFallo::incompleta, kErrorSuccess};
  }
  // A write during the copy may have reached some pieces and not others:
  // only a source still as listed proves the copy is that file.
  auto ahora = origen.padre().item(origen.nombre(), archivo(origen.identidad()));
  if (!ahora || ahora->tam() != origen.tam() || ahora->escrito() != origen.escrito()) {
    copia->remove();
    return FalloCopia{CausaFallo::origen_cambiado, kErrorSuccess};
  }
  parte.emplace(std::move(*copia));
  return std::nullopt;
}

std::optional<FalloCopia> give_part_its_name(const ItemAbierto& parte, const CarpetaAbierta& destino,
                                             std::string_view nombre, Vaciado vaciado) {
  if (vaciado.datos)
    if (auto e = parte.flush()) {
      parte.remove();
      return FalloCopia{CausaFallo::sistema, e};
    }
  // One rename that refuses an existing name, so a crash leaves either the
  // part file or the named one, never both. Where the file system has no
  // such rename, a second name (never replacing) and the part name dropped.
  auto e = parte.move_to(destino, nombre);
  if (e == kErrorInvalidParameter || e == kErrorNotSupported) {
    e = parte.link_to(destino, nombre);
    if (e == kErrorSuccess) parte.remove();
  }
  if (e != kErrorSuccess) {
    parte.remove();
    if (e != kErrorAlreadyExists && e != kErrorFileExists && destino.item(nombre, cualquiera()))
      return FalloCopia{CausaFallo::nombre_ocupado, kErrorFileExists};
    return del_sistema(e);
  }
  // A name that may not survive a power cut is no copy yet.
  if (vaciado.carpeta)
    if (auto f = destino.flush()) {
      if (auto nueva = destino.item(nombre, archivo(parte.identidad()))) nueva->remove();
      return FalloCopia{CausaFallo::sistema, f};
    }
  return std::nullopt;
}

std::optional<FalloCopia> copy_file_checked(const ItemAbierto& origen, const CarpetaAbierta& destino,
                                            std::string_view nombre, const ProgresoCopia& progreso,
                                            const std::atomic<bool>* cancelar, Vaciado vaciado) {
  std::optional<ItemAbierto> parte;
  if (auto f = copy_under_part_name(origen, destino, nombre, parte, progreso, cancelar)) return f;
  vaciado.datos = true;
  return give_part_its_name(*parte, destino, nombre, vaciado);
}

}  // namespace win
