#include "virtuales/achicar.h"

#include <re2/re2.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "idioma/idioma.h"
#include "lib/eventos.h"
#include "lib/operaciones.h"
#include "plataforma/campos_json.h"
#include "plataforma/programas.h"
#include "plataforma/texto.h"
#include "plataforma/tiempo.h"
#include "plataforma/texto_windows.h"
#include "superficie/borrado.h"
#include "tubo/fase.h"
#include "virtuales/lista.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/proceso.h"
#include "win/reloj.h"
#include "win/sin_compartir.h"

namespace virtuales {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kLimiteApagadoSegundos = 60;
constexpr std::int64_t kEsperaArchivoSegundos = 40;
constexpr auto kPausaArchivo = 500ms;
constexpr auto kPausaLector = 700ms;

CompactionAnswer rechazo(std::string texto) { return {std::nullopt, std::move(texto)}; }

// Docker Desktop's window or its backend, as tasklist's CSV writes image names.
bool docker_abierto() {
  plataforma::Comando c;
  c.programa = plataforma::system_tool_path("tasklist.exe");
  c.argumentos = {"/fo", "csv", "/nh"};
  // A tasklist that hangs must not keep the guard (and every change) for ever.
  const auto s = plataforma::run_command_with_timeout(std::move(c), plataforma::kLimiteOcultoSegundos);
  if (!s) return false;
  const std::string bajo = plataforma::to_lower_unicode(s->output);
  return bajo.find("\"docker desktop.exe\"") != std::string::npos ||
         bajo.find("\"com.docker.backend.exe\"") != std::string::npos;
}

bool apagar_wsl() {
  plataforma::Comando c;
  c.programa = plataforma::system_tool_path("wsl.exe");
  c.argumentos = {"--shutdown"};
  return plataforma::run_command_with_timeout(std::move(c), kLimiteApagadoSegundos).has_value();
}

bool esperar_archivo_libre(const std::string& ruta) {
  const auto inicio = win::monotono();
  for (;;) {
    if (win::open_unshared_for_read(ruta) == win::kErrorSuccess) return true;
    const auto pasados = std::chrono::duration_cast<std::chrono::seconds>(win::monotono() - inicio).count();
    if (pasados > kEsperaArchivoSegundos) return false;
    win::Sleep(kPausaArchivo);
  }
}

// The working folder goes on every way out once it exists.
struct CarpetaDeTrabajo {
  std::string ruta;
  ~CarpetaDeTrabajo() {
    if (!ruta.empty()) win::remove_directory_all(ruta);
  }
};

}  // namespace

nlohmann::ordered_json to_json(const VirtualDiskProgress& p) {
  using P = VirtualDiskProgress;
  return plataforma::json_de_campos(p, "pct", &P::pct, "fase", &P::fase);
}

nlohmann::ordered_json to_json(const CompactionResult& r) {
  using R = CompactionResult;
  return plataforma::json_de_campos(r, "antes", &R::antes, "despues", &R::despues);
}

void emit_vdisk_progress(std::uint32_t pct, std::string_view fase) {
  (void)lib::emit_event(EVENTO_AVANCE_VIRTUAL, to_json(VirtualDiskProgress{pct, std::string(fase)}));
}

bool is_safe_vhdx_path(std::string_view ruta) {
  if (ruta.empty()) return false;
  const std::string bajo = plataforma::ascii_lower(ruta);
  if (!bajo.ends_with(".vhdx")) return false;
  if (ruta.find_first_of("\n\r!\"%&()<>^|") != std::string_view::npos) return false;
  for (std::string_view comilla : {"\u2018", "\u2019", "\u201A", "\u201B"})
    if (ruta.find(comilla) != std::string_view::npos) return false;
  return true;
}

