#include "acciones/copia_segura.h"

#include "plataforma/archivos_atomicos.h"
#include "win/errores.h"

namespace acciones {
namespace {

ErrorCopia os_error(win::CodigoError e) {
  return {e, win::format_os_error(e), e == win::kErrorAlreadyExists || e == win::kErrorFileExists};
}
ErrorCopia own_error(std::string_view texto, bool ocupado) { return {win::kErrorSuccess, std::string(texto), ocupado}; }

bool exists_unfollowed(std::string_view ruta) { return static_cast<bool>(win::GetFileInformation(ruta, false)); }

void clear_read_only(std::string_view ruta) {
  if (auto a = win::GetFileAttributesW(ruta); a && (*a & win::kFileAttributeReadonly))
    win::SetFileAttributesW(ruta, *a & ~win::kFileAttributeReadonly);
}

// A delete that a read-only mark does not stop (our own temporary, or the
// target we just made). Failures are the caller's to ignore.
void remove_ours(std::string_view ruta) {
  clear_read_only(ruta);
  win::DeleteFileW(ruta);
}

std::optional<std::string> parent_of(std::string_view ruta) {
  auto corte = ruta.find_last_of('\\');
  if (corte == std::string_view::npos) return std::nullopt;
  std::string padre(ruta.substr(0, corte));
  if (padre.size() == 2 && padre[1] == ':') padre += '\\';
  if (padre.empty()) return std::nullopt;
  return padre;
}

}  // namespace

std::string temporary_copy_path(std::string_view destino) { return std::string(destino) + std::string(kSufijoParte); }

std::optional<ErrorCopia> copy_file_safely(std::string_view origen, std::string_view destino,
                                           const win::ProgresoCopia& progreso, const std::atomic<bool>* cancelar) {
  if (exists_unfollowed(destino)) return own_error(kYaExiste, true);
  if (auto padre = parent_of(destino)) {
    if (auto e = win::create_directory_all(*padre)) return os_error(e);
  }
  auto info = win::GetFileInformation(origen, true);
  if (!info) return os_error(info.error());
  const std::uint64_t tam = info->tam;
  const bool solo_lectura = info->atributos & win::kFileAttributeReadonly;

  // One volume: the file gets a second name and loses the first; no data moves.
  auto enlace = win::CreateHardLinkW(destino, origen, true);
  if (enlace == win::kErrorSuccess) {
    if (solo_lectura) win::SetFileAttributesW(origen, info->atributos & ~win::kFileAttributeReadonly);
    if (auto e = win::DeleteFileW(origen)) {
      win::DeleteFileW(destino);
      if (solo_lectura) win::SetFileAttributesW(origen, info->atributos);
      return os_error(e);
    }
    return std::nullopt;
  }
  if (enlace == win::kErrorAlreadyExists || enlace == win::kErrorFileExists) return os_error(enlace);

  const std::string parte = temporary_copy_path(destino);
  if (exists_unfollowed(parte)) remove_ours(parte);  // a leftover of an earlier try
  // Never through whatever the name still holds (a folder, a link planted
  // there): the copy makes a new file or fails.
  if (auto e = win::CopyFileExW(origen, parte, progreso, cancelar, win::kCopyFileFailIfExists)) {
    if (e != win::kErrorFileExists && e != win::kErrorAlreadyExists) remove_ours(parte);
    return os_error(e);
  }
  auto copiado = win::GetFileInformation(parte, false);
  if (!copiado || copiado->tam != tam) {
    remove_ours(parte);
    return own_error(kCopiaIncompleta, false);
  }
  if (auto e = plataforma::flush_file_to_disk(parte)) {
    remove_ours(parte);
    return os_error(e);
  }
  // The copy carries the source's read-only mark; off while it is placed so
  // that its temporary name can go, on again at the target afterwards.
  if (solo_lectura) clear_read_only(parte);

  // In place without replacing: a rename that refuses an existing name is
  // one step, so a crash leaves either the temporary or the target, never
  // both; a file system without such a rename gets the hard link.
  std::optional<ErrorCopia> puesto;
  auto e = win::MoveFileExW(parte, destino, win::kMovefileWriteThrough);
  // Renamed, only the folder's flush failed: the file is in place.
  if (e != win::kErrorSuccess && !exists_unfollowed(parte) && exists_unfollowed(destino)) e = win::kErrorSuccess;
  if (e == win::kErrorAlreadyExists || e == win::kErrorFileExists) {
    puesto = os_error(e);
  } else if (e != win::kErrorSuccess) {
    e = win::CreateHardLinkW(destino, parte, true);
    if (e == win::kErrorSuccess) {
      win::DeleteFileW(parte);
    } else if (e == win::kErrorAlreadyExists || e == win::kErrorFileExists) {
      puesto = os_error(e);
    } else if (exists_unfollowed(destino)) {
      puesto = own_error(kYaExiste, true);
    } else {
      puesto = os_error(e);
    }
  }
  if (puesto) {
    win::DeleteFileW(parte);
    return puesto;
  }
  if (solo_lectura) {
    if (auto a = win::GetFileAttributesW(destino)) win::SetFileAttributesW(destino, *a | win::kFileAttributeReadonly);
  }

  if (solo_lectura) win::SetFileAttributesW(origen, info->atributos & ~win::kFileAttributeReadonly);
  if (auto e2 = win::DeleteFileW(origen)) {
    remove_ours(destino);
    if (solo_lectura) win::SetFileAttributesW(origen, info->atributos);
    return os_error(e2);
  }
  return std::nullopt;
}

}  // namespace acciones
