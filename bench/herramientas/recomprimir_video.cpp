// The video tool's fetch and one video's re-encoding, as bench/compare/video.sh
// times them:
//   recomprimir_video descargar DATOS DIRECCION SHA256 CA   (fetch, digest, unpack)
//   recomprimir_video achicar FFMPEG VIDEO                  (the whole kind on one video)
// Paths are Windows paths of the drive map.

#include <atomic>
#include <cstdio>
#include <string>

#include "limpieza/ejecutor.h"
#include "limpieza/herramienta_video.h"
#include "win/archivos.h"

int main(int argc, char** argv) {
  const std::string modo = argc > 1 ? argv[1] : "";
  std::atomic<bool> parar{false};
  if (modo == "descargar" && argc == 6) {
    limpieza::FuenteVideo f;
    f.fijada = argv[3];
    f.digesto_fijado = argv[4];
    f.autoridad = argv[5];
    const auto r = limpieza::ensure_ffmpeg(argv[2], {}, "", parar, f);
    if (!r.ruta) std::fprintf(stderr, "%s\n", r.error.c_str());
    return r.ruta ? 0 : 1;
  }
  if (modo == "achicar" && argc == 4) {
    corrida::Hallazgo h;
    h.regla = "videos_achicables";
    h.accion = "comprimir_video";
    corrida::Item i;
    i.ruta = argv[3];
    auto info = win::GetFileInformation(i.ruta);
    i.bytes = i.local = info ? info->tam : 0;
    h.items = {i};
    const auto r = limpieza::run_cleanup_actions(h, {0}, 1, std::string(argv[2]), false, parar, {});
    for (const auto& t : r.fallidos) std::fprintf(stderr, "%s\n", t.c_str());
    std::printf("ahorrados %llu bytes\n", static_cast<unsigned long long>(r.bytes));
    return r.hechos == 1 ? 0 : 1;
  }
  std::fprintf(stderr, "uso: recomprimir_video descargar DATOS DIRECCION SHA256 CA | achicar FFMPEG VIDEO\n");
  return 2;
}
