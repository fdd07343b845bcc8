// Where the video tool comes from, as the build set it. Kept alone in its file
// so the test program can link its own loopback source in its place.
#include "limpieza/herramienta_video.h"

#ifndef QUORVANE_FFMPEG_FIJADA
#define QUORVANE_FFMPEG_FIJADA \
  "https://descargas.quorvane.app/ffmpeg/ffmpeg-n9.1-7-gb19b76de55-win64-lgpl-shared-9.1.zip"
#endif
#ifndef QUORVANE_FFMPEG_SHA256
// Set by the release build to the digest of the pinned archive; this one
// matches nothing, so a build without it never runs a downloaded tool.
#define QUORVANE_FFMPEG_SHA256 "0000000000000000000000000000000000000000000000000000000000000000"
#endif
#ifndef QUORVANE_FFMPEG_SUMAS
#define QUORVANE_FFMPEG_SUMAS "https://descargas.quorvane.app/ffmpeg/checksums.sha256"
#endif
#ifndef QUORVANE_FFMPEG_NUEVA
#define QUORVANE_FFMPEG_NUEVA "https://descargas.quorvane.app/ffmpeg/ffmpeg-n9.1-latest-win64-lgpl-shared-9.1.zip"
#endif
#ifndef QUORVANE_FFMPEG_CONOCIDOS
// Comma-separated digests of newer builds this program accepts.
#define QUORVANE_FFMPEG_CONOCIDOS ""
#endif

namespace limpieza {

FuenteVideo default_video_source() {
  FuenteVideo f;
  f.fijada = QUORVANE_FFMPEG_FIJADA;
  f.digesto_fijado = QUORVANE_FFMPEG_SHA256;
  f.sumas = QUORVANE_FFMPEG_SUMAS;
  f.nueva = QUORVANE_FFMPEG_NUEVA;
  f.digestos_conocidos = known_digests(QUORVANE_FFMPEG_CONOCIDOS);
  return f;
}

}  // namespace limpieza
