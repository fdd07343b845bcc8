#pragma once
// What the scheduled run tells the user: one sentence per finding of its
// checks (low space, filling up, growth, heat, health, its own cleanup), the
// alert made of the kinds the user chose, and the one notification it ends with.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "alertas/envio.h"
#include "corrida/tipos.h"
#include "plataforma/disco.h"
#include "salud/disco_fisico.h"
#include "salud/informe.h"

namespace libre {

enum class AlertKind { salud, espacio, calor, crecimiento, limpieza };

struct RunMessage {
  AlertKind tipo = AlertKind::limpieza;
  std::string texto;
  bool operator==(const RunMessage&) const = default;
};

// The messages in the order the checks added them, and the flags they set.
struct RunMessages {
  std::vector<RunMessage> lista;
  bool atencion = false;  // salud or calor
  bool espacio = false;
  bool crecimiento = false;
  void add(AlertKind tipo, std::string texto);
};

// Fixed drives whose free share (whole percent) is below the setting.
void check_low_space(RunMessages& m, const std::vector<plataforma::Disco>& discos, std::uint32_t aviso_libre_pct);
// The drives that fill within 30 days, from libre.json and the saved analyses.
void check_fill_forecast(RunMessages& m, const std::string& carpeta_datos,
                         const std::vector<corrida::Registro>& analisis, const std::vector<plataforma::Disco>& discos,
                         std::uint64_t ahora);
// The first folder, largest change first, that grew by more than the setting.
void check_growth(RunMessages& m, const std::string& carpeta_datos, const std::vector<corrida::Registro>& analisis,
                  std::uint64_t id, std::uint32_t aviso_crece_gb);
// One disk's report and what got worse since its last snapshot: heat first,
// then the reasons, else a failing verdict.
void judge_disk(RunMessages& m, const salud::HealthReport& r, const std::vector<std::string>& empeoro);

// What the disk check reaches; each empty member is the real one.
struct PiezasDiscos {
  std::function<std::vector<salud::PhysicalDisk>()> inventario;
  std::function<std::optional<salud::HealthReport>(std::uint32_t numero)> informe;
  std::function<std::vector<std::string>(const salud::HealthReport&)> historial;
};
// Every disk of a fresh inventory; one whose report fails is skipped.
void check_disks(RunMessages& m, const std::string& carpeta_datos, const PiezasDiscos& piezas = {});

// The bytes the run's cleanups sent to the Recycle Bin, when any.
void add_cleanup_message(RunMessages& m, std::uint64_t liberados);

// The alert's title for the kinds of the messages that go out.
std::string alert_title(const std::vector<AlertKind>& tipos);
// The messages of the kinds switched on, not yet sent today, as one alert;
// the register is written only when a channel took it.
std::vector<alertas::AlertChannelResult> send_run_alerts(const RunMessages& m, const std::string& carpeta_datos,
                                                         const alertas::AlertSettings& a,
                                                         const alertas::Salidas& salidas = alertas::default_outlets());

struct RunNotification {
  std::string titulo, texto, pantalla;
  std::optional<std::pair<std::string, std::string>> boton;  // label, screen
  bool operator==(const RunNotification&) const = default;
};
inline constexpr std::uint64_t SEGURO_PARA_AVISAR = 5ull << 30;
// Nothing when there is no message and less than 5 GiB to free safely.
std::optional<RunNotification> choose_run_notification(const RunMessages& m, std::uint64_t seguro);

}  // namespace libre
