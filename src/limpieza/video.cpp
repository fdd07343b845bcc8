/*
 * Shrinks videos by re-encoding them beside the original and then sending the original to the
 * Recycle Bin. The run holds the tool, probes once for an encoder that works, and takes the chosen
 * videos one at a time. Each is checked, encoded under a temporary name, compared with the
 * original in size and length, and only then renamed. The original leaves after that rename, and
 * if it cannot be sent the new file is removed. Files are reached through the held folder, so the
 * name checks, the encoder and the final move all act in the same place.
 */
#include "limpieza/video.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "acciones/comprobaciones.h"
#include "idioma/idioma.h"
#include "limpieza/capacidad.h"
#include "limpieza/ejecucion.h"
#include "medios/duracion.h"
#include "plataforma/programas.h"
#include "plataforma/rutas_protegidas.h"
#include "win/papelera_envio.h"
#include "win/prioridad.h"
#include "win/proceso.h"
#include "plataforma/texto.h"

namespace limpieza {

namespace {

constexpr std::string_view kSalioMal = "El video nuevo no salió bien: el original quedó como estaba.";

using plataforma::trim_ascii_space;

// The lossy conversion replaces bad bytes, so the text comes back equal only if it had none.
bool valid_utf8(std::string_view s) { return win::utf8_lossy(s) == s; }

// The streams ffprobe lists: exactly one real video stream, and besides it
// only audio and cover pictures.
bool tracks_kept(std::string_view salida) {
  int videos = 0;
  while (!salida.empty()) {
    auto fin = salida.find('\n');
    auto linea = trim_ascii_space(salida.substr(0, fin));
    salida.remove_prefix(fin == std::string_view::npos ? salida.size() : fin + 1);
    if (linea.empty()) continue;
    auto coma = linea.find(',');
    auto tipo = linea.substr(0, coma);
    // The second field is the attached_pic flag: "video,0" is a real video, "video,1" a cover
    // picture. A missing flag counts as a real video.
    std::optional<std::string_view> portada;
    if (coma != std::string_view::npos) {
      auto resto = linea.substr(coma + 1);
      portada = trim_ascii_space(resto.substr(0, resto.find(',')));
    }
    if (tipo == "video") {
      if (portada != "1") ++videos;
    } else if (tipo != "audio") {
      // Any other type, such as subtitle or data, refuses the video, because the encoder maps only
      // video and audio.
      return false;
    }
  }
  return videos == 1;
}

// Without a backslash, npos + 1 wraps to 0 and the whole text is the name.
std::string name_of(std::string_view ruta) { return std::string(ruta.substr(ruta.find_last_of('\\') + 1)); }

// `bytes` is the figure for the whole run, not for this video alone, so callers add what was
// counted before it.
void report_video(const ContextoVideo& c, std::uint64_t bytes) {
  if (!c.sink || !*c.sink) return;
  ActionProgress p;
  p.hechos = c.indice;
  p.total = c.total;
  p.bytes = bytes;
  p.bytes_total = c.bytes_total;
  p.actual = c.item ? c.item->ruta : std::string();
  (*c.sink)(std::move(p));
}

}  // namespace

// Order matters twice: probe_video_encoder takes the first row that works, and encoder_row falls
// back to index 3. Moving rows changes both.
const std::vector<Codificador>& video_encoders() {
  static const std::vector<Codificador> tabla = {
      {"hevc_nvenc", {"-preset", "p5", "-rc", "vbr", "-cq", "28", "-b:v", "0"}, true},
      {"hevc_qsv", {"-preset", "medium", "-global_quality", "26"}, true},
      {"hevc_amf", {"-quality", "quality", "-rc", "cqp", "-qp_i", "26", "-qp_p", "28"}, true},
      {"libsvtav1", {"-preset", "8", "-crf", "32"}, false},
      {"libx265", {"-preset", "medium", "-crf", "24"}, true},
  };
  return tabla;
}

Codificador encoder_row(std::string_view nombre) {
  const auto& t = video_encoders();
  for (const auto& c : t)
    if (c.nombre == nombre) return c;
  // An unlisted encoder borrows only the quality options of this row; its name is its own, and the
  // hvc1 tag follows from a name starting with "hevc".
  Codificador r = t[3];
  r.nombre = std::string(nombre);
  r.etiqueta_hvc1 = nombre.starts_with("hevc");
  return r;
}

namespace {

// "<stem> (Quorvane).mp4", or " (Quorvane N).mp4" from 2 while `tomado` says taken.
template <class Tomado>
std::string free_shrunk_name(std::string_view video, Tomado&& tomado) {
  std::string nombre = win::utf8_lossy(video);
  auto punto = nombre.find_last_of('.');
  // A dot in first place starts no extension: "viaje.mov" gives "viaje (Quorvane).mp4", while
  // ".mov" gives ".mov (Quorvane).mp4".
  std::string tronco = punto == std::string::npos || punto == 0 ? nombre : nombre.substr(0, punto);
  std::string candidato = tronco + " (Quorvane).mp4";
  for (std::uint64_t n = 2; tomado(candidato); ++n) candidato = tronco + " (Quorvane " + std::to_string(n) + ").mp4";
  return candidato;
}

// Whether the held folder has an entry of that name (of any kind, a link too).
bool taken_in(const win::CarpetaAbierta& carpeta, const std::string& nombre) {
  auto i = carpeta.item(nombre);
  // Only a clear "not found" makes a name free. Any other error counts as taken, so a file that
  // cannot be examined is not put at risk.
  return i || i.error() != win::kErrorFileNotFound;
}

}  // namespace

std::optional<std::string> shrunk_video_name(std::string_view video) {
  auto corte = video.find_last_of('\\');
  if (corte == std::string_view::npos || corte == 0) return std::nullopt;
  const std::string carpeta(video.substr(0, corte));
  const auto tomado = [&](const std::string& n) { return win::path_exists(carpeta + "\\" + n); };
  return carpeta + "\\" + free_shrunk_name(video.substr(corte + 1), tomado);
}

std::string partial_video_name(std::string_view nuevo, std::uint64_t n) {
  std::string_view tronco = nuevo;
  if (tronco.ends_with(".mp4")) tronco.remove_suffix(4);
  return std::string(tronco) + (n < 2 ? " (a medias).mp4" : " (a medias " + std::to_string(n) + ").mp4");
}

// Closes the file even when the time could not be set; the first error is the one returned, and a
// failed close is reported only if setting worked.
win::CodigoError restore_file_times(win::Archivo archivo, win::FileTime ultima_escritura) {
  auto e = archivo.SetFileTime(ultima_escritura);
  auto c = archivo.close();
  return e != win::kErrorSuccess ? e : c;
}

// Tries each encoder on one second of generated picture and discards the output, so no file is
// written. Being built into ffmpeg does not prove an encoder works: a hardware one without its
// graphics chip exits with an error, and the next row is tried.
std::optional<std::string> probe_video_encoder(const ProgramasVideo& herramienta) {
  for (const auto& c : video_encoders()) {
    plataforma::Comando orden{herramienta.ffmpeg_ruta,
                              {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                               "testsrc2=size=640x360:rate=30", "-t", "1", "-c:v", c.nombre, "-f", "null", "-"},
                              {},
                              std::nullopt};
    orden.programa_abierto = &herramienta.ffmpeg;
    auto r = plataforma::run_command_with_timeout(std::move(orden), 30);
    if (r && r->exit_code == 0) return c.nombre;
  }
  return std::nullopt;
}

std::variant<std::string, std::string> shrink_video(const ProgramasVideo& herramienta, const win::ItemAbierto& video,
                                                    std::string_view codificador, double duracion,
                                                    const std::atomic<bool>& parar, const ContextoVideo& contexto) {
  using R = std::variant<std::string, std::string>;
  // Both alternatives are std::string, so the index alone tells them apart: 0 is the new path, 1
  // the reason for failure.
  auto motivo = [](std::string t) { return R(std::in_place_index<1>, std::move(t)); };
  // Both tools start in the held folder and get names relative to it (as
  // "file:" names, so one starting with '-' is no option): a folder swapped
  // for a link after the check redirects neither what they read nor where
  // the encoder writes.
  const win::CarpetaAbierta& carpeta = video.padre();
  const auto taken = [&](const std::string& n) { return taken_in(carpeta, n); };
  const auto en_carpeta = [](std::string_view nombre) { return "file:" + std::string(nombre); };
  std::string nuevo = free_shrunk_name(video.nombre(), taken);

  // The track check: the new file carries one video stream and the audio.
  plataforma::Comando revisar{herramienta.ffprobe_ruta,
                              {"-v", "error", "-show_entries", "stream=codec_type:stream_disposition=attached_pic",
                               "-of", "csv=p=0", "-i", en_carpeta(video.nombre())},
                              {},
                              std::nullopt};
  revisar.programa_abierto = &herramienta.ffprobe;
  auto pistas = plataforma::run_command_in_folder_with_timeout(std::move(revisar), &carpeta, 60);
  if (!pistas || pistas->exit_code != 0)
    return motivo(idioma::translate_builtin("No se pudo revisar el video con ffprobe: no se tocó."));
  if (!tracks_kept(pistas->output))
    return motivo(idioma::translate_builtin(
        "Este video tiene subtítulos u otras pistas que el video nuevo no llevaría: no se achica para no perderlas."));

  // The temporary name must be free too: "-y" never overwrites a file of the user's.
  std::string temporal = partial_video_name(nuevo);
  for (std::uint64_t n = 2; taken(temporal); ++n) temporal = partial_video_name(nuevo, n);

  const Codificador fila = encoder_row(codificador);
  win::InicioProceso inicio;
  inicio.programa = herramienta.ffmpeg_ruta;
  inicio.programa_abierto = &herramienta.ffmpeg;
  inicio.carpeta_abierta = &carpeta;
  const std::string entrada = en_carpeta(video.nombre());
  // Takes the first video stream and every audio stream; the "?" lets a video without sound
  // through instead of failing. Container metadata is copied from the input.
  inicio.argumentos = {"-hide_banner", "-nostats", "-loglevel", "error",         "-y", "-i",   entrada,    "-map",
                       "0:v:0",        "-map",     "0:a?",      "-map_metadata", "0",  "-c:v", fila.nombre};
  inicio.argumentos.insert(inicio.argumentos.end(), fila.calidad.begin(), fila.calidad.end());
  // ffmpeg would otherwise tag HEVC in MP4 as hev1, which some players refuse to open.
  if (fila.etiqueta_hvc1) inicio.argumentos.insert(inicio.argumentos.end(), {"-tag:v", "hvc1"});
  // "-progress pipe:1" writes key=value lines to standard output, which the loop below reads.
  // "+faststart" moves the index to the front of the finished file.
  inicio.argumentos.insert(inicio.argumentos.end(), {"-c:a", "aac", "-b:a", "160k", "-movflags", "+faststart",
                                                     "-progress", "pipe:1", "-f", "mp4", en_carpeta(temporal)});
  inicio.entrada = win::Manejador::nulo;
  inicio.salida = win::Manejador::tuberia;
  inicio.errores = win::Manejador::nulo;
  auto proceso = win::Proceso::CreateProcessW(inicio);
  if (!proceso) return motivo(win::format_os_error(proceso.error()));
  // Encoding can load the processor for a long time; the lower priority keeps the PC usable
  // meanwhile.
  win::SetPriorityClass(proceso->GetProcessId(), win::kBelowNormalPriorityClass);

  const std::uint64_t bytes_video = contexto.item ? contexto.item->bytes : 0;
  // Taken once before encoding, so each report is this fixed base plus a share of the current
  // video.
  const std::uint64_t base = contexto.bytes ? contexto.bytes->load() : 0;
  auto salida = proceso->take_stdout();
  std::string pendiente;
  char bloque[8192];
  bool cancelado = false;
  // Ends when the encoder closes its output, on a read error, on a cancel or on a line that is not
  // UTF-8. Without a pipe it is skipped and only the exit code counts. `parar` is looked at once
  // per complete line, so a cancel takes effect when the encoder next prints one.
  for (bool seguir = salida.has_value(); seguir && !cancelado;) {
    auto n = salida->ReadFile(bloque, sizeof bloque);
    if (!n || *n == 0) break;
    pendiente.append(bloque, *n);
    // A block can end in the middle of a line: only complete lines are used, and the tail waits in
    // `pendiente` for the next block.
    std::size_t desde = 0;
    for (std::size_t fin; (fin = pendiente.find('\n', desde)) != std::string::npos; desde = fin + 1) {
      std::string_view linea(pendiente.data() + desde, fin - desde);
      if (parar.load()) {
        cancelado = true;
        break;
      }
      if (!valid_utf8(linea)) {
        seguir = false;
        break;
      }
      if (!linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
      if (!linea.starts_with("out_time_us=")) continue;
      auto numero = linea.substr(12);
      std::int64_t us = 0;
      auto [p, ec] = std::from_chars(numero.data(), numero.data() + numero.size(), us);
      // Values that are not whole numbers, such as "N/A", are skipped and the progress stays where
      // it was.
      if (ec != std::errc() || p != numero.data() + numero.size()) continue;
      // 30,000,000 microseconds of a 120 s video give 0.25, so a video of 400,000,000 bytes
      // reports base + 100,000,000. The minimum of 1.0 avoids dividing by zero, and the clamp
      // absorbs times below zero or past the end.
      double fraccion = (static_cast<double>(us) / 1'000'000.0) / std::max(duracion, 1.0);
      fraccion = std::clamp(fraccion, 0.0, 1.0);
      report_video(contexto, base + static_cast<std::uint64_t>(fraccion * static_cast<double>(bytes_video)));
    }
    pendiente.erase(0, desde);
  }
  // The new file is looked for in the held folder only, where the encoder
  // wrote it.
  auto quitar_temporal = [&] {
    if (auto t = carpeta.item(temporal, {win::Clase::archivo, {}})) t->remove();
  };
  if (cancelado) {
    proceso->TerminateProcess(1);
    // TerminateProcess only starts the end of the process. Waiting lets it release the temporary
    // file, which could otherwise not be deleted yet.
    proceso->WaitForSingleObject();
    quitar_temporal();
    return motivo(idioma::translate_builtin("Cancelado."));
  }
  auto mal = [&] {
    quitar_temporal();
    return motivo(idioma::translate_builtin(kSalioMal));
  };
  if (proceso->WaitForSingleObject() != win::kWaitObject0) return mal();
  auto codigo = proceso->GetExitCodeProcess();
  if (!codigo || *codigo != 0) return mal();

  auto hecho = carpeta.item(temporal, {win::Clase::archivo, {}});
  // An empty result, or one as large as the original or larger, is thrown away: the swap would
  // gain nothing.
  if (!hecho || hecho->tam() == 0 || hecho->tam() >= video.tam()) return mal();
  auto leido = hecho->open_for_reading();
  auto dura = leido ? medios::held_video_duration_seconds(*leido, temporal) : std::nullopt;
  // An exit code of 0 does not prove the whole video was encoded. For a 120 s original, 118.6 s
  // passes and 118.4 s is refused, as is a length that cannot be read.
  if (!dura || std::fabs(*dura - duracion) > 1.5) return mal();

  // The new file keeps the original's write time, so it sorts by the same date. A failure here
  // does not stop the shrink.
  hecho->set_write_time(video.escrito());

  // Encoding takes long enough for another program to have taken the name, so it is checked again.
  // The rename comes last, so the final name never shows a half-written file.
  if (taken(nuevo)) nuevo = free_shrunk_name(video.nombre(), taken);
  if (hecho->move_to(carpeta, nuevo) != win::kErrorSuccess) return mal();
  report_video(contexto, base + bytes_video);
  std::string puesto = carpeta.ruta();
  // A drive root already ends in a backslash and must not get a second one.
  if (!puesto.ends_with('\\')) puesto += '\\';
  return R(std::in_place_index<0>, puesto + nuevo);
}

bool kind_comprimir_video(Ejecucion& e) {
  auto fallar_todos = [&] {
    const std::string razon = idioma::pick_language_text(
        "No se pudo preparar ffmpeg para recomprimir los videos en esta PC. No se tocó nada.",
        "ffmpeg couldn't be set up to re-encode the videos on this PC. Nothing was touched.");
    // One reason for the whole run: shown alone only when one video was chosen.
    for (std::size_t i = 0; i < e.elegidos.size(); ++i)
      e.fail(e.elegidos[i]->ruta, i == 0 ? std::optional<std::string>(razon) : std::nullopt);
    return true;
  };
  if (!e.destino) return fallar_todos();
  // The tool as it was checked, held: every start is of those very files.
  const auto herramienta = hold_video_tool(*e.destino);
  if (!herramienta) return fallar_todos();
  auto codificador = probe_video_encoder(*herramienta);
  if (!codificador) return fallar_todos();

  std::uint64_t indice = 0;
  for (const auto* item : e.elegidos) {
    // After a stop the remaining videos are reported neither as done nor as failed.
    if (e.stopped()) break;
    // Advances for failed videos too, so the position follows the chosen list.
    const std::uint64_t este = indice++;
    e.report(este, item->ruta);
    // Held as checked: the encoder's output is placed, and the original sent,
    // by the handle of its folder.
    auto alcanzado = plataforma::is_protected_system_path(item->ruta)
                         ? win::Resultado<win::ItemAbierto>::fallo(win::kErrorAccessDenied)
                         : acciones::reach_item_as_scanned(*item, e.hallazgo.analizadas);
    if (!alcanzado || alcanzado->clase() != win::Clase::archivo) {
      e.fail(item->ruta);
      continue;
    }
    // Reading such a file would make its cloud provider download it, so it is refused before the
    // duration and the encoder need its content.
    if (auto a = win::GetFileAttributesW(item->ruta);
        a && (*a & (win::kFileAttributeOffline | win::kFileAttributeRecallOnDataAccess))) {
      e.fail(item->ruta);
      continue;
    }
    // The bin's present content and the other videos are not counted here.
    if (auto no = recycle_bin_refusal(recycle_bin_capacity(item->ruta), item->bytes)) {
      e.fail(item->ruta, *no);
      continue;
    }
    std::optional<double> duracion;
    if (auto leido = alcanzado->open_for_reading())
      duracion = medios::held_video_duration_seconds(*leido, alcanzado->nombre());
    // Without a known length, shrink_video could not tell whether the new file is complete.
    if (!duracion) {
      e.fail(item->ruta);
      continue;
    }
    ContextoVideo contexto{&e.sink, e.total, &e.bytes, e.bytes_total, este, item};
    auto r = shrink_video(*herramienta, *alcanzado, *codificador, *duracion, e.parar, contexto);
    if (r.index() == 1) {
      if (e.stopped()) e.fail(item->ruta);
      else e.fail(item->ruta, std::get<1>(r));
      continue;
    }
    const std::string& nuevo = std::get<0>(r);
    std::vector<win::ItemAbierto> enviar;
    enviar.push_back(std::move(*alcanzado));
    // Refers into the first element of `enviar`, so nothing may be added to the vector from here
    // on: a reallocation would leave it dangling.
    const win::CarpetaAbierta& carpeta = enviar.front().padre();
    // The new file is held before the original is sent, so that it can be taken away again if
    // sending fails.
    auto puesto = carpeta.item(name_of(nuevo), {win::Clase::archivo, {}});
    // If the new file cannot be opened, its size is taken as the original's and the saving comes
    // out as 0, not as a guess.
    const std::uint64_t tam_nuevo = puesto ? puesto->tam() : item->bytes;
    if (win::send_items_to_recycle_bin(enviar) != 0) {
      // The original is still in place, so the copy goes, rather than leaving the user with both.
      if (puesto) puesto->remove();
      e.fail(item->ruta);
      continue;
    }
    lib::ItemAccion hecho;
    hecho.ruta = item->ruta;
    // For 500 bytes shrunk to 200 the entry records 300 saved, and the counter below gets the
    // other 200. The comparison keeps the unsigned subtraction from wrapping.
    hecho.bytes = item->bytes > tam_nuevo ? item->bytes - tam_nuevo : 0;
    hecho.destino = nuevo;
    // The counter takes the video's bytes; the entry keeps what was saved.
    e.bytes.fetch_add(item->bytes - hecho.bytes);
    e.done(std::move(hecho));
  }
  return true;
}

}  // namespace limpieza
