#include "plataforma/archivos_atomicos.h"

#include <atomic>
#include <string>

#include "win/archivos.h"
#include "win/carpeta_actual.h"
#include "win/consola.h"
#include "win/entorno.h"
#include "win/ruta_windows.h"

namespace plataforma {

namespace {

std::atomic<std::uint64_t> contador_temporales{0};

// A long target name must not make the temporary's name too long for the
// file system: the name part is cut (on a character boundary) first.
std::string_view base_temporal(std::string_view nombre) {
  constexpr std::size_t kMaximo = 200;
  if (nombre.size() <= kMaximo) return nombre;
  std::size_t corte = kMaximo;
  while (corte > 0 && (static_cast<unsigned char>(nombre[corte]) & 0xC0) == 0x80) --corte;
  return nombre.substr(0, corte);
}

bool solo_cifras(std::string_view s, std::size_t hasta) {
  if (s.empty() || s.size() > hasta) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

win::CodigoError write_file_atomically_with(std::string_view carpeta, std::string_view nombre,
                                            const std::function<win::CodigoError(win::Archivo&)>& escribir,
                                            win::Seguridad seguridad, std::string_view nombre_temporal,
                                            Vaciado vaciado) {
  const std::string destino = win::join_path(carpeta, nombre);
  const std::string temporal = !nombre_temporal.empty() ? win::join_path(carpeta, nombre_temporal)
                                                        : win::join_path(carpeta, base_temporal(nombre)) + "." +
                                                              std::to_string(win::GetCurrentProcessId()) + "-" +
                                                              std::to_string(contador_temporales.fetch_add(1)) + ".tmp";
  auto a = win::Archivo::CreateFileW(temporal, win::kGenericWrite, win::kCreateAlways, seguridad);
  if (!a) return a.error();
  auto fallo = [&](win::CodigoError e) {
    a->close();
    win::DeleteFileW(temporal);
    return e;
  };
  if (win::CodigoError e = escribir(*a)) return fallo(e);
  if (vaciado == Vaciado::al_disco)
    if (win::CodigoError e = a->FlushFileBuffers()) return fallo(e);
  if (win::CodigoError e = a->rename_open(destino, true)) return fallo(e);
  // Renamed already: the new file is in place even when the close fails.
  return a->close();
}

win::CodigoError write_file_atomically(std::string_view carpeta, std::string_view nombre, std::string_view contenido,
                                       win::Seguridad seguridad) {
  return write_file_atomically_with(
      carpeta, nombre, [contenido](win::Archivo& a) { return a.write_all(contenido); }, seguridad);
}

namespace {

// The folder part of a full path ("C:\a\b" -> "C:\a"), or nothing.
std::optional<std::string> carpeta_de(std::string_view ruta) {
  const std::size_t corte = ruta.find_last_of('\\');
  if (corte == std::string_view::npos) return std::nullopt;
  return std::string(ruta.substr(0, corte));
}

bool es_absoluta(std::string_view r) { return (r.size() >= 3 && r[1] == ':' && r[2] == '\\') || r.starts_with("\\\\"); }

// Where a name leads once its links are followed: the last target is named
// even when it is missing (a missing target is created, as a missing name is).
win::Resultado<std::string> destino_final(std::string_view ruta) {
  constexpr int kEnlacesMaximos = 40;  // what the system itself follows
  std::string actual(ruta);
  for (int i = 0; i < kEnlacesMaximos; ++i) {
    auto atributos = win::GetFileAttributesW(actual);
    if (!atributos || !(*atributos & win::kFileAttributeReparsePoint)) return actual;
    auto destino = win::read_link_target(actual);
    if (!destino) return win::Resultado<std::string>::fallo(destino.error());
    if (es_absoluta(*destino)) {
      actual = *destino;
      continue;
    }
    // Relative to the folder the link really is in.
    auto carpeta = carpeta_de(actual);
    if (!carpeta) return win::Resultado<std::string>::fallo(win::kErrorInvalidName);
    auto real = win::final_path_name(*carpeta);
    auto junta = win::GetFullPathNameW(win::join_path(real ? *real : *carpeta, *destino));
    if (!junta) return win::Resultado<std::string>::fallo(junta.error());
    actual = *junta;
  }
  return win::Resultado<std::string>::fallo(win::kErrorCantResolveFilename);
}

}  // namespace

win::CodigoError write_named_output(std::string_view ruta, std::string_view contenido, win::Seguridad seguridad) {
  // What the name leads to decides, links followed: a device, a pipe or a
  // socket is written into and a file is replaced where it is, the link left
  // as it is.
  auto seguido = win::GetFileInformation(ruta, true);
  const bool dispositivo = seguido && (seguido->atributos & win::kFileAttributeDevice);
  // A folder is never a document, as Windows will not open one to write.
  if (seguido && (seguido->atributos & win::kFileAttributeDirectory)) return win::kErrorAccessDenied;
  if (seguido) {
    // Opened without truncating: a file found here is left for the rename.
    auto a = win::Archivo::CreateFileW(ruta, win::kGenericWrite, win::kOpenExisting);
    if (a) {
      const win::DWORD tipo = win::GetFileType(*a);
      if (tipo == win::kFileTypeChar || tipo == win::kFileTypePipe) {
        const win::CodigoError e = a->write_all(contenido);
        const win::CodigoError c = a->close();
        return e != win::kErrorSuccess ? e : c;
      }
    }
    // A block device is neither written nor replaced; a fifo nobody reads or
    // a socket nobody listens to fails as its open failed.
    if (dispositivo) return a ? win::kErrorAccessDenied : a.error();
  }
  auto destino = destino_final(ruta);
  if (!destino) return destino.error();
  auto carpeta = carpeta_de(*destino);
  if (!carpeta) return win::kErrorInvalidName;
  return write_file_atomically(*carpeta + "\\", std::string_view(*destino).substr(carpeta->size() + 1), contenido,
                               seguridad);
}

std::optional<std::uint32_t> temporary_file_owner(std::string_view nombre) {
  constexpr std::string_view kFin = ".tmp";
  if (nombre.size() <= kFin.size() || nombre.substr(nombre.size() - kFin.size()) != kFin) return std::nullopt;
  const std::string_view resto = nombre.substr(0, nombre.size() - kFin.size());
  const auto punto = resto.rfind('.');
  if (punto == std::string_view::npos || punto == 0) return std::nullopt;
  std::string_view pid = resto.substr(punto + 1);
  if (const auto guion = pid.find('-'); guion != std::string_view::npos) {
    if (!solo_cifras(pid.substr(guion + 1), 20)) return std::nullopt;
    pid = pid.substr(0, guion);
  }
  if (!solo_cifras(pid, 10)) return std::nullopt;
  const unsigned long long n = std::stoull(std::string(pid));
  if (n == 0 || n > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

std::size_t remove_stale_temporaries(std::string_view carpeta) {
  auto h = win::FindFirstFileExW(carpeta);
  if (!h) return 0;
  const std::uint32_t yo = win::GetCurrentProcessId();
  std::size_t quitados = 0;
  win::WIN32_FIND_DATAW d;
  while (h->FindNextFileW(d)) {
    if (d.dwFileAttributes & win::kFileAttributeDirectory) continue;
    auto duenio = temporary_file_owner(d.cFileName);
    if (!duenio || *duenio == yo || win::process_is_running(*duenio)) continue;
    if (win::DeleteFileW(win::join_path(carpeta, d.cFileName)) == win::kErrorSuccess) ++quitados;
  }
  return quitados;
}

win::CodigoError flush_file_to_disk(std::string_view ruta) {
  auto atributos = win::GetFileAttributesW(ruta);
  if (!atributos) return atributos.error();
  const bool solo_lectura = *atributos & win::kFileAttributeReadonly;
  if (solo_lectura) {
    if (win::CodigoError e = win::SetFileAttributesW(ruta, *atributos & ~win::kFileAttributeReadonly)) return e;
  }
  win::CodigoError resultado;
  {
    auto a = win::Archivo::CreateFileW(ruta, win::kGenericWrite, win::kOpenExisting);
    resultado = a ? a->FlushFileBuffers() : a.error();
  }
  if (solo_lectura) {
    auto otra_vez = win::GetFileAttributesW(ruta);
    if (!otra_vez) return otra_vez.error();
    win::SetFileAttributesW(ruta, *otra_vez | win::kFileAttributeReadonly);
  }
  return resultado;
}

}  // namespace plataforma
