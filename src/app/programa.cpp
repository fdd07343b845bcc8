#include "app/programa.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include <nlohmann/json.hpp>
#include <sodium.h>

#include "app/avisos.h"
#include "app/bandeja.h"
#include "comandos/cuerpos.h"
#include "comandos/escritorio.h"
#include "app/enlaces.h"
#include "app/migracion.h"
#include "app/modos.h"
#include "app/registro_app.h"
#include "app/segundo_plano.h"
#include "app/tarea.h"
#include "app/web_shell.h"
#include "corrida/historia.h"
#include "idioma/idioma.h"
#include "interfaz/interfaz.h"
#include "lib/ajustes.h"
#include "lib/archivo_datos.h"
#include "comandos/ajustes.h"
#include "lib/carpeta_datos.h"
#include "lib/descartes.h"
#include "comandos/estado.h"
#include "comandos/pendientes.h"
#include "lib/eventos.h"
#include "lib/historial.h"
#include "lib/traza.h"
#include "superficie/lectura.h"
#include "tubo/lector.h"
#include "escaneo/discos.h"
#include "salud/inventario.h"
#include "salud/salud_disco.h"
#include "salud/velocidad.h"
#include "terminal/sin_ventana.h"
#include "terminal/terminal.h"
#include "win/archivos.h"
#include "win/bloqueo.h"
#include "win/entorno.h"
#include "win/programa_suelto.h"
#include "win/rutas.h"
#include "win/tuberia_local.h"

namespace app {
namespace {

// The window's events, through the shell, for lib::emit_event.
class EmisorShell : public lib::EmisorEventos {
 public:
  explicit EmisorShell(ShellHost& s) : shell_(s) {}
  bool emit(std::string_view nombre, const nlohmann::ordered_json& payload) override {
    return shell_.emitir(nombre, payload);
  }

 private:
  ShellHost& shell_;
};

// The built interface: QUORVANE_INTERFAZ (a Windows path), else ui/dist of
// the source tree this binary was built from.
LectorRecursos lector_interfaz() {
  std::optional<std::string> raiz = win::GetEnvironmentVariableW("QUORVANE_INTERFAZ");
  // The copy compiled into the program, unless a folder is named.
  if (!raiz && interfaz::hay_interfaz()) return [](std::string_view ruta) { return interfaz::leer_recurso(ruta); };
#ifdef QUORVANE_INTERFAZ_POR_DEFECTO
  if (!raiz) raiz = win::windows_path(QUORVANE_INTERFAZ_POR_DEFECTO);
#endif
  if (!raiz) return {};
  return [r = *raiz](std::string_view ruta) -> std::optional<std::string> {
    std::string w = r;
    for (char c : ruta) w += c == '/' ? '\\' : c;
    if (w.size() > r.size()) w.insert(r.size(), "\\");
    auto datos = win::read_file_bytes(w);
    if (!datos) return std::nullopt;
    return std::move(*datos);
  };
}

// A windowless mode's notifications: the session's service, else the log.
class ShellAvisos : public ShellHost {
 public:
  bool ventana_existe() override { return false; }
  bool mostrar_ventana() override { return false; }
  bool ocultar_ventana() override { return false; }
  bool restaurar_ventana() override { return false; }
  bool enfocar_ventana() override { return false; }
  bool cerrar_ventana() override { return false; }
  bool emitir(std::string_view, const nlohmann::ordered_json&) override { return false; }
  bool bandeja_existe() override { return false; }
  bool crear_bandeja(const Menu&, std::string_view) override { return false; }
  bool poner_menu_bandeja(const Menu&) override { return false; }
  void quitar_bandeja() override {}
  bool mostrar_aviso(const Aviso& a) override {
    if (win::desktop_notification(a.titulo, a.cuerpo)) return true;
    // Without the session's service the plain fallback would reach the same
    // log: the notice is written there once, as shown.
    lib::trace("aviso", a.titulo + " | " + a.cuerpo);
    return true;
  }
  void salir(int) override {}
};

int show_test_notification() {
  std::string carpeta = lib::data_dir();
  idioma::set_language(lib::load_settings_and_policy(carpeta).idioma);
  register_app_identity(carpeta);
  ShellAvisos s;
  show_toast(s, test_notification_request());
  return 0;
}

}  // namespace

std::string instance_channel_name(const std::string& carpeta_datos) {
  unsigned char h[16];
  crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(carpeta_datos.data()), carpeta_datos.size(),
                     nullptr, 0);
  char hex[33];
  sodium_bin2hex(hex, sizeof hex, h, sizeof h);
  return std::string("com.quorvane.app-") + hex;
}

