#pragma once
// Playing time and codec test of video files, read from their container
// headers (no decoding). Both open the file for reading only and close it
// before returning; they keep no state and may run on many threads at once.
#include <optional>
#include <string_view>

#include "win/archivos.h"

namespace medios {

// Seconds of an MP4, M4V, MOV, MKV or WebM file, chosen by the extension in
// any case; nothing for every failure and for every other extension (AVI too).
std::optional<double> video_duration_seconds(std::string_view ruta);
// The same read from a file already open (`nombre` gives the extension).
std::optional<double> held_video_duration_seconds(win::Archivo& archivo, std::string_view nombre);

// Whether the video is already in HEVC, AV1, VP9 or Dolby Vision. A file
// that cannot be read counts as not efficient.
bool video_in_efficient_codec(std::string_view ruta);

}  // namespace medios