std::string compaction_command_line(std::string_view disco, std::string_view diskpart, std::string_view log) {
  std::string r = "/s /c ";
  r += "\"";
  r += "(echo select vdisk file=";
  r += "\"" + std::string(disco) + "\"";
  r += "& echo attach vdisk readonly noerr& echo compact vdisk noerr& echo detach vdisk noerr& echo exit) | ";
  r += "\"" + std::string(diskpart) + "\"";
  r += " > ";
  r += "\"" + std::string(log) + "\"";
  r += " 2>&1";
  r += "\"";
  return r;
}

std::uint32_t last_progress_percent(std::string_view log) {
  // A number before a word counts too: diskpart writes "percent" in the
  // system's language. Digits ending a word of its banner count as well.
  static const RE2 patron(R"((\d{1,3})[ \t]*(?:%|\p{L}))");
  std::uint32_t pct = 0;
  re2::StringPiece resto(log.data(), log.size());
  std::string cifras;
  while (RE2::FindAndConsume(&resto, patron, &cifras)) {
    const auto n = std::stoul(cifras);
    if (n <= 100) pct = static_cast<std::uint32_t>(n);
  }
  return pct;
}

void compaction_progress_reader(const std::atomic<bool>& parar, const std::string& log,
                                const std::function<void(std::uint32_t)>& avance) {
  while (!parar.load()) {
    if (auto b = win::read_file_bytes(log)) avance(last_progress_percent(win::utf8_lossy(*b)));
    // Short naps, so the end of the run is seen soon after it comes.
    for (auto hasta = std::chrono::steady_clock::now() + kPausaLector;
         !parar.load() && std::chrono::steady_clock::now() < hasta;)
      std::this_thread::sleep_for(20ms);
  }
}

bool run_diskpart_script_elevated(const std::string& argumentos, const std::string& log,
                                  const std::function<void(std::uint32_t)>& avance) {
  std::atomic<bool> parar{false};
  std::jthread lector([&] { compaction_progress_reader(parar, log, avance); });
  const bool ok = plataforma::run_elevated("cmd.exe", argumentos);
  parar = true;
  lector.join();
  // The last lines may come after the reader's last look: one more, so the
  // bar ends where diskpart did.
  if (auto b = win::read_file_bytes(log)) avance(last_progress_percent(win::utf8_lossy(*b)));
  return ok;
}

