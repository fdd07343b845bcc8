/*
 * Turns a program name or a prepared command into a running process and brings back its output, or
 * just whether it succeeded. Runs that need output use lector, whose detached thread drains the
 * pipe into a future while esperar polls the process, so a full pipe does not stall the program
 * and an open one does not hold the caller for ever. Runs that need only success use
 * esperar_oculto, which starts no reader. An elevated start is one of these: it runs a PowerShell
 * script that starts the real program and passes on its exit code.
 */
#include "plataforma/programas.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <thread>

#include "plataforma/texto_windows.h"
#include "win/entorno.h"
#include "win/proceso.h"
#include "win/reloj.h"
#include "win/guiones.h"
#include "plataforma/texto.h"

namespace plataforma {

namespace {

using namespace std::chrono_literals;

// The closing semicolon lets run_powershell_script append the script directly. The encoding has to
// be set before the script writes, because the reader decodes the pipe as UTF-8.
constexpr std::string_view PREAMBULO =
    "[Console]::OutputEncoding=[System.Text.Encoding]::UTF8;$ErrorActionPreference='SilentlyContinue';"
    "$ProgressPreference='SilentlyContinue';";

// The longest that esperar goes without looking at the deadline and the abandon flag. The end of
// the process wakes the wait at once, so a longer interval does not delay a normal finish.
constexpr auto SONDEO_POWERSHELL = 25ms;
constexpr auto SONDEO_COMANDO = 30ms;
// After the program ends, its output may still be held open by a child it left.
constexpr auto GRACIA_SALIDA = 2s;

// One fixed deadline per run, so starting the reader and polling use up the same limit.
win::Monotono::time_point plazo(std::uint64_t segundos) {
  // Beyond a few decades is no limit at all, and must not overflow.
  constexpr std::uint64_t TOPE = 1'000'000'000;
  if (segundos >= TOPE) return win::Monotono::time_point::max();
  return win::monotono() + std::chrono::seconds(segundos);
}

// The pipe to its end (at most `tope` bytes), decoded; nothing when a read
// failed or the cap was passed, which also raises `excedido`.
std::optional<std::string> read_pipe_to_end(win::Tuberia& tuberia, std::size_t tope, std::atomic<bool>& excedido) {
  // Closed before the result is judged, so each outcome releases the pipe; a program still writing
  // past the cap then gets a write error instead of blocking.
  auto bytes = tuberia.read_to_end(tope);
  tuberia.close();
  if (!bytes) return std::nullopt;
  // Exactly `tope` bytes still count as complete output. With SIZE_MAX, which stands for no cap,
  // this test cannot be true.
  if (bytes->size() > tope) {
    excedido = true;
    return std::nullopt;
  }
  return win::utf8_lossy(*bytes);
}

// The caller's side of a running reader. The flag is shared with the thread because the caller may
// return, and drop this object, while the thread is still reading.
struct Lector {
  std::future<std::optional<std::string>> texto;
  std::shared_ptr<std::atomic<bool>> excedido = std::make_shared<std::atomic<bool>>(false);
};

// A detached reader: it outlives the call when the pipe stays open.
std::optional<Lector> lector(win::Proceso& p, std::uint64_t tope = 0) {
  // The thread takes over the pipe itself, so it does not depend on `p`, which the caller may
  // destroy first.
  auto tuberia = p.take_stdout();
  if (!tuberia) return std::nullopt;
  // A cap too large for size_t becomes no cap, rather than being cut down to a small number.
  const auto hasta = tope == 0 || tope >= SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(tope);
  auto promesa = std::make_shared<std::promise<std::optional<std::string>>>();
  Lector l;
  l.texto = promesa->get_future();
  try {
    std::thread([promesa, hasta, excedido = l.excedido, t = std::move(*tuberia)]() mutable {
      promesa->set_value(read_pipe_to_end(t, hasta, *excedido));
    }).detach();
  } catch (const std::system_error&) {
    // With no thread to drain the pipe the run cannot be completed; both callers answer an empty
    // result by ending the program.
    return std::nullopt;
  }
  return l;
}

enum class Fin { termino, vencio };

// Waits for the end or the deadline, looking every `intervalo`. A failed
// query, and a raised `abandonar`, count as the deadline.
Fin esperar(win::Proceso& p, win::Monotono::time_point limite, std::chrono::milliseconds intervalo,
            const std::atomic<bool>* abandonar = nullptr) {
  for (;;) {
    if (abandonar && *abandonar) return Fin::vencio;
    const auto ahora = win::monotono();
    // Past the deadline this is 0, which still makes one look without blocking, so a program that
    // has already ended counts as ended even with a limit of 0. With 10 ms left and an interval of
    // 25 ms, the wait is 10 ms.
    auto resta = limite <= ahora ? 0ms : std::chrono::duration_cast<std::chrono::milliseconds>(limite - ahora);
    const auto ms = static_cast<win::DWORD>(std::min(resta, intervalo).count());
    const win::DWORD w = p.WaitForSingleObject(ms);
    if (w == win::kWaitObject0) return Fin::termino;
    if (w == win::kWaitFailed || win::monotono() >= limite) return Fin::vencio;
  }
}

// Started hidden with inherited handles, waited for; true on exit code 0.
bool esperar_oculto(const std::string& programa, std::vector<std::string> argumentos,
                    std::optional<std::uint64_t> limite_segundos, const win::CarpetaAbierta* carpeta = nullptr) {
  win::InicioProceso inicio;
  inicio.programa = programa;
  inicio.carpeta_abierta = carpeta;
  inicio.argumentos = std::move(argumentos);
  // The child writes straight to this process's own handles, so there is no pipe to fill and one
  // single wait is enough.
  inicio.entrada = inicio.salida = inicio.errores = win::Manejador::heredado;
  auto p = win::Proceso::CreateProcessW(inicio);
  if (!p) return false;
  // 60 seconds become 60000 ms. The ceiling stays one below the value that Windows reads as an
  // endless wait.
  const win::DWORD ms = limite_segundos
                            ? static_cast<win::DWORD>(std::min<std::uint64_t>(*limite_segundos * 1000, 0xFFFFFFFEu))
                            : win::kInfinite;
  const win::DWORD w = p->WaitForSingleObject(ms);
  if (w != win::kWaitObject0) {
    // Termination is only requested by this call; the wait after it keeps the caller from going on
    // while the program may still hold files open.
    p->TerminateProcess(1);
    p->WaitForSingleObject();
    return false;
  }
  auto codigo = p->GetExitCodeProcess();
  return codigo && *codigo == 0;
}

}  // namespace

std::string system_tool_path(std::string_view nombre) {
  if (nombre.find_first_of("\\/") != std::string_view::npos) return std::string(nombre);
  std::string windows = "C:\\Windows";
  // The value needs a drive letter and something after it: "D:\WinNT" is used, while "C:" alone
  // falls back to C:\Windows.
  if (auto raiz = win::GetEnvironmentVariableW("SystemRoot"); raiz && raiz->size() > 2 && (*raiz)[1] == ':')
    windows = *raiz;
  const std::string n = ascii_lower(nombre);
  if (n == "powershell.exe") return windows + "\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
  if (n == "explorer.exe") return windows + "\\explorer.exe";
  return windows + "\\System32\\" + std::string(nombre);
}

std::optional<std::string> run_powershell_script(std::string_view script, std::uint64_t limite_segundos) {
  std::string completo(PREAMBULO);
  completo += script;
  win::InicioProceso inicio;
  inicio.programa = system_tool_path("powershell.exe");
  // -EncodedCommand takes base64 of UTF-16LE text, which spares the script any quoting on the
  // command line.
  inicio.argumentos = {"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                       "Bypass",     "-EncodedCommand", base64(utf16le_bytes(completo))};
  auto p = win::Proceso::CreateProcessW(inicio);
  if (!p) return std::nullopt;
  const auto limite = plazo(limite_segundos);
  auto salida = lector(*p);
  if (salida && esperar(*p, limite, SONDEO_POWERSHELL) == Fin::termino) {
    // A child left holding the pipe must not hold us past the limit (or,
    // with the limit already spent, past a short grace).
    const auto hasta = std::max(limite, win::monotono() + GRACIA_SALIDA);
    if (salida->texto.wait_for(std::max(hasta - win::monotono(), win::Monotono::duration::zero())) !=
        std::future_status::ready)
      return std::nullopt;
    auto texto = salida->texto.get();
    if (!texto) return std::nullopt;
    return trim_bom_and_space(*texto);
  }
  p->TerminateProcess(1);
  p->WaitForSingleObject();
  return std::nullopt;
}

std::optional<CommandOutput> run_command_with_timeout(Comando comando, std::uint64_t limite_segundos) {
  return run_command_in_folder_with_timeout(std::move(comando), nullptr, limite_segundos);
}

std::optional<CommandOutput> run_command_in_folder_with_timeout(Comando comando, const win::CarpetaAbierta* carpeta,
                                                                std::uint64_t limite_segundos) {
  win::InicioProceso inicio;
  // Only the strings and lists are moved out of `comando`; its cap is still read further down. The
  // held folder and the held executable are borrowed pointers, so the caller keeps both alive
  // during the call.
  inicio.programa = std::move(comando.programa);
  inicio.argumentos = std::move(comando.argumentos);
  inicio.entorno = std::move(comando.entorno);
  inicio.carpeta = std::move(comando.carpeta);
  inicio.carpeta_abierta = carpeta;
  inicio.programa_abierto = comando.programa_abierto;
  auto p = win::Proceso::CreateProcessW(inicio);
  if (!p) return std::nullopt;
  const auto limite = plazo(limite_segundos);
  auto salida = lector(*p, comando.tope_salida);
  if (salida && esperar(*p, limite, SONDEO_COMANDO, salida->excedido.get()) == Fin::termino) {
    // If the exit code cannot be read, control falls through to the termination below and the
    // command gives nothing.
    auto codigo = p->GetExitCodeProcess();
    if (codigo) {
      CommandOutput r;
      r.exit_code = static_cast<std::int32_t>(*codigo);
      // Output that is late or could not be read leaves `output` empty, but the exit code is still
      // reported.
      if (salida->texto.wait_for(GRACIA_SALIDA) == std::future_status::ready)
        if (auto texto = salida->texto.get()) r.output = std::move(*texto);
      // Ended just as its output passed the cap.
      if (*salida->excedido) return std::nullopt;
      return r;
    }
  }
  // Ended along with its process group; a process that just ended counts too.
  p->TerminateProcess(1);
  // The thread takes the process object with it and waits there, so the caller returns without
  // waiting for the program to finish ending.
  try {
    std::thread([q = std::move(*p)]() mutable { q.WaitForSingleObject(); }).detach();
  } catch (const std::system_error&) {}
  return std::nullopt;
}

// All four elements are passed on as arguments, an empty one included.
bool run_hidden_and_wait(std::string_view programa, const std::array<std::string, 4>& argumentos) {
  return esperar_oculto(system_tool_path(programa), {argumentos.begin(), argumentos.end()}, kLimiteOcultoSegundos);
}

bool run_hidden_and_wait_without_limit(std::string_view programa, const std::array<std::string, 4>& argumentos) {
  return esperar_oculto(system_tool_path(programa), {argumentos.begin(), argumentos.end()}, std::nullopt);
}

bool run_hidden_in_folder_and_wait_without_limit(std::string_view programa,
                                                 const std::array<std::string, 4>& argumentos,
                                                 const win::CarpetaAbierta& carpeta) {
  return esperar_oculto(system_tool_path(programa), {argumentos.begin(), argumentos.end()}, std::nullopt, &carpeta);
}

// Adds only the outer single quotes, so a quote inside either text must have been escaped before
// the call.
std::string elevation_script(std::string_view programa, std::string_view argumentos) {
  return win::guiones::rellenar(win::guiones::kElevacion,
                                {"'" + std::string(programa) + "'", "'" + std::string(argumentos) + "'"});
}

bool run_elevated(std::string_view programa, std::string_view argumentos) {
  return run_elevated_with(system_tool_path("powershell.exe"), programa, argumentos);
}

bool run_elevated_with(std::string_view powershell, std::string_view programa, std::string_view argumentos) {
  // The name is resolved to a full path before quoting, so PowerShell does not have to search for
  // the program.
  const std::string script =
      elevation_script(quote_powershell_single(system_tool_path(programa)), quote_powershell_single(argumentos));
  // An elevated program (a component clean-up, a copy) may rightly run for hours.
  return esperar_oculto(std::string(powershell), {"-NoProfile", "-NonInteractive", "-Command", script}, std::nullopt);
}

}  // namespace plataforma
