#pragma once
// The outside video tool (ffmpeg.exe, ffprobe.exe and their DLLs): fetched
// once into "<data>\ffmpeg\bin", its digest checked, the checked archive kept
// as "<data>\ffmpeg\ffmpeg.zip" and every unpacked file's SHA-256 written to
// "<data>\ffmpeg\bin.sha256" (for sha256sum). Before each use bin must hold
// exactly the archive's files, each with its digest; else the tool is absent
// and fetched again.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "limpieza/ejecutor.h"
#include "win/archivos.h"

namespace limpieza {

inline constexpr std::uint64_t kTamEsperadoFfmpeg = 82'792'908;
inline constexpr std::uint64_t kTamRechazoFfmpeg = 248'378'725;  // over three times the expected size
inline constexpr std::size_t kPiezaFfmpeg = 262'144;

// Where the tool comes from. The build's values by default; tests serve
// their own over loopback with their own certificate authority.
struct FuenteVideo {
  std::string fijada;          // the pinned build
  std::string digesto_fijado;  // its SHA-256, 64 lower-case hex
  std::string sumas;           // the publisher's checksum list of its newest builds
  std::string nueva;           // the newest build of the series
  // The newest build is taken only when its digest is one of these: a
  // checksum list from the same server never vouches for code on its own.
  std::vector<std::string> digestos_conocidos;
  std::string autoridad;         // CA file for TLS; empty: the system's
  long segundos_sin_datos = 60;  // a stalled transfer ends after this
};
FuenteVideo default_video_source();
// The lower-cased digests of a comma-separated list, blanks around each dropped.
std::vector<std::string> known_digests(std::string_view lista);

// "<data>\ffmpeg\bin\ffmpeg.exe" when the kept archive's digest is the pinned
// build's or a known one of `fuente`, and bin holds the archive's wanted files
// and nothing else, each with the digest it has in the archive.
std::optional<std::string> ffmpeg_exe_path(std::string_view carpeta_datos,
                                           const FuenteVideo& fuente = default_video_source());

struct HerramientaVideo {
  std::optional<std::string> ruta;  // ffmpeg.exe
  std::string error;                // when there is no path
};

// Both programs of the tool held open: what starts is that very file, never
// a path resolved again. The paths only name them.
struct ProgramasVideo {
  std::string ffmpeg_ruta, ffprobe_ruta;
  win::Archivo ffmpeg, ffprobe;
};
// The programs ffmpeg_exe_path or ensure_ffmpeg last checked at `ffmpeg`;
// for a path they never checked, ffmpeg.exe and the ffprobe.exe beside it
// held as they are now (each folder reached without following a link).
// Nothing when either is missing or not a plain file.
std::shared_ptr<const ProgramasVideo> hold_video_tool(std::string_view ffmpeg);

// Fetches and unpacks the tool; progress goes to `emisor` once per piece
// received ({0, 1, bytes, expected size, texto}). Nothing is written to disk
// before the digest matched; an existing bin is replaced only at the end.
HerramientaVideo ensure_ffmpeg(std::string_view carpeta_datos, const ProgressSink& emisor, std::string_view texto,
                               const std::atomic<bool>& parar, const FuenteVideo& fuente = default_video_source());

// The lower-cased digest of the first line naming `nombre` with a 64-digit
// hexadecimal digest ("<hex> [*]name"), or nothing.
std::optional<std::string> digest_from_checksum_list(std::string_view lista, std::string_view nombre);

}  // namespace limpieza