CompactionAnswer compact_virtual_disk(const CompactionContext& ctx, std::string_view pedida) {
  // Look-only refuses before anything else, without the guard.
  if (ctx.solo_mirar && ctx.solo_mirar())
    return rechazo(idioma::pick_language_text("Estás en modo \"sólo mirar\": Quorvane no hace cambios.",
                                              "You're in \"look only\" mode: Quorvane makes no changes."));
  // The guard, released on every way out from here.
  auto permiso = lib::begin_exclusive_operation(
      idioma::pick_language_text("Reducir un disco virtual", "Shrinking a virtual disk"));
  if (!permiso) return rechazo(permiso.rechazo);

  const auto emitir = [&ctx](std::uint32_t pct, std::string_view fase) {
    if (ctx.emitir) ctx.emitir({pct, std::string(fase)});
    else emit_vdisk_progress(pct, fase);
  };

  // Only a file of a list built now.
  std::optional<VirtualDisk> disco;
  for (auto& d : find_wsl_disks())
    if (plataforma::ascii_equal_ignore_case(d.ruta, pedida)) {
      disco = std::move(d);
      break;
    }
  if (!disco) return rechazo(idioma::translate_builtin("Ese disco virtual ya no está."));
  const std::string ruta = disco->ruta;
  const std::uint64_t antes = disco->bytes;

  // Nothing cmd.exe could read as its own.
  if (!is_safe_vhdx_path(ruta))
    return rechazo(idioma::translate_builtin(
        "La ruta de este disco virtual tiene caracteres que Quorvane no puede pasar a diskpart con seguridad."));

  // Docker Desktop closed, before WSL goes down under it.
  if (disco->tipo == "docker" && docker_abierto())
    return rechazo(idioma::translate_builtin(
        "Docker Desktop está abierto: ciérralo (clic derecho en la ballena → Quit Docker Desktop) y vuelve a probar."));

  // 6, 7. WSL down, Docker's disks too.
  emitir(0, "apagando");
  if (!apagar_wsl())
    return rechazo(
        idioma::translate_builtin("WSL no respondió al pedido de apagarse. Reinicia la PC y vuelve a probar."));

  // The file free of every other opener.
  if (!esperar_archivo_libre(ruta))
    return rechazo(idioma::translate_builtin(
        "El disco virtual sigue en uso después de apagar WSL. Cierra los programas que usen Linux o Docker y vuelve a "
        "probar."));

  // The working folder, new.
  std::string unico = tubo::make_helper_pipe_name();
  unico = unico.substr(unico.rfind('-') + 1);
  const std::string carpeta_ruta = win::GetTempPathW() + "quorvane-" + unico;
  if (auto e = win::CreateDirectoryW(carpeta_ruta); e != win::kErrorSuccess) return rechazo(win::format_os_error(e));
  CarpetaDeTrabajo carpeta{carpeta_ruta};

  // The log path passes the same character test as the disk.
  const std::string log = carpeta_ruta + "\\diskpart.log";
  const std::string diskpart = plataforma::system_tool_path("diskpart.exe");
  if (!is_safe_vhdx_path(log + ".vhdx"))
    return rechazo(
        idioma::pick_language_text("La carpeta temporal tiene caracteres raros: no se puede seguir con seguridad.",
                                   "The temporary folder has unusual characters: it isn't safe to continue."));
  // So does diskpart's own path: it goes on the same elevated line.
  if (!is_safe_vhdx_path(diskpart + ".vhdx"))
    return rechazo(
        idioma::pick_language_text("La carpeta de Windows tiene caracteres raros: no se puede seguir con seguridad.",
                                   "The Windows folder has unusual characters: it isn't safe to continue."));

  // 11-13. The elevated run, followed through its log.
  emitir(0, "permiso");
  const bool ok = run_diskpart_script_elevated(compaction_command_line(ruta, diskpart, log), log,
                                               [&](std::uint32_t pct) { emitir(pct, "compactando"); });

  // The log, then the folder goes.
  std::string texto;
  if (auto b = win::read_file_bytes(log)) texto = superficie::text_from_bytes_lossy(std::move(*b));
  win::remove_directory_all(carpeta_ruta);
  carpeta.ruta.clear();

  // Smaller, or it was not compacted.
  const auto info = win::GetFileInformation(ruta, true);
  if (ok && info && info->tam < antes) {
    const CompactionResult r{antes, info->tam};
    if (ctx.registrar) {
      lib::Accion a;
      a.fecha = plataforma::unix_now_secs();
      a.titulo = idioma::pick_language_text("Disco virtual reducido: ", "Virtual disk shrunk: ") + disco->nombre;
      a.tipo = "sistema";
      a.items.push_back({std::string(pedida), antes - r.despues, std::nullopt, std::nullopt});
      a.bytes = antes - r.despues;
      a.se_puede_deshacer = false;
      a.regla = "discos_virtuales";
      ctx.registrar(std::move(a));
    }
    return {r, {}};
  }

  // What diskpart said last, else the permission text.
  superficie::write_erase_trace("compactar: " + texto);
  if (!plataforma::trim_unicode_space(texto).empty())
    if (auto l = superficie::last_nonempty_line(texto))
      return rechazo(idioma::fill_text_placeholders("No se compactó. Lo que dijo Windows: {0}",
                                                    "It wasn't compacted. What Windows said: {0}", {{"0", *l}}));
  return rechazo(idioma::pick_language_text(
      "No se compactó: no se dio el permiso de administrador o Windows no dejó hacerlo.",
      "It wasn't compacted: administrator permission wasn't given or Windows didn't allow it."));
}

}  // namespace virtuales
