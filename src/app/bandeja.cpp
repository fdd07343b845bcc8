/*
 * Decides what closing the window, clicking the tray icon and choosing from its menu do. Shell
 * events arrive through the handlers that conectar installs, while a refresher thread rereads the
 * drives and replaces the menu at intervals. A refresher carries the tray_generation it was
 * started with and ends once that number moves on. m_espera_ guards the refresher's wait and
 * m_hilos_ the thread lists. The shell must outlive this object, whose threads use it until the
 * destructor has joined them.
 */
#include "app/bandeja.h"

#include <chrono>

#include "app/avisos.h"
#include "app/enlaces.h"
#include "idioma/idioma.h"
#include "lib/ajustes.h"
#include "comandos/estado.h"
#include "lib/operaciones.h"
#include "lib/traza.h"

namespace app {

std::vector<std::string> tray_drive_lines(const std::vector<DiscoBandeja>& discos) {
  constexpr std::uint64_t GIB = 1ULL << 30;
  std::vector<std::string> r;
  for (const auto& d : discos) {
    if (d.clase != "fijo" || d.total == 0) continue;
    // Colons and backslashes are stripped from the end, so "C:" gives "C" and, for a drive without
    // a letter, the root "D:\" gives "D".
    std::string nombre = d.letra.empty() ? d.raiz : d.letra;
    while (!nombre.empty() && (nombre.back() == ':' || nombre.back() == '\\')) nombre.pop_back();
    // Whole units of 2^30 bytes, rounded down: 12.9 free reads as "12 GB".
    r.push_back(idioma::fill_text_placeholders("{disco}: {libre} libres de {total}", "{disco}: {libre} free of {total}",
                                               {{"disco", nombre},
                                                {"libre", std::to_string(d.libre / GIB) + " GB"},
                                                {"total", std::to_string(d.total / GIB) + " GB"}}));
  }
  return r;
}

// on_tray_menu compares the ids "abrir", "analizar" and "salir" and ignores the others, so a
// change to one of these must be made in both places.
Menu build_tray_menu(const std::optional<std::vector<std::string>>& lineas) {
  Menu m;
  m.push_back({"abrir", idioma::pick_language_text("Abrir Quorvane", "Open Quorvane"), true});
  m.push_back({});
  if (!lineas) {
    m.push_back({"leyendo", idioma::pick_language_text("Leyendo los discos…", "Reading the drives…"), false});
  } else {
    for (std::size_t i = 0; i < lineas->size(); ++i) m.push_back({"disco" + std::to_string(i), (*lineas)[i], false});
  }
  m.push_back({});
  m.push_back({"analizar", idioma::pick_language_text("Analizar ahora", "Analyze now"), true});
  m.push_back({});
  m.push_back({"salir", idioma::pick_language_text("Salir", "Quit"), true});
  return m;
}

Escritorio::Escritorio(ShellHost& s) : shell(s) {}

Escritorio::~Escritorio() {
  // Must come before the join: a refresher loops until the generation changes, so the join would
  // never return.
  nueva_generacion();
  esperar_hilos();
}

std::uint64_t Escritorio::nueva_generacion() {
  std::uint64_t g;
  {
    // The number is atomic, but it changes under the lock so that a refresher can't check it, miss
    // the notification and then sleep a full interval.
    std::lock_guard l(m_espera_);
    g = ++tray_generation;
  }
  cv_espera_.notify_all();
  return g;
}

void Escritorio::refresh_tray_now() {
  {
    std::lock_guard l(m_espera_);
    // If a reading is under way, the flag stays set and the wait that follows ends at once, giving
    // one more reading.
    leer_ya_ = true;
  }
  cv_espera_.notify_all();
}

void Escritorio::esperar_lecturas(std::uint64_t n) {
  std::unique_lock l(m_espera_);
  // Waits without a limit, so a refresher must be running unless the count is already reached.
  cv_espera_.wait(l, [&] { return lecturas_ >= n; });
}

namespace {
// Takes the list under the lock but joins without it, so other threads can still add to the list
// meanwhile. A thread added after the swap is left for the next call.
void unir(std::mutex& m, std::vector<std::thread>& hilos) {
  std::vector<std::thread> h;
  {
    std::lock_guard l(m);
    h.swap(hilos);
  }
  for (auto& t : h)
    if (t.joinable()) t.join();
}
}  // namespace

void Escritorio::esperar_avisos() { unir(m_hilos_, avisos_); }

void Escritorio::esperar_hilos() {
  unir(m_hilos_, avisos_);
  unir(m_hilos_, hilos_);
}

// The handlers hold `this`, so the shell must not call them once this object is gone.
void Escritorio::conectar() {
  shell.al_pedir_cierre = [this] { return on_window_event_close(); };
  shell.al_elegir_menu = [this](const std::string& id) { on_tray_menu(id); };
  shell.al_clic_bandeja = [this] { on_tray_icon_click(); };
}

void Escritorio::emit_close_request(const std::vector<std::string>& titulos) {
  nlohmann::ordered_json a = nlohmann::ordered_json::array();
  for (const auto& t : titulos) a.push_back(t);
  shell.emitir("cerrar-con-operacion", a);
}

// With the tray on, closing only hides the window and operations go on. Otherwise running
// operations stop the close and their titles go to the interface. close_anyway overrides both.
bool Escritorio::on_window_event_close() {
  if (!close_anyway && tray_present && !quitting) {
    shell.ocultar_ventana();
    bool avisar = false;
    if (estado) {
      auto a = estado->ajustes.lock();
      // The notice is given once. The flag is set and saved under the settings lock; if saving
      // fails, it still holds in memory.
      if (!a->bandeja_aviso_visto) {
        a->bandeja_aviso_visto = true;
        avisar = true;
        bool politica = lib::read_policy(lib::program_data_dir());
        if (lib::save_settings_under_policy(estado->carpeta_datos, *a, politica) != 0)
          lib::trace("bandeja", "no se pudo guardar el aviso visto");
      }
    }
    // By now the settings lock is released. The notice gets its own thread because show_toast
    // sleeps, which would hold up the close request.
    if (avisar) {
      std::lock_guard l(m_hilos_);
      avisos_.emplace_back([this] { notify_still_in_tray(); });
    }
    return true;
  }
  auto titulos = lib::running_operations();
  if (titulos.empty() || close_anyway) return false;
  emit_close_request(titulos);
  return true;
}

void Escritorio::notify_still_in_tray() {
  ToastRequest t;
  t.titulo =
      idioma::pick_language_text("Quorvane sigue abierta junto al reloj", "Quorvane is still open next to the clock");
  t.cuerpo = idioma::pick_language_text(
      "Para volver, toca su ícono. Para cerrarla del todo, elige \"Salir\" en su menú. Se cambia en Ajustes.",
      "To come back, click its icon. To close it completely, choose \"Quit\" in its menu. You can change this in "
      "Settings.");
  t.pantalla = "analizar";
  show_toast(shell, t);
}

void Escritorio::cerrar_igual() {
  // Set before the close, so that a close request raised by it is let through.
  close_anyway = true;
  if (shell.ventana_existe()) shell.cerrar_ventana();
}

void Escritorio::apply_tray_setting(bool on) {
  // Retires the current refresher whatever the setting, so turning the tray on twice leaves just
  // the newest one running.
  const std::uint64_t gen = nueva_generacion();
  auto arrancar = [&] {
    std::lock_guard l(m_hilos_);
    hilos_.emplace_back([this, gen] { refresh_tray_drives(gen); });
  };
  if (on) {
    if (shell.bandeja_existe()) {
      tray_present = true;
      arrancar();
      return;
    }
    Menu m = build_tray_menu(std::nullopt);
    // Without an icon no refresher is started.
    if (!shell.crear_bandeja(m, "Quorvane")) return;
    tray_present = true;
    arrancar();
    return;
  }
  // Cleared before the icon goes, so a close in between doesn't hide the window with no icon to
  // bring it back.
  tray_present = false;
  shell.quitar_bandeja();
}

void Escritorio::refresh_tray_drives(std::uint64_t gen) {
  for (;;) {
    if (tray_generation != gen) return;
    auto lineas = tray_drive_lines(leer_discos ? leer_discos() : std::vector<DiscoBandeja>{});
    // Reading the drives can take a while, and the tray may have been turned off or restarted
    // meanwhile; a retired refresher must not replace the menu.
    if (tray_generation != gen) return;
    if (shell.bandeja_existe()) shell.poner_menu_bandeja(build_tray_menu(lineas));
    std::unique_lock l(m_espera_);
    // Counted after the menu is in place, so whoever wakes in esperar_lecturas finds it there.
    ++lecturas_;
    cv_espera_.notify_all();
    // Ends at the interval, at a new generation or at a request from refresh_tray_now. The loop's
    // first check tells whether to stop.
    cv_espera_.wait_for(l, intervalo_refresco, [&] { return tray_generation != gen || leer_ya_; });
    leer_ya_ = false;
  }
}

void Escritorio::on_tray_icon_click() { show_main_window(shell); }

void Escritorio::on_tray_menu(const std::string& id) {
  if (id == "abrir") {
    show_main_window(shell);
  } else if (id == "analizar") {
    show_main_window(shell);
    shell.emitir("bandeja-analizar", nullptr);
  } else if (id == "salir") {
    // Quitting while operations run shows the window and sends it their titles instead. Once
    // cerrar_igual has set close_anyway, "salir" goes through.
    auto titulos = lib::running_operations();
    if (titulos.empty() || close_anyway) {
      // Set before leaving, so that a close request during the exit is not turned into hiding the
      // window.
      quitting = true;
      shell.salir(0);
    } else {
      show_main_window(shell);
      emit_close_request(titulos);
    }
  }
}

}  // namespace app
