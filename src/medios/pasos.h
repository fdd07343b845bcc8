#pragma once
// The media findings: videos worth re-encoding (`videos_achicables`) and the
// same song or video kept in another format (`medios_repetidos`).
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corrida/analisis.h"
#include "escaneo/tipos.h"
#include "hallazgos/pasos.h"
#include "medios/etiquetas.h"

namespace medios {

// The file readers the steps use; the tests may put others in their place.
struct Lectores {
  std::function<std::optional<double>(std::string_view)> duracion;
  std::function<bool(std::string_view)> eficiente;
  std::function<std::optional<AudioTags>(std::string_view)> etiquetas;
  // Two files of one size with the same bytes; none: never.
  std::function<bool(std::string_view, std::string_view)> mismo_contenido;
};
Lectores file_readers();

struct VideoShrinkCandidate {
  escaneo::LargeFileEntry archivo;
  double segundos = 0;
  std::uint64_t estimado = 0;  // bytes after re-encoding
  std::uint64_t ahorro() const { return archivo.bytes > estimado ? archivo.bytes - estimado : 0; }
};

// Each entry that passes every test, handed to `dar` in list order.
void video_shrink_candidates(std::span<const escaneo::LargeFileEntry> lista, const Lectores& lectores,
                             const std::function<void(VideoShrinkCandidate)>& dar);

struct MediaVersionRecord {
  escaneo::LargeFileEntry archivo;
  std::string clave;  // "a|artist|title" or "v|title"
  double segundos = 0;
};

// On the worker pool; the records in the order of the input.
std::vector<MediaVersionRecord> media_versions_pass(std::span<const escaneo::LargeFileEntry> lista,
                                                    const Lectores& lectores);

void videos_to_shrink_step(const corrida::FindingsInput& e, hallazgos::Trabajo& t, const Lectores& lectores);
void media_versions_step(const corrida::FindingsInput& e, hallazgos::Trabajo& t, const Lectores& lectores);
// With the file readers, as the run's steps.
void videos_to_shrink_step(const corrida::FindingsInput& e, hallazgos::Trabajo& t);
void media_versions_step(const corrida::FindingsInput& e, hallazgos::Trabajo& t);

}  // namespace medios
