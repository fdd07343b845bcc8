#pragma once
// Re-encoding large videos with the outside tool: a smaller MP4 beside the
// original, kept only when no track is lost and it is as long, and only then
// the original goes to the Recycle Bin.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "corrida/tipos.h"
#include "limpieza/ejecutor.h"
#include "limpieza/herramienta_video.h"
#include "win/archivos.h"
#include "win/bajo_raiz.h"

namespace limpieza {

struct Codificador {
  std::string nombre;
  std::vector<std::string> calidad;
  bool etiqueta_hvc1 = false;
};
// In probe order: three hardware HEVC encoders, then two software ones.
const std::vector<Codificador>& video_encoders();
// The row of a name; a name outside the table gets the libsvtav1 row.
Codificador encoder_row(std::string_view nombre);

// "<folder>\<stem> (Quorvane).mp4", or " (Quorvane N).mp4" from 2 while the
// name is taken; nothing without a parent folder.
std::optional<std::string> shrunk_video_name(std::string_view video);
// "<stem of the new name> (a medias).mp4" in the same folder; from 2 on,
// " (a medias N).mp4" (a taken temporary name is never overwritten).
std::string partial_video_name(std::string_view nuevo, std::uint64_t n = 1);

// Sets only the last-write time, then closes the file; 0 and all ones refused.
win::CodigoError restore_file_times(win::Archivo archivo, win::FileTime ultima_escritura);

// What a shrink reports through: the executor's sink and totals, the
// position of the video and its item.
struct ContextoVideo {
  const ProgressSink* sink = nullptr;
  std::uint64_t total = 0;
  const std::atomic<std::uint64_t>* bytes = nullptr;
  std::uint64_t bytes_total = 0;
  std::uint64_t indice = 0;
  const corrida::Item* item = nullptr;
};

// The new file's path, or the reason it was not made (nothing of the user's
// touched then, and no temporary file left).
// `video` is held as checked; the new file is made beside it in its held
// folder and never replaces anything.
std::variant<std::string, std::string> shrink_video(const ProgramasVideo& herramienta, const win::ItemAbierto& video,
                                                    std::string_view codificador, double duracion,
                                                    const std::atomic<bool>& parar, const ContextoVideo& contexto);

// The first encoder whose one-second probe ends with 0 within 30 s.
std::optional<std::string> probe_video_encoder(const ProgramasVideo& herramienta);

}  // namespace limpieza
