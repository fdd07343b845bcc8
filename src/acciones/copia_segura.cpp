#include "acciones/copia_segura.h"

#include "win/errores.h"
#include "win/ruta_windows.h"

namespace acciones {
namespace {

ErrorCopia os_error(win::CodigoError e) {
  return {e, win::format_os_error(e), e == win::kErrorAlreadyExists || e == win::kErrorFileExists};
}
ErrorCopia own_error(std::string_view texto, bool ocupado) { return {win::kErrorSuccess, std::string(texto), ocupado}; }

}  // namespace

std::string temporary_copy_path(std::string_view destino) { return std::string(destino) + std::string(kSufijoParte); }

std::optional<ErrorCopia> copy_file_safely(std::string_view origen, std::string_view destino,
                                           const win::ProgresoCopia& progreso, const std::atomic<bool>* cancelar) {
  const auto padre = win::parent_of(destino);
  const auto nombre = win::last_name(destino);
  if (!padre || nombre.empty()) return os_error(win::kErrorPathNotFound);
  // Both ends reached beneath their drives: no link above the source or at
  // it, the target's folders made one by one and none of them a link.
  win::Visto visto;
  visto.clase = win::Clase::archivo;
  auto o = win::open_item_beneath("", origen, visto);
  if (!o) return os_error(o.error());
  auto d = win::open_folder_beneath(*padre, true);
  if (!d) return os_error(d.error());
  return move_reached_file(*o, *d, nombre, progreso, cancelar);
}

std::optional<ErrorCopia> copy_file_into_place(const win::ItemAbierto& origen, const win::CarpetaAbierta& destino,
                                               std::string_view nombre, const win::ProgresoCopia& progreso,
                                               const std::atomic<bool>* cancelar, NuevoNombre carpeta) {
  auto fallo = win::copy_file_checked(origen, destino, nombre, progreso, cancelar,
                                      {.datos = true, .carpeta = carpeta == NuevoNombre::vaciado});
  if (!fallo) return std::nullopt;
  switch (fallo->causa) {
    case win::CausaFallo::nombre_ocupado:
      return own_error(kYaExiste, true);
    case win::CausaFallo::incompleta:
      return own_error(kCopiaIncompleta, false);
    case win::CausaFallo::origen_cambiado:
      return own_error(kOrigenCambiado, false);
    case win::CausaFallo::sistema:
      break;
  }
  return os_error(fallo->codigo);
}

std::optional<ErrorCopia> move_reached_file(const win::ItemAbierto& origen, const win::CarpetaAbierta& destino,
                                            std::string_view nombre, const win::ProgresoCopia& progreso,
                                            const std::atomic<bool>* cancelar) {
  win::Visto cualquiera;
  cualquiera.admite_enlace = true;
  if (destino.item(nombre, cualquiera)) return own_error(kYaExiste, true);
  // The new name, and only ours, goes when a later step fails.
  const auto quitar = [&](std::string_view n, const win::Identidad& id) {
    win::Visto v;
    v.identidad = id;
    if (auto a = destino.item(n, v)) a->remove();
  };
  const auto identidad_de = [&](std::string_view n) {
    auto a = destino.item(n);
    return a ? a->identidad() : win::Identidad{};
  };

  // One volume: the file gets a second name and loses the first; no data moves.
  auto enlace = origen.link_to(destino, nombre);
  if (enlace == win::kErrorSuccess) {
    // The old name goes only once the new one is on the disk.
    if (auto e = destino.flush()) {
      quitar(nombre, origen.identidad());
      return os_error(e);
    }
    // As the old name's delete needed it: the file is writable after the move.
    if (origen.solo_lectura()) origen.set_read_only(false);
    if (auto e = origen.remove()) {
      quitar(nombre, origen.identidad());
      return os_error(e);
    }
    return std::nullopt;
  }
  if (enlace == win::kErrorAlreadyExists || enlace == win::kErrorFileExists) return os_error(enlace);
  if (enlace == win::kErrorFileInvalid || enlace == win::kErrorFileNotFound) return os_error(enlace);

  // The new name is on the disk before the old one goes.
  if (auto e = copy_file_into_place(origen, destino, nombre, progreso, cancelar)) return e;
  if (auto e = origen.remove()) {
    quitar(nombre, identidad_de(nombre));
    return os_error(e);
  }
  return std::nullopt;
}

}  // namespace acciones
