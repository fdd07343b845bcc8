/*
 * Opens a video file, or takes one already open, picks the container reader by extension and
 * returns its playing time or a codec verdict. ISO media files go to their reader through a
 * callback that reads on demand; the others are judged from one read of their first bytes. A
 * failed open, size query or read ends as nothing or false, with no error passed up.
 */
#include "lib/ascii.h"
#include "medios/duracion.h"

#include <string>

#include "hallazgos/contenido.h"
#include "medios/contenedor.h"
#include "win/archivos.h"
#include "plataforma/texto.h"

namespace medios {
namespace {

std::optional<win::Archivo> open_video(std::string_view ruta) {
  auto a = win::Archivo::CreateFileW(hallazgos::extended_path(ruta), win::kGenericRead, win::kOpenExisting,
                                     win::kFileFlagOpenNoRecall);
  if (!a) return std::nullopt;
  return std::move(*a);
}

// Short reads are repeated; a count below `tam` only at the end of the file.
LeerEn reader_of(win::Archivo& a) {
  // The lambda holds `a` by reference, so the callback must not outlive the open file.
  return [&a](std::uint64_t desde, char* datos, std::size_t tam) -> std::optional<std::size_t> {
    std::size_t hecho = 0;
    while (hecho < tam) {
      const auto n = a.read_at(desde + hecho, datos + hecho, tam - hecho);
      if (!n) return std::nullopt;
      if (*n == 0) break;
      hecho += *n;
    }
    return hecho;
  };
}

std::optional<std::string> read_start(win::Archivo& a, std::size_t tam) {
  std::string b(tam, '\0');
  const auto n = reader_of(a)(0, b.data(), tam);
  if (!n) return std::nullopt;
  // Shrunk to what the file gave: a 10,000 byte file leaves 10,000 bytes, an empty one an empty
  // string rather than nothing.
  b.resize(*n);
  return b;
}

}  // namespace

std::optional<double> video_duration_seconds(std::string_view ruta) {
  auto a = open_video(ruta);
  if (!a) return std::nullopt;
  return held_video_duration_seconds(*a, ruta);
}

std::optional<double> held_video_duration_seconds(win::Archivo& archivo, std::string_view nombre) {
  const auto tam = archivo.GetFileSizeEx();
  if (!tam) return std::nullopt;
  const std::string e = lib::lower_extension(nombre);
  if (e == "mkv" || e == "webm") {
    const auto inicio = read_start(archivo, kLecturaMatroska);
    if (!inicio) return std::nullopt;
    return matroska_duration(*inicio);
  }
  if (e == "mp4" || e == "m4v" || e == "mov") {
    // A box header takes at least eight bytes, so a smaller file is not walked.
    if (*tam < 8) return std::nullopt;
    return mp4_duration(reader_of(archivo), *tam);
  }
  return std::nullopt;
}

bool video_in_efficient_codec(std::string_view ruta) {
  auto a = open_video(ruta);
  if (!a) return false;
  // Only the last four characters are compared, so ".webm" arrives as "webm" and goes, like ".mkv"
  // and ".avi", to the byte search below.
  const std::string minusculas = plataforma::ascii_lower(ruta.substr(ruta.size() >= 4 ? ruta.size() - 4 : 0));
  if (minusculas == ".mp4" || minusculas == ".m4v" || minusculas == ".mov") {
    const auto tam = a->GetFileSizeEx();
    return tam && mp4_efficient_codec(reader_of(*a), *tam);
  }
  const auto inicio = read_start(*a, kLecturaCodecMatroska);
  return inicio && matroska_efficient_codec(*inicio);
}

}  // namespace medios
