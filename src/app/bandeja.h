#pragma once
// Window close, the tray icon and its menu.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/shell.h"

namespace comandos {
class Estado;
}

namespace app {

// The drive facts a tray line needs.
struct DiscoBandeja {
  std::string letra, raiz, clase;
  std::uint64_t total = 0, libre = 0;
};

// "C: 12 GB libres de 100 GB": the letter without its colon, so the line
// never reads "C:: ...".
std::vector<std::string> tray_drive_lines(const std::vector<DiscoBandeja>& discos);
// With no lines yet, "Leyendo los discos…" stands in their place.
Menu build_tray_menu(const std::optional<std::vector<std::string>>& lineas);

class Escritorio {
 public:
  explicit Escritorio(ShellHost& shell);
  ~Escritorio();  // stops the refresher

  ShellHost& shell;
  comandos::Estado* estado = nullptr;
  std::function<std::vector<DiscoBandeja>()> leer_discos;
  // Time between two readings of the drive lines.
  std::chrono::seconds intervalo_refresco{600};

  std::atomic<bool> close_anyway{false};
  std::atomic<bool> tray_present{false};
  std::atomic<bool> quitting{false};
  std::atomic<std::uint64_t> tray_generation{0};

  // The shell's close request; true prevents the close.
  bool on_window_event_close();
  void cerrar_igual();
  void apply_tray_setting(bool on);
  void on_tray_icon_click();
  void on_tray_menu(const std::string& id);
  void notify_still_in_tray();
  // Installs the handlers above on the shell.
  void conectar();
  // Tests: waits for the notice threads; esperar_hilos also for the
  // refreshers, which end once the tray is off or rebuilt.
  void esperar_avisos();
  void esperar_hilos();
  // Tests: the refresher reads again now instead of at the end of its wait,
  // and waiting until it has put `n` menus in all.
  void refresh_tray_now();
  void esperar_lecturas(std::uint64_t n);

 private:
  void refresh_tray_drives(std::uint64_t generacion);
  void emit_close_request(const std::vector<std::string>& titulos);
  std::uint64_t nueva_generacion();
  // The refresher's wait ends early when the generation moves on.
  std::mutex m_espera_;
  std::condition_variable cv_espera_;
  bool leer_ya_ = false;
  std::uint64_t lecturas_ = 0;
  std::mutex m_hilos_;
  std::vector<std::thread> hilos_;   // refreshers
  std::vector<std::thread> avisos_;  // tray notices
};

}  // namespace app