int run_process(const std::vector<std::string>& a) {
  Modo m = choose_run_mode(a);
  lib::trace("modo", mode_name(m));
  switch (m) {
    case Modo::ventana:
      return run_app(a);
    case Modo::terminal:
      return terminal::terminal_main(a);
    case Modo::mft:
      return tubo::run_table_reader_mode(a), 0;
    case Modo::prueba:
      // A summary that could not be written is a failure for the caller's script.
      return terminal::run_headless_analysis({a.begin() + 3, a.end()}, a[2]) == win::kErrorSuccess ? 0 : 1;
    case Modo::superficie:
      return superficie::run_surface_mode(a);
    case Modo::probar_aviso:
      return show_test_notification();
    case Modo::segundo_plano: {
      ShellAvisos s;
      run_scheduled_analysis(s);
      return 0;
    }
    case Modo::salud:
      return terminal::report_output_failure(salud::health_report_json(a[2])) == win::kErrorSuccess ? 0 : 1;
  }
  return 0;
}

std::unique_ptr<comandos::Estado> setup_app(const std::vector<std::string>& argumentos) {
  const std::string carpeta = lib::data_dir();
  // Private before anything is written or copied into it.
  lib::create_data_folder(carpeta);
  migrate_earlier_install(carpeta);
  // What a crash or a full disk left behind would otherwise stay for good.
  if (auto n = lib::remove_stale_data_temporaries(carpeta))
    lib::trace("inicio", std::to_string(n) + " archivos temporales de otras ejecuciones quitados");
  if (auto n = salud::remove_stale_speed_test_files_everywhere())
    lib::trace("inicio", std::to_string(n) + " archivos de pruebas de velocidad interrumpidas quitados");
  auto estado = std::make_unique<comandos::Estado>(carpeta);
  // A change or undo a killed run left half-done is settled once the calls
  // are plugged in (SesionVentana), as an operation of its own.
  estado->set_journal(lib::load_action_history(lib::join_path(carpeta, "historial.json")));
  estado->descartes.set(lib::load_dismissed_suggestions(lib::join_path(carpeta, lib::ARCHIVO_DESCARTES)));
  estado->analisis_guardados.set(corrida::read_analysis_history(lib::join_path(carpeta, "analisis.json")));
  estado->ajustes.set(lib::load_settings_and_policy(carpeta));
  idioma::set_language(estado->ajustes.copy().idioma);
  register_app_identity(carpeta);
  Pedido pedido = requested_from_arguments(argumentos);
  estado->carpeta_solicitada.set(pedido.carpeta);
  estado->pantalla_solicitada.set(pedido.pantalla);
  return estado;
}

void wire_desktop(Escritorio& escritorio, comandos::Estado& estado) {
  escritorio.estado = &estado;
  escritorio.leer_discos = [] {
    std::vector<DiscoBandeja> r;
    for (const auto& d : escaneo::list_drives()) r.push_back({d.letra, d.raiz, d.clase, d.total, d.libre});
    return r;
  };
  escritorio.conectar();
}

// The desktop as the command bodies see it.
class EscritorioComandos : public comandos::Escritorio {
 public:
  explicit EscritorioComandos(app::Escritorio& e) : e_(e) {}
  void cerrar_igual() override { e_.cerrar_igual(); }
  bool anclada_en_barra() override { return app::anclada_en_barra(); }
  void apply_tray_setting(bool on) override { e_.apply_tray_setting(on); }
  std::optional<std::string> set_scheduled_task(const lib::Ajustes& a) override { return app::set_scheduled_task(a); }
  std::optional<std::string> set_context_menu(bool agregar) override { return app::set_context_menu(agregar); }

 private:
  app::Escritorio& e_;
};

