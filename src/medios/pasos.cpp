/*
 * Builds two findings from the media files of the walk: videos whose bit rate leaves room for
 * re-encoding, and songs or videos held more than once. The first filters entries one by one and
 * sorts them by the bytes saved. The second turns entries into records with a key and a duration
 * on the worker pool, sorts them so that likely matches become neighbours, and cuts the sorted
 * list into groups from which one copy stays. File access goes through the `Lectores` passed in,
 * and a finding is added only when its total reaches a minimum.
 */
#include "medios/pasos.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "escaneo/texto.h"
#include "hallazgos/copias.h"
#include "hallazgos/hallazgo.h"
#include "escaneo/paralelo.h"
#include "idioma/idioma.h"
#include "medios/duracion.h"
#include "medios/titulos.h"
#include "win/archivos.h"

namespace medios {
namespace {

using u64 = std::uint64_t;

// Bytes: 300 MiB, the smallest video looked at.
constexpr u64 kVideoMinimo = 314'572'800;
// Bits per second; a video at or below this rate is left as it is.
constexpr double kTasaMinima = 6'000'000;
// Bytes per second assumed after re-encoding, which is 4,000,000 bits per second. Mind the unit
// when comparing it with the rate above.
constexpr double kBytesPorSegundo = 500'000;
// Bytes: 150 MiB that a single video must save, then the 500 MiB and 50 MiB that the two findings
// must reach in total.
constexpr u64 kAhorroMinimo = 157'286'400;
constexpr u64 kTotalVideos = 524'288'000;
constexpr u64 kTotalVersiones = 52'428'800;
// Seconds allowed between neighbours in the sorted list, not between the ends of a group.
constexpr double kPasoDuracion = 2.0;

// Gives the extension without its dot, as audio_extension expects it; video_extension takes the
// whole path and compares with the dot.
std::string extension_of(const std::string& minusculas) {
  const auto p = minusculas.rfind('.');
  return p == std::string::npos ? std::string() : minusculas.substr(p + 1);
}

bool video_extension(const std::string& minusculas) {
  for (const char* e : {".mp4", ".m4v", ".mov", ".mkv", ".webm", ".avi"})
    if (minusculas.ends_with(e)) return true;
  return false;
}

bool audio_extension(const std::string& e) {
  for (const char* a : {"mp3", "m4a", "aac", "ogg", "wav", "wma", "flac", "opus", "aiff"})
    if (e == a) return true;
  return false;
}

// The file name without its folder and its last extension.
std::string stem(std::string_view ruta) {
  // Both separators count, and the folder is cut first so that a dot in a folder name is not taken
  // for the extension's.
  const auto barra = ruta.find_last_of("\\/");
  std::string_view n = barra == std::string_view::npos ? ruta : ruta.substr(barra + 1);
  if (const auto p = n.rfind('.'); p != std::string_view::npos) n = n.substr(0, p);
  return std::string(n);
}

// Names that cameras, phones and screen recorders give.
bool camera_title(std::string_view titulo) {
  // Expects a title already folded to lower case. Such names number recordings instead of naming
  // them, so equal ones would not point to the same video.
  for (const char* p : {"vid", "mov", "img", "dsc", "gopr", "dji", "pxl", "clip"})
    if (titulo.starts_with(p)) return true;
  return false;
}

// Gives the record by which an entry is grouped, or nothing when its name or tags say too little
// to compare. Audio is keyed by its tags, the rest by file name; the prefixes "a|" and "v|" keep a
// song and a video of one title in separate groups.
std::optional<MediaVersionRecord> version_record(const escaneo::LargeFileEntry& f, const Lectores& l) {
  // Such an entry would add 0 to the finding's total, so its file is not opened.
  if (f.local == 0) return std::nullopt;
  const std::string minusculas = escaneo::minusculas(f.ruta);
  if (audio_extension(extension_of(minusculas))) {
    const auto tags = l.etiquetas(f.ruta);
    if (!tags || tags->artista.empty() || tags->titulo.empty()) return std::nullopt;
    // The title keeps its numbers, so two parts of a work stay apart; the artist goes through the
    // normalization that drops short numbers.
    const std::string titulo = media_title_key(tags->titulo);
    if (titulo.empty()) return std::nullopt;
    std::string clave = "a|" + normalize_media_title(tags->artista) + "|" + titulo;
    // Written as `!(x > 5)` so that a NaN length fails too. The key has three fixed bytes, so
    // artist and title need four between them: "a|x|ab" has 6 and is dropped.
    if (!(tags->segundos > 5) || clave.size() <= 6) return std::nullopt;
    return MediaVersionRecord{f, std::move(clave), tags->segundos};
  }
  // The name is tested before the duration is asked for, which saves opening files that would be
  // dropped anyway.
  const std::string titulo = media_title_key(stem(f.ruta));
  if (titulo.size() < 6 || camera_title(titulo)) return std::nullopt;
  const auto s = l.duracion(f.ruta);
  if (!s || !(*s > 5)) return std::nullopt;
  return MediaVersionRecord{f, "v|" + titulo, *s};
}

// `local` starts as the entry's own value and is what the steps add up; the shrink step replaces
// it with the saving.
corrida::Item item_of(const escaneo::LargeFileEntry& f) {
  corrida::Item it;
  it.ruta = f.ruta;
  it.bytes = f.bytes;
  it.local = f.local;
  it.modificado = f.modificado;
  it.clase = 1;
  return it;
}

std::string saving_note(const VideoShrinkCandidate& c) {
  // Rounded to whole minutes, but at least 1: 100 s show as 2, and 20 s as 1 instead of 0.
  const double minutos = std::max(1.0, std::round(c.segundos / 60.0));
  return idioma::fill_text_placeholders(
      "Se ganan unos {ahorro}: pasa de {antes} a unos {despues} ({min} min de video)",
      "You gain about {ahorro}: it goes from {antes} to about {despues} ({min} min of video)",
      {{"ahorro", idioma::format_size_gb_mb(c.ahorro())},
       {"antes", idioma::format_size_gb_mb(c.archivo.bytes)},
       {"despues", idioma::format_size_gb_mb(c.estimado)},
       {"min", std::to_string(static_cast<u64>(minutos))}});
}

// Compared block by block: equal sizes are rare within a group.
bool same_bytes(std::string_view a, std::string_view b) {
  constexpr win::DWORD abrir = win::kFileFlagOpenNoRecall | win::kFileFlagSequentialScan;
  auto x = win::Archivo::CreateFileW(a, win::kGenericRead, win::kOpenExisting, abrir);
  auto y = win::Archivo::CreateFileW(b, win::kGenericRead, win::kOpenExisting, abrir);
  if (!x || !y) return false;
  const auto tx = x->GetFileSizeEx(), ty = y->GetFileSizeEx();
  // Different sizes settle it without reading any content.
  if (!tx || !ty || *tx != *ty) return false;
  constexpr std::size_t kBloque = 1 << 20;
  std::vector<char> bx(kBloque), by(kBloque);
  for (std::uint64_t desde = 0; desde < *tx;) {
    const auto n = x->read_at(desde, bx.data(), kBloque);
    if (!n || *n == 0) return false;
    // The second file is asked for exactly the bytes the first one gave, so both buffers cover the
    // same range. A failed or shorter read counts as different, which only weakens the note from
    // "same" to "similar".
    const auto m = y->read_at(desde, by.data(), *n);
    if (!m || *m != *n || std::memcmp(bx.data(), by.data(), *n) != 0) return false;
    desde += *n;
  }
  return true;
}

}  // namespace

Lectores file_readers() { return {video_duration_seconds, video_in_efficient_codec, read_audio_tags, same_bytes}; }

// The tests that need only the entry come first, then the duration, and the codec last, so most of
// the file reading is spared for entries that fail early. Example: 1,000,000,000 bytes over 600 s
// give about 13.3 million bits per second, above the limit; the estimate is 300,000,000 bytes and
// the saving 700,000,000, so it is handed on.
void video_shrink_candidates(std::span<const escaneo::LargeFileEntry> lista, const Lectores& l,
                             const std::function<void(VideoShrinkCandidate)>& dar) {
  for (const auto& f : lista) {
    if (f.local == 0 || f.bytes < kVideoMinimo) continue;
    // Looked for in the whole path, folders included, and with this exact case.
    if (f.ruta.find("(Quorvane)") != std::string::npos) continue;
    if (!video_extension(escaneo::minusculas(f.ruta))) continue;
    const auto s = l.duracion(f.ruta);
    // A header claiming no playing time would offer the whole file as saving.
    if (!s || !(*s > 0) || !std::isfinite(*s)) continue;
    if (l.eficiente(f.ruta)) continue;
    const double tasa = static_cast<double>(f.bytes) * 8.0 / *s;
    if (!(tasa > kTasaMinima)) continue;
    const double e = *s * kBytesPorSegundo;
    // Converting a double outside the range of u64 is undefined in C++, so an estimate that large
    // is set to the maximum first.
    const u64 estimado = e >= 18'446'744'073'709'551'615.0 ? UINT64_MAX : static_cast<u64>(e);
    // 10 x estimate <= 7 x size, in 128 bits so that no size wraps.
    if (static_cast<unsigned __int128>(estimado) * 10 > static_cast<unsigned __int128>(f.bytes) * 7) continue;
    VideoShrinkCandidate c{f, *s, estimado};
    if (c.ahorro() < kAhorroMinimo) continue;
    dar(std::move(c));
  }
}

std::vector<MediaVersionRecord> media_versions_pass(std::span<const escaneo::LargeFileEntry> lista, const Lectores& l) {
  // One slot per entry, made before the workers start: each writes only its own index, so no lock
  // is needed and the order of the input survives. The readers in `l` are called from the workers
  // and must stand parallel calls.
  std::vector<std::optional<MediaVersionRecord>> hechos(lista.size());
  escaneo::for_each_index(lista.size(), [&](std::size_t k) { hechos[k] = version_record(lista[k], l); });
  std::vector<MediaVersionRecord> r;
  for (auto& h : hechos)
    if (h) r.push_back(std::move(*h));
  return r;
}

void videos_to_shrink_step(const corrida::FindingsInput& e, hallazgos::Trabajo& t, const Lectores& l) {
  const auto& lista = e.walk.media_files;
  if (lista.empty()) return;
  std::vector<VideoShrinkCandidate> candidatos;
  video_shrink_candidates(lista, l, [&](VideoShrinkCandidate c) { candidatos.push_back(std::move(c)); });
  // Largest saving first; equal savings keep the order of the walk.
  std::stable_sort(candidatos.begin(), candidatos.end(),
                   [](const auto& a, const auto& b) { return a.ahorro() > b.ahorro(); });
  std::vector<corrida::Item> items;
  u64 total = 0;
  for (const auto& c : candidatos) {
    corrida::Item it = item_of(c.archivo);
    // The finding counts the bytes gained, not the size of the video, which remains in `bytes`.
    it.local = c.ahorro();
    it.nota = saving_note(c);
    total += it.local;
    items.push_back(std::move(it));
  }
  // Three videos saving 160 MiB each make 480 MiB and give no finding; a fourth brings 640 MiB and
  // all four are listed.
  if (total < kTotalVideos) return;
  t.hallazgos.push_back(hallazgos::make_finding(
      "videos_achicables",
      hallazgos::make_finding_texts(
          "Videos que se pueden achicar",
          "Videos grabados con mucha más calidad de la que se ve (del celular, de la cámara o de la pantalla). "
          "Quorvane los recomprime con la placa de video: se ven igual y ocupan mucho menos. El original va a la "
          "papelera recién cuando el nuevo está listo y comprobado.",
          "revisar", "comprimir_video"),
      std::nullopt, std::nullopt, std::move(items)));
}

void media_versions_step(const corrida::FindingsInput& e, hallazgos::Trabajo& t, const Lectores& l) {
  const auto& lista = e.walk.media_files;
  if (lista.empty()) return;
  auto registros = media_versions_pass(lista, l);
  if (registros.size() < 2) return;
  // Puts equal keys side by side with rising durations, which lets the loop below form groups by
  // looking only at the record before. The groups hold pointers into `registros`, so it must not
  // be changed or sorted again from here on.
  std::stable_sort(registros.begin(), registros.end(), [](const auto& a, const auto& b) {
    if (a.clave != b.clave) return a.clave < b.clave;
    return a.segundos < b.segundos;
  });
  std::vector<std::vector<const MediaVersionRecord*>> grupos;
  std::vector<const MediaVersionRecord*> actual;
  // Each record is compared with its neighbour, so a group can span more than the step: 200, 201.5
  // and 203 s form one group, and 206 s starts the next.
  for (std::size_t k = 0; k < registros.size(); ++k) {
    const auto& r = registros[k];
    if (k > 0 && r.clave == registros[k - 1].clave &&
        std::abs(r.segundos - registros[k - 1].segundos) <= kPasoDuracion) {
      actual.push_back(&r);
      continue;
    }
    if (actual.size() >= 2) grupos.push_back(std::move(actual));
    // Gives `actual` a new content whether it was moved away above or held a lone record that is
    // now dropped.
    actual = {&r};
  }
  // The last group has no later record to close it.
  if (actual.size() >= 2) grupos.push_back(std::move(actual));
  std::vector<corrida::Item> items;
  std::vector<std::string> guardadas;
  u64 total = 0;
  const auto personales = hallazgos::user_folder_paths();
  for (auto& g : grupos) {
    // Largest file first, so size decides the order in which the copies reach kept_then_offered.
    std::stable_sort(g.begin(), g.end(),
                     [](const auto* a, const auto* b) { return a->archivo.bytes > b->archivo.bytes; });
    // The copy kept by the pictures' rule: a backup's is never offered.
    std::vector<hallazgos::CopyPlace> lugares;
    // Filled in the order of `g`, because the indexes in `orden` are used on `g` below.
    for (const auto* r : g) lugares.push_back(hallazgos::copy_place(r->archivo.ruta, personales));
    const auto orden = hallazgos::kept_then_offered(lugares);
    if (orden.size() < 2) continue;
    const auto& queda = g[orden.front()]->archivo;
    guardadas.push_back(queda.ruta);
    for (std::size_t k = 1; k < orden.size(); ++k) {
      const auto& otra = g[orden[k]]->archivo;
      corrida::Item it = item_of(otra);
      // The byte comparison runs only for equal sizes and only when a reader was given; otherwise
      // the note says "similar".
      const bool igual = otra.bytes == queda.bytes && l.mismo_contenido && l.mismo_contenido(otra.ruta, queda.ruta);
      it.nota = (igual ? "Mismo contenido que " : "Parecida a ") + queda.ruta;
      total += it.local;
      items.push_back(std::move(it));
    }
  }
  // Leaves before `conservadas` is touched, so a finding that is not shown protects no file.
  if (total < kTotalVersiones) return;
  // The version that stays is protected like the kept copy of a duplicate
  // group: no other finding may offer it as well.
  for (const auto& r : guardadas) t.conservadas.agregar(escaneo::minusculas(r));
  t.hallazgos.push_back(hallazgos::make_finding(
      "medios_repetidos",
      hallazgos::make_finding_texts(
          "Videos y música repetidos en otro formato",
          "La misma canción en MP3 y en FLAC, el mismo video en 1080p y en 720p. De cada grupo queda el que más "
          "pesa (casi siempre el de mejor calidad); los demás se pueden mandar a la papelera. Revisa la lista: se "
          "comparan el nombre o las etiquetas y la duración, no el contenido.",
          "revisar", "papelera"),
      std::nullopt, std::nullopt, std::move(items)));
}

void videos_to_shrink_step(const corrida::FindingsInput& e, hallazgos::Trabajo& t) {
  videos_to_shrink_step(e, t, file_readers());
}
void media_versions_step(const corrida::FindingsInput& e, hallazgos::Trabajo& t) {
  media_versions_step(e, t, file_readers());
}

}  // namespace medios
