#pragma once
// Tags and playing time of audio files (MP3, M4A, AAC, Ogg Vorbis, Opus,
// FLAC, WAV, AIFF) through TagLib, reading through the file layer with an
// 8 KiB buffer. WMA files are never opened.
#include <optional>
#include <string>
#include <string_view>

namespace medios {

struct AudioTags {
  std::string artista;  // first track-artist item, UTF-8
  std::string titulo;   // first track-title item, UTF-8
  double segundos = 0;  // the audio properties' length, fractions included
};

// Nothing for an unknown format, a file that cannot be read, a file without
// tags, or a tag without both items.
std::optional<AudioTags> read_audio_tags(std::string_view ruta);

}  // namespace medios