// One window per data folder: the lock in the folder decides, whatever the
// temporary folder or runtime folder of each launch. A second launch hands
// its arguments over; when the holder does not take them, it says so and
// opens nothing, so two windows never write one data folder.
namespace {

enum class Entrega { propia, entregada, sin_respuesta };

Entrega entregar_a_la_abierta(const std::string& carpeta, const std::vector<std::string>& argumentos) {
  const std::string m =
      nlohmann::json{{"argumentos", argumentos}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The holder may still be starting and not listen yet.
  const auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    win::CodigoError e = win::enviar_a_canal(instance_channel_name(carpeta), m);
    if (e == win::kErrorSuccess) return Entrega::entregada;
    if (e != win::kErrorFileNotFound || std::chrono::steady_clock::now() >= hasta) return Entrega::sin_respuesta;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

int run_app(const std::vector<std::string>& argumentos) {
  const std::string carpeta = lib::data_dir();

  lib::create_data_folder(carpeta);
  auto instancia = win::BloqueoArchivo::exclusivo(lib::join_path(carpeta, ARCHIVO_INSTANCIA), false);
  if (!instancia && instancia.error() == win::kErrorLockViolation) {
    if (entregar_a_la_abierta(carpeta, argumentos) == Entrega::entregada) {
      lib::trace("instancia", "entregado a la copia abierta");
      return 0;
    }
    std::fprintf(stderr, "quorvane: %s\n",
                 idioma::pick_language_text(
                     "Quorvane ya está abierto con esta carpeta de datos, pero no responde. No se abre otra "
                     "ventana: ciérralo o espera a que responda.",
                     "Quorvane is already open with this data folder but does not answer. No other window is "
                     "opened: close it or wait until it answers.")
                     .c_str());
    return 1;
  }
  set_process_identity();
  // A folder that takes no lock file is one the program cannot write either:
  // the window still opens.
  auto canal = win::CanalLocal::escuchar(instance_channel_name(carpeta));

  WebShell::Opciones op;
  op.recursos = lector_interfaz();
  if (!win::GetEnvironmentVariableW("QUORVANE_INTERFAZ") && interfaz::hay_interfaz())
    op.recursos_br = [](std::string_view ruta) -> std::optional<std::string> {
      auto b = interfaz::recurso_comprimido(ruta);
      if (!b) return std::nullopt;
      return std::string(*b);
    };
  op.navegador = win::app_mode_browser();
  if (auto n = win::GetEnvironmentVariableW("QUORVANE_NAVEGADOR")) op.navegador = *n;
  if (op.navegador.empty()) {
    // No browser to open the window with: the address is printed instead.
    lib::trace("ventana", "no hay navegador para el modo de aplicación");
    op.navegador = "ninguno";
  }
  if (auto p = lib::portable_data_folder()) {
    // The browser profile lives beside the portable data, as the web view's would.
    std::string perfil = lib::join_path(*p, lib::CARPETA_WEBVIEW);
    win::create_directory_all(perfil);
    win::SetEnvironmentVariableW("WEBVIEW2_USER_DATA_FOLDER", perfil);
    if (auto h = win::host_path(perfil)) op.perfil_navegador = *h;
  } else if (op.navegador != "ninguno") {
    // A profile of its own: the browser then runs as a process of ours until
    // the window closes, instead of handing the page to a browser already open.
    std::string perfil = lib::join_path(carpeta, CARPETA_NAVEGADOR);
    win::create_directory_all(perfil);
    if (auto h = win::host_path(perfil)) op.perfil_navegador = *h;
  }
  WebShell shell(std::move(op));
  if (!shell.iniciar()) {
    std::fprintf(stderr, "no se pudo abrir Quorvane: %s\n",
                 idioma::pick_language_text("no hay un puerto libre", "no free port").c_str());
    return 101;
  }

  SesionVentana sesion(shell, argumentos);
  comandos::Estado& estado = sesion.estado();
  Escritorio& escritorio = sesion.escritorio();

  if (canal)
    canal->atender([&shell](std::string m) {
      auto j = nlohmann::json::parse(m, nullptr, false);
      if (!j.is_object() || !j["argumentos"].is_array()) return;
      std::vector<std::string> args;
      for (const auto& x : j["argumentos"])
        if (x.is_string()) args.push_back(x.get<std::string>());
      on_second_instance(shell, args);
    });

  if (estado.ajustes.copy().bandeja) escritorio.apply_tray_setting(true);
  // The disk inventory is built once in the background, so the first disk
  // screen finds it ready; joined before the state goes.
  std::thread inventario([&estado] { salud::refresh_disk_inventory_cache(estado.cache_discos); });

  int codigo = shell.correr();
  inventario.join();
  return codigo;
}

struct SesionVentana::Partes {
  Partes(ShellHost& shell, const std::vector<std::string>& argumentos)
      : estado(setup_app(argumentos)), escritorio(shell), desktop(escritorio) {}
  std::unique_ptr<comandos::Estado> estado;
  Escritorio escritorio;
  EscritorioComandos desktop;
  comandos::Despachador despachador{8};
  std::thread asentar;
};

SesionVentana::SesionVentana(WebShell& shell, const std::vector<std::string>& argumentos)
    : partes_(std::make_unique<Partes>(shell, argumentos)) {
  wire_desktop(partes_->escritorio, *partes_->estado);
  lib::set_event_emitter(std::make_shared<EmisorShell>(shell));
  comandos::plug_command_bodies(partes_->despachador, *partes_->estado, partes_->desktop);
  shell.al_llamar = [d = &partes_->despachador](comandos::Llamada& ll) { return d->dispatch_command(ll); };
  partes_->asentar = comandos::settle_unfinished_entries_in_background(*partes_->estado);
}

SesionVentana::~SesionVentana() {
  if (partes_->asentar.joinable()) partes_->asentar.join();
  lib::set_event_emitter(nullptr);
}

comandos::Estado& SesionVentana::estado() { return *partes_->estado; }
Escritorio& SesionVentana::escritorio() { return partes_->escritorio; }

}  // namespace app
