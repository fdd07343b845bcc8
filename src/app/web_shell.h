#pragma once
// The shell of this machine: the interface served on 127.0.0.1 at a random
// port, every command call and the event stream guarded by a per-run secret
// token, the window a browser in app mode.
//
//   GET  /...            the interface's files; the address carries only a
//                        one-time start code in ?t=
//   POST /sesion         header X-Quorvane-Codigo: a start code, once; 200 and
//                        {"token": ...}, 403 for a used or unknown code
//   POST /ipc/<command>  body: the argument object; 200 and the JSON result,
//                        422 and the error text (text/plain), 404 for an
//                        unknown command, 400 for a body that is not JSON,
//                        413 for a body larger than the command's arguments need
//   GET  /eventos?t=...  Server-Sent Events: "event: <name>" and "data: <json>"
// A request without the right token (header X-Quorvane-Token, or ?t= for the
// event stream) gets 403 and runs nothing; the token is checked from the
// headers, before any body is read. Requests naming another host than
// 127.0.0.1 or localhost get 403 too.
//
// Connections wait for their whole header block on one watcher thread (with a
// time limit, the oldest dropped when too many wait), so slow clients hold no
// thread; complete command calls go to the command threads, event streams
// and everything else to threads of their own. Methods other than GET, HEAD
// and POST get 405 unread. Each answer has a send time (3 s a MiB, at least
// 5 s): a client that does not read it is dropped.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/shell.h"
#include "win/area_notificacion.h"

namespace app {

// Reads one file of the built interface by its path below the root
// ("index.html", "assets/x.js"); nothing when it is not there.
using LectorRecursos = std::function<std::optional<std::string>(std::string_view ruta)>;

// The page when there is no built interface.
extern const char* const PAGINA_SIN_INTERFAZ;

// The content-security policy of every response.
std::string politica_contenido();

class WebShell : public ShellHost {
 public:
  struct Opciones {
    LectorRecursos recursos;
    // The same files as stored Brotli bytes, sent as they are to a browser
    // that accepts "br"; unset or nothing: the plain bytes.
    LectorRecursos recursos_br;
    // The app-mode browser (win::app_mode_browser()); "ninguno": print the
    // address instead of opening a window.
    std::string navegador = "chromium";
    std::string perfil_navegador;    // host folder for the browser profile; empty: its default
    std::size_t hilos_http = 16;     // command calls (POST)
    std::size_t hilos_archivos = 8;  // the interface's files and every other request
    std::size_t flujos_maximos = 8;  // event streams at once; a new one ends the oldest
    // Connections still sending headers. Room for many: a slow sender turned
    // away comes straight back, and each turn costs the one thread that also
    // lets the page's calls in (at most 16 KiB of headers each).
    std::size_t esperando_maximos = 1024;
    std::chrono::milliseconds limite_cabeceras{5000};  // whole header block, also idle keep-alive
    std::chrono::milliseconds limite_cuerpo{5000};     // rest of a request once its headers are in
    // One answer (one event of a stream) must leave within this much a MiB,
    // and never less than the least; a client that does not read is dropped.
    std::chrono::milliseconds envio_minimo{5000};
    std::chrono::milliseconds envio_por_mib{3000};
  };

  explicit WebShell(Opciones opciones);
  ~WebShell() override;

  // Binds the port. false when no port could be bound.
  bool iniciar();
  // http://127.0.0.1:<port>/?t=<code>, a new one-time start code each call.
  std::string url();
  int puerto() const { return puerto_; }
  const std::string& token() const { return token_; }

  // Opens the window (or prints the address) and serves until salir().
  int correr();

  bool ventana_existe() override;
  bool mostrar_ventana() override;
  bool ocultar_ventana() override;
  bool restaurar_ventana() override;
  bool enfocar_ventana() override;
  bool cerrar_ventana() override;
  bool emitir(std::string_view evento, const nlohmann::ordered_json& payload) override;
  bool bandeja_existe() override;
  bool crear_bandeja(const Menu& menu, std::string_view tooltip) override;
  bool poner_menu_bandeja(const Menu& menu) override;
  void quitar_bandeja() override;
  bool mostrar_aviso(const Aviso& aviso) override;
  void salir(int codigo) override;

  // Tests: number of event-stream clients connected now.
  std::size_t clientes_eventos() const;

  // The start code's trade: the session token once, nothing for a used or
  // unknown code.
  std::optional<std::string> canjear_codigo(const std::string& codigo);

 private:
  struct Impl;
  void abrir_navegador();
  void vigilar_navegador();
  std::unique_ptr<Impl> impl_;
  Opciones opciones_;
  std::string token_;
  int puerto_ = -1;
  std::atomic<bool> terminando_{false};
  std::mutex m_;
  std::condition_variable cv_;
  std::optional<int> codigo_;
  bool visible_ = false;
  std::optional<Menu> bandeja_;
  // The notification area's icon, where the desktop has one; the menu above
  // is kept either way.
  std::unique_ptr<win::IconoArea> icono_;
  int pid_navegador_ = -1;
  std::deque<std::string> codigos_;  // start codes not yet traded, oldest first
};

}  // namespace app
