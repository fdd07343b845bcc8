/*
 * Runs one surface test by receiving frames from a disk reader, folding them into the test record
 * and publishing progress. The reader is a thread of this process when it is already elevated;
 * otherwise an elevated copy sends its frames through a named pipe, and a local thread passes them
 * to the same channel. FrameApplier accepts geometry first, then blocks in strict order, then the
 * end. The calling thread alone changes the record during the run, while atomic flags tell the
 * reader to stop and tell others that a test is running. Leaving the loop signals the reader but
 * does not wait for it.
 */
#include "superficie/corrida.h"

#include <cmath>
#include <limits>
#include <memory>
#include <thread>

#include "idioma/idioma.h"
#include "lib/eventos.h"
#include "lib/traza.h"
#include "plataforma/campos_json.h"
#include "plataforma/programas.h"
#include "plataforma/texto_windows.h"
#include "plataforma/tiempo.h"
#include "superficie/lectura.h"
#include "tubo/fase.h"
#include "tubo/lector.h"
#include "win/proceso.h"
#include "win/token.h"
#include "win/tuberia_nombrada.h"

namespace superficie {
namespace {

using idioma::fill_text_placeholders;
using idioma::pick_language_text;

using Reloj = win::Monotono;

std::string error_tuberia() {
  return pick_language_text("No se pudo preparar la lectura del disco.", "The drive reading couldn't be prepared.");
}
std::string error_permiso() {
  return pick_language_text("No se dio el permiso de administrador: la prueba no empezó.",
                            "Administrator permission wasn't given: the test didn't start.");
}
std::string error_otro_disco() {
  return pick_language_text(
      "El disco no coincide con el elegido (cambió la lista de discos): no se leyó nada. Vuelve a leer los discos.",
      "The drive doesn't match the one chosen (the drive list changed): nothing was read. Read the drives again.");
}
std::string error_abrir(const std::string& codigo) {
  return fill_text_placeholders("No se pudo abrir el disco para leerlo ({codigo}).",
                                "The drive couldn't be opened for reading ({codigo}).", {{"codigo", codigo}});
}
std::string error_corte() {
  return pick_language_text("La lectura se cortó antes de terminar. Lo leído quedó guardado: puedes seguir desde ahí.",
                            "Reading stopped before the end. What was read is saved: you can continue from there.");
}

// Joins a block to the current zone when it starts exactly where the last one ended, and otherwise
// opens a new zone. `cuenta` counts all zones, while `lista` stops growing at kMaxZones. For
// example, blocks 4 and 5 make one zone, and block 7 then makes a second.
void zona(std::uint64_t& cuenta, std::vector<Zona>& lista, std::uint64_t& fin, std::uint64_t o, std::uint64_t len,
          std::uint64_t us) {
  const bool sigue = cuenta > 0 && fin == o;
  fin = o + len;
  if (sigue) {
    // Once the list is full the count runs ahead of it, and the last listed zone must not absorb
    // bytes of an unlisted one. Each block's time is cut to whole milliseconds before adding:
    // 1,900 µs adds 1.
    if (lista.size() == cuenta) {
      lista.back().bytes += len;
      lista.back().ms += us / 1000;
    }
    return;
  }
  ++cuenta;
  if (lista.size() < kMaxZones) lista.push_back({o, len, us / 1000});
}

// Error-frame text: hyphens, ASCII digits and letters, at most 40.
std::string reducir(std::string_view carga) {
  std::string limpio = win::utf8_lossy(carga), out;
  for (char c : limpio) {
    if (out.size() == 40) break;
    if (c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) out.push_back(c);
  }
  return out;
}

}  // namespace

// One flag for the whole process. superficie_iniciar sets it, and the reader clears it, which can
// be later than the return of run_surface_test.
std::atomic<bool>& surface_test_running() {
  static std::atomic<bool> v{false};
  return v;
}
std::atomic<bool>& surface_test_pause() {
  static std::atomic<bool> v{false};
  return v;
}
lib::Protegido<std::optional<SurfaceView>>& latest_surface_view() {
  static lib::Protegido<std::optional<SurfaceView>> v;
  return v;
}

// Maps the block to its map cell in proportion: with 1,000 blocks and 100 cells, block 250 falls
// in cell 25. The record must have at least one cell, which FrameApplier::apply checks before
// calling. The last block may be shorter than kBlockBytes.
void apply_block_result(Prueba& p, const BlockResult& r) {
  const std::uint64_t o = r.bloque * kBlockBytes;
  const std::uint64_t len = o < p.tamano ? std::min(p.tamano - o, kBlockBytes) : 0;
  const std::uint64_t celdas = p.celdas.size();
  // b × cells fits 128 bits whatever the block number.
  auto i = std::uint64_t((unsigned __int128)r.bloque * celdas / (p.total_bloques ? p.total_bloques : 1));
  if (i >= celdas) i = celdas - 1;
  Celda& c = p.celdas[std::size_t(i)];
  // A cell keeps the worst state of its blocks, so later good blocks never hide a bad one.
  c.e = std::max(c.e, r.estado);
  if (r.estado == kStatusUnreadable) {
    // An unreadable block that reports no byte count still counts as 1 byte, which the view rounds
    // up to one sector. It returns before the cell's bytes and time are added, so cell speeds come
    // from readable blocks.
    p.bytes_ilegibles += r.ilegibles == 0 ? 1 : std::min(r.ilegibles, len);
    zona(p.zonas_ilegibles, p.ilegibles, p.fin_ilegible, o, len, r.us);
    return;
  }
  c.b += len;
  c.us += r.us;
  if (r.estado == kStatusSlow) {
    p.bytes_lentos += len;
    zona(p.zonas_lentas, p.lentos, p.fin_lento, o, len, r.us);
  }
}

// Applies one frame to the record and says whether to go on. Anything out of order or undecodable
// gives Fin::corte without advancing the record, so a resumed test starts at the first block not
// yet applied.
Fin FrameApplier::apply(const SurfaceFrame& f, Reloj::time_point ahora, std::string& codigo) {
  switch (f.kind) {
    case kKindGeometry: {
      auto g = decode_geometry(f.payload);
      if (!g) return Fin::corte;
      // The size check catches a disk number that now belongs to a different disk, before any
      // block is accepted.
      if (g->tamano != p_.tamano) return Fin::otro_disco;
      // An implausible sector size leaves the record's value alone, while the read unit is
      // clamped: a reported 0 gives 512.
      if (g->sector >= 512 && g->sector <= 65'536) p_.sector = g->sector;
      unidad_ = std::min<std::uint64_t>(std::max<std::uint64_t>(g->sector, 512), 65'536);
      geometria_ = true;
      return Fin::sigue;
    }
    case kKindBlock: {
      auto r = decode_block_result(f.payload);
      // Each block must be exactly the next one; a gap would leave unread space marked as passed,
      // and a repeat would count its bytes twice.
      if (!r || !geometria_ || r->estado < 1 || r->estado > 3 || r->bloque != p_.siguiente) return Fin::corte;
      if (r->bloque < p_.total_bloques && !p_.celdas.empty()) {
        apply_block_result(p_, *r);
        p_.siguiente = r->bloque + 1;
      }
      const std::uint64_t o = r->bloque * kBlockBytes;
      // r->bloque ≤ total_bloques here, so o cannot wrap for a real size.
      ventana_.emplace_back(ahora, o < p_.tamano ? std::min(p_.tamano - o, kBlockBytes) : 0);
      while (!ventana_.empty() && ahora - ventana_.front().first > kRateWindow) ventana_.pop_front();
      return Fin::sigue;
    }
    case kKindEnd: {
      if (!geometria_) return Fin::corte;
      // A tail shorter than one read unit cannot be read by whole sectors:
      // the reader ends before it, and that end is the disk's end.
      if (p_.siguiente + 1 == p_.total_bloques && p_.tamano - p_.siguiente * kBlockBytes < unidad_)
        p_.siguiente = p_.total_bloques;
      // Blocks still missing mean the reader ended early; the record stays unfinished and can be
      // continued.
      if (p_.siguiente < p_.total_bloques) return Fin::corte;
      p_.terminada = plataforma::unix_now_secs();
      return Fin::terminada;
    }
    case kKindError: {
      codigo = reducir(f.payload);
      return codigo == "otro" ? Fin::otro_disco : Fin::no_abre;
    }
    default:
      return Fin::corte;
  }
}

// Speed over the recent window in MiB/s, with the seconds left when they can be told. The first
// entry's bytes are left out because its arrival only marks the start of the interval: three 64
// MiB blocks arriving at 0, 1 and 2 s give 128 MiB in 2 s, so 64 MiB/s.
std::pair<double, std::optional<std::uint64_t>> FrameApplier::speed(Reloj::time_point ahora) const {
  if (ventana_.size() < 2) return {0, std::nullopt};
  const double a = std::chrono::duration<double>(ahora - ventana_.front().first).count();
  if (a < 0.5) return {0, std::nullopt};
  std::uint64_t bytes = 0;
  for (std::size_t i = 1; i < ventana_.size(); ++i) bytes += ventana_[i].second;
  const double v = double(bytes) / 1'048'576.0 / a;
  // At half a MiB/s or less the remaining time would be meaningless, so just the speed is
  // returned.
  if (!(v > 0.5)) return {v, std::nullopt};
  const std::uint64_t hecho = p_.siguiente * kBlockBytes;
  const double resto = p_.tamano > hecho ? double(p_.tamano - hecho) : 0.0;
  const double s = resto / (v * 1'048'576.0);
  if (!(s > 0)) return {v, 0};
  // Converting a double beyond the integer's range is undefined, so it saturates first.
  if (s >= double(std::numeric_limits<std::uint64_t>::max())) return {v, std::numeric_limits<std::uint64_t>::max()};
  return {v, std::uint64_t(s)};
}

// Builds the view from the record alone; the arguments add what the record doesn't keep, namely
// whether the test is running, its speed and the time left.
SurfaceView build_surface_view(const Prueba& p, bool en_curso, double mb_s, std::optional<std::uint64_t> falta) {
  SurfaceView v;
  v.numero = p.numero;
  v.modelo = p.modelo;
  v.serie = p.serie;
  v.tamano = p.tamano;
  // The 128-bit product cannot wrap, and the cap at the disk size is needed because a short last
  // block makes it overshoot.
  const unsigned __int128 leidos = (unsigned __int128)p.siguiente * kBlockBytes;
  v.leidos = leidos < p.tamano ? std::uint64_t(leidos) : p.tamano;
  for (const auto& c : p.celdas) {
    v.mapa.push_back(c.e == 1 ? 'v' : c.e == 2 ? 'a' : c.e == 3 ? 'r' : '.');
    std::uint32_t vel = 0;
    if (c.us > 0) {
      // Bytes per microsecond turned into MiB/s, then rounded to the nearest whole number: 100 MiB
      // in 800,000 µs gives 125.
      const double x = double(c.b) / 1'048'576.0 / (double(c.us) / 1'000'000.0);
      const double r = std::floor(x + 0.5);
      vel = r >= 4'294'967'295.0 ? 4'294'967'295u : std::uint32_t(r);
    }
    v.velocidad.push_back(vel);
  }
  v.mb_s = std::floor(mb_s * 10 + 0.5) / 10;
  v.falta = falta;
  v.segundos = p.segundos;
  v.zonas_lentas = p.zonas_lentas;
  v.zonas_ilegibles = p.zonas_ilegibles;
  // The floor of 512 also prevents dividing by zero. Slow bytes round down to whole sectors and
  // unreadable ones round up, so 1 unreadable byte shows as 1 sector.
  const std::uint64_t s = std::max<std::uint64_t>(p.sector, 512);
  v.sectores_lentos = p.bytes_lentos / s;
  v.sectores_ilegibles = p.bytes_ilegibles / s + (p.bytes_ilegibles % s ? 1 : 0);
  // The lists are cut for display; the zone counts above still give the full totals.
  v.lentos.assign(p.lentos.begin(), p.lentos.begin() + std::ptrdiff_t(std::min(p.lentos.size(), kMaxViewZones)));
  v.ilegibles.assign(p.ilegibles.begin(),
                     p.ilegibles.begin() + std::ptrdiff_t(std::min(p.ilegibles.size(), kMaxViewZones)));
  v.inicio = p.inicio;
  v.terminada = p.terminada;
  v.en_curso = en_curso;
  // An unreadable zone decides the state even in an unfinished test; slow zones count once it has
  // finished.
  v.estado = p.zonas_ilegibles > 0 ? "falla"
             : p.terminada != 0    ? (p.zonas_lentas > 0 ? "atencion" : "bien")
                                   : "incompleta";
  v.anterior = p.anterior;
  return v;
}

nlohmann::ordered_json to_json(const SurfaceView& v) {
  using S = SurfaceView;
  return plataforma::json_de_campos(
      v, "numero", &S::numero, "modelo", &S::modelo, "serie", &S::serie, "tamano", &S::tamano, "leidos", &S::leidos,
      "mapa", &S::mapa, "velocidad", &S::velocidad, "mb_s", &S::mb_s, "falta", &S::falta, "segundos", &S::segundos,
      "zonas_lentas", &S::zonas_lentas, "zonas_ilegibles", &S::zonas_ilegibles, "sectores_lentos", &S::sectores_lentos,
      "sectores_ilegibles", &S::sectores_ilegibles, "lentos", &S::lentos, "ilegibles", &S::ilegibles, "inicio",
      &S::inicio, "terminada", &S::terminada, "en_curso", &S::en_curso, "estado", &S::estado, "anterior", &S::anterior);
}

std::string serialize_surface_view(const SurfaceView& v) { return to_json(v).dump(); }

bool emit_surface_progress(const SurfaceView& v) { return lib::emit_event("avance-superficie", to_json(v)); }

// Blocks until the test finishes, is paused or fails. An empty result covers both finishing and
// pausing, and p.terminada tells them apart. The caller must already hold the running flag.
std::optional<std::string> run_surface_test(const RunContext& ctx, std::uint64_t tamano, std::uint32_t numero,
                                            Prueba& p) {
  auto [canal, emisor] = FrameChannel::make();
  // Shared ownership, because the detached reader can outlive this call.
  auto parar = std::make_shared<std::atomic<bool>>(false);
  const std::string texto_numero = std::to_string(numero);
  const std::uint64_t primero = p.siguiente;
  auto& corriendo = surface_test_running();

  std::shared_ptr<PipeReaderState> tubo_st;
  std::optional<win::Proceso> ps;
  std::string nombre;
  auto elevado = win::token_is_elevated();
  lib::trace("superficie", "disco " + texto_numero + " desde el bloque " + std::to_string(primero) + " de " +
                               std::to_string(p.total_bloques) +
                               (elevado && *elevado ? ", en este proceso" : ", con una copia elevada"));
  // A failed elevation query is treated as not elevated and takes the pipe route.
  if (elevado && *elevado) {
    std::thread(surface_test_thread, texto_numero, primero, tamano, parar, std::move(emisor), std::ref(corriendo))
        .detach();
  } else {
    nombre = tubo::make_helper_pipe_name();
    // The first-instance flag makes creation fail if the name already exists, and remote clients
    // are rejected. The pipe exists before the copy is launched, so the copy has something to
    // connect to.
    auto servidor = win::TuberiaServidor::CreateNamedPipeW(
        nombre, win::kPipeAccessInbound | win::kFileFlagFirstPipeInstance,
        win::kPipeTypeByte | win::kPipeWait | win::kPipeRejectRemoteClients, 1, 0, 1'048'576, 0);
    if (!servidor) {
      lib::trace("superficie", "no se pudo crear la tubería (código " + std::to_string(servidor.error()) + ")");
      // No reader has started on this path, so nobody else would clear the flag.
      corriendo.store(false, std::memory_order_release);
      return error_tuberia();
    }
    tubo_st = std::make_shared<PipeReaderState>();
    std::thread([fuente = tubo::pipe_source(std::move(*servidor)), st = tubo_st, e = std::move(emisor),
                 &corriendo]() mutable {
      read_surface_pipe(std::move(fuente), *st, std::move(e), corriendo);
    }).detach();
    const std::string argumentos = "--superficie " + texto_numero + " \"" + nombre + "\" " + std::to_string(primero) +
                                   " " + std::to_string(tamano);
    win::InicioProceso inicio;
    inicio.programa = plataforma::system_tool_path("powershell.exe");
    inicio.argumentos = {
        "-NoProfile", "-NonInteractive", "-Command",
        plataforma::elevation_script(plataforma::quote_powershell_single(tubo::helper_executable_path()), argumentos)};
    inicio.salida = win::Manejador::nulo;
    inicio.flags = win::kCreateNoWindow;
    auto r = win::Proceso::CreateProcessW(inicio);
    if (!r) {
      lib::trace("superficie", "no arrancó la copia elevada (código " + std::to_string(r.error()) + ")");
      // The stop flag is set before the pipe is unblocked, so the reader thread finds it set when
      // it wakes. The running flag is left for that thread to clear.
      tubo_st->stop.store(true);
      tubo_st->allowed_known.store(true);
      tubo::unblock_helper_pipe(nombre);
      canal->drop_receiver();
      return error_permiso();
    }
    ps = std::move(*r);
    // The id is stored before the flag that announces it, so whoever sees the flag set also reads
    // the right id.
    tubo_st->allowed_process.store(ps->GetProcessId());
    tubo_st->allowed_known.store(true);
  }

  FrameApplier aplicador(p);
  const auto t0 = win::monotono();
  const std::uint64_t segundos0 = p.segundos;
  // Dated in the past so that the first pass through the loop emits a view at once.
  auto ultima_emision = t0 - std::chrono::seconds(5);
  auto ultimo_guardado = t0;
  bool liberado = false;
  // Wakes a pipe reader still waiting for a client, at most once; it does nothing when the reader
  // runs in this process.
  auto liberar = [&] {
    if (!tubo_st || liberado) return;
    liberado = true;
    tubo::unblock_helper_pipe(nombre);
  };
  auto emitir = [&](const SurfaceView& v) {
    if (ctx.emitir) ctx.emitir(v);
    else emit_surface_progress(v);
  };

  std::optional<std::string> resultado;
  std::string motivo = "pausa";
  for (;;) {
    if (surface_test_pause().load()) break;
    // If PowerShell has ended and no client has connected, none is expected, as when permission is
    // refused. Waking the pipe reader lets it end and close the channel, which the loop then sees.
    if (ps && !tubo_st->connected.load()) {
      auto c = ps->GetExitCodeProcess();
      if (!c || *c != win::kStillActive) liberar();
    }
    SurfaceFrame f;
    // The wait is bounded so that pause, elapsed time and saving are attended to even when no
    // frame arrives.
    auto rec = canal->receive(f, kReceiveWait);
    if (rec == FrameChannel::Recibido::closed) {
      // A channel closed before any geometry is reported as permission not given; after it, as a
      // reading cut short.
      resultado = aplicador.geometry_seen() ? error_corte() : error_permiso();
      motivo = aplicador.geometry_seen() ? "el lector se cortó" : "el lector terminó sin datos";
      break;
    }
    if (rec == FrameChannel::Recibido::frame) {
      std::string codigo;
      Fin fin = aplicador.apply(f, win::monotono(), codigo);
      if (fin == Fin::terminada) {
        motivo = "terminada";
        break;
      }
      if (fin == Fin::corte) {
        resultado = error_corte();
        motivo = "marco de tipo " + std::to_string(f.kind) + " no aceptado";
      }
      if (fin == Fin::otro_disco) {
        resultado = error_otro_disco();
        motivo = "otro disco";
      }
      if (fin == Fin::no_abre) {
        resultado = error_abrir(codigo);
        motivo = "error del lector " + codigo;
      }
      if (resultado) break;
    }
    const auto ahora = win::monotono();
    // Recomputed from the start instead of accumulated: 120 s from earlier runs and 30 s of this
    // one give 150.
    p.segundos = segundos0 + std::uint64_t(std::chrono::duration_cast<std::chrono::seconds>(ahora - t0).count());
    if (ahora - ultima_emision >= std::chrono::seconds(1)) {
      ultima_emision = ahora;
      auto [v, falta] = aplicador.speed(ahora);
      auto vista = build_surface_view(p, true, v, falta);
      emitir(vista);
      latest_surface_view().set(std::move(vista));
    }
    // Periodic saving limits what a crash can lose, and waits until this run has advanced at least
    // one block.
    if (p.siguiente > primero && ahora - ultimo_guardado >= kSaveEvery) {
      ultimo_guardado = ahora;
      (void)save_surface_state(ctx.carpeta_datos, p);
    }
  }

  // Computed again because the loop can exit before reaching its own update.
  p.segundos =
      segundos0 + std::uint64_t(std::chrono::duration_cast<std::chrono::seconds>(win::monotono() - t0).count());
  lib::trace("superficie", "fin: " + motivo + ", siguiente bloque " + std::to_string(p.siguiente));
  // Both kinds of reader are told to stop, and a pipe reader still without a client is also woken,
  // before the receiver is dropped.
  parar->store(true);
  if (tubo_st) {
    tubo_st->stop.store(true);
    if (!tubo_st->connected.load()) liberar();
  }
  canal->drop_receiver();
  if (ps) {
    // Waits for PowerShell on a separate thread, keeping its handle until it exits without
    // delaying the caller.
    std::thread([hijo = std::move(*ps)]() mutable { hijo.WaitForSingleObject(); }).detach();
  }
  return resultado;
}

}  // namespace superficie
