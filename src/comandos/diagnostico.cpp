/*
 * Collects what may explain a slow drive, has it judged, and answers the result as JSON. The
 * command settles the letter and disk number, probes the link, samples activity while it sleeps,
 * and hands all of it to the gathering step. That step runs the slow queries in parallel, joins
 * them, then reads power, memory and time into one inputs struct, which the engine receives only
 * when complete. The system is reached there through replaceable functions, and one that is empty
 * or throws leaves its part absent, empty or partly filled without stopping the run.
 */
#include "comandos/diagnostico.h"
#include "comandos/costuras.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "plataforma/rutas_protegidas.h"
#include "salud/constructor.h"
#include "salud/identificacion.h"
#include "salud/muestreo.h"
#include "win/energia.h"
#include "win/proceso.h"
#include "win/entorno.h"
#include "win/reloj.h"

namespace comandos {

namespace {

// One part gathered on a thread of its own; on the calling thread when no
// thread can be had. A part that throws is absent.
template <class T>
class Parte {
 public:
  // The thread works on this object's own members, hence the deleted copies and the join in the
  // destructor. It starts in the body, once every member, `hilo_` included, has been built.
  explicit Parte(std::function<std::optional<T>()> f) : f_(std::move(f)) {
    auto cuerpo = [this] { correr(); };
    try {
      // Throws the same exception type a failed thread start does, so both end in the one handler
      // below.
      if (costuras::gathering_threads_fail())
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      hilo_ = std::thread(cuerpo);
    } catch (const std::system_error&) {
      cuerpo();
    }
  }
  Parte(const Parte&) = delete;
  Parte& operator=(const Parte&) = delete;
  ~Parte() {
    if (hilo_.joinable()) hilo_.join();
  }
  // Meant for one call: the result is moved out, and a second call would find a moved-from value.
  std::optional<T> esperar() {
    if (hilo_.joinable()) hilo_.join();
    return std::move(r_);
  }

 private:
  // An exception leaving a thread's function would end the process, so everything is caught here.
  // An empty `f_` leaves the result absent.
  void correr() {
    try {
      if (f_) r_ = f_();
    } catch (...) {
      r_.reset();
    }
  }
  std::function<std::optional<T>()> f_;
  std::optional<T> r_;
  std::thread hilo_;
};

// A clock set before 1970 gives 0 instead of wrapping to a huge unsigned number.
std::uint64_t unix_ahora() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(win::ahora().time_since_epoch()).count();
  return s < 0 ? 0 : std::uint64_t(s);
}

// Needs `in.drive` already set. When the space query fails, both volume fields keep what they
// held.
void estado_del_sistema(diagnostico::DiagnosisInputs& in) {
  if (auto e = salud::volume_free_space(in.drive)) {
    in.volume_free_bytes = e->first;
    in.volume_total_bytes = e->second;
  }
  read_power_and_memory(in);
  in.now = unix_ahora();
  in.process_id = win::GetCurrentProcessId();
}

}  // namespace

void read_power_and_memory(diagnostico::DiagnosisInputs& in) {
  if (auto g = win::PowerGetActiveScheme()) {
    diagnostico::PowerScheme p{win::guid_text(*g), ""};
    std::uint32_t tam = 0;
    // The first call, without a buffer, only asks for the size in bytes. Sizes outside 1 to 4095
    // are refused, which bounds the allocation; the scheme then keeps its GUID with an empty name.
    if (win::PowerReadFriendlyName(*g, nullptr, &tam) == win::kErrorSuccess && tam >= 1 && tam <= 4095) {
      std::vector<std::uint8_t> buf(tam, 0);
      std::uint32_t leido = tam;
      if (win::PowerReadFriendlyName(*g, buf.data(), &leido) == win::kErrorSuccess) {
        std::u16string u;
        // Bytes are paired into UTF-16 units, low byte first: 0x41 0x01 becomes 0x0141. An odd
        // last byte is dropped: with `tam` 5 the bound is 4, so `i` takes 0 and 2.
        for (std::size_t i = 0; i + 1 < (tam & ~1u); i += 2) {
          const char16_t c = char16_t(buf[i] | buf[i + 1] << 8);
          if (c == 0) break;
          u += c;
        }
        p.name = win::WideCharToMultiByte(u);
      }
    }
    in.power_scheme = std::move(p);
  }
  win::Guid capa{};
  if (win::PowerGetEffectiveOverlayScheme(&capa) == win::kErrorSuccess) in.overlay_scheme = win::guid_text(capa);
  win::SystemPowerStatus s{};
  const bool ok = win::GetSystemPowerStatus(&s);
  // A failed call is passed on as `ok` false with four zeros, so readers must check that first
  // field.
  in.power_status = {ok, ok ? s.ACLineStatus : std::uint8_t(0), ok ? s.BatteryFlag : std::uint8_t(0),
                     ok ? s.BatteryLifePercent : std::uint8_t(0), ok ? s.SystemStatusFlag : std::uint8_t(0)};
  win::MemoryStatusEx m{};
  // Windows requires the length to be filled in before the call, which fails without it.
  m.dwLength = win::kMemoryStatusExLength;
  if (win::GlobalMemoryStatusEx(&m))
    in.memory = diagnostico::MemoryStatus{m.dwMemoryLoad, m.ullTotalPhys, m.ullAvailPhys};
}

DiagnosisGatherers DiagnosisGatherers::del_sistema() {
  DiagnosisGatherers g;
  g.volume_security = [](const std::string& l) { return salud::query_volume_security(l); };
  g.storage_events = [] { return salud::map_storage_events_to_disks(30); };
  g.health_report = [](std::uint32_t n) { return salud::try_build_health_report(n); };
  g.probe_link = [](std::uint32_t n) { return salud::probe_disk_link(n); };
  g.system_status = estado_del_sistema;
  return g;
}

diagnostico::DiagnosisInputs gather_diagnosis_inputs(std::string letra, std::optional<std::uint32_t> disco,
                                                     salud::DiskLinkInfo enlace_antes,
                                                     std::vector<salud::RawActivitySample> muestras,
                                                     std::optional<salud::SpeedTestResult> prueba,
                                                     std::optional<std::pair<std::int64_t, std::int64_t>> ventana,
                                                     const DiagnosisGatherers& g) {
  diagnostico::DiagnosisInputs in;
  in.drive = std::move(letra);
  in.disk_number = disco;
  in.link_before = std::move(enlace_antes);
  in.samples = std::move(muestras);
  in.speed_test = std::move(prueba);
  in.test_window = ventana;

  // The letter is copied into the lambda, so the thread doesn't read `in`. `g` is only referenced,
  // which holds because every part is joined before this function returns.
  Parte<salud::VolumeSecurity> a([&g, l = in.drive]() -> std::optional<salud::VolumeSecurity> {
    return g.volume_security ? g.volume_security(l) : std::nullopt;
  });
  Parte<std::vector<salud::StorageEvent>> b([&g]() -> std::optional<std::vector<salud::StorageEvent>> {
    return g.storage_events ? g.storage_events() : std::nullopt;
  });
  // Optional because a health report needs a disk number; `emplace` builds it in place, as a part
  // can't be copied or moved.
  std::optional<Parte<salud::HealthReport>> c;
  if (disco) {
    c.emplace([&g, n = *disco]() -> std::optional<salud::HealthReport> {
      return g.health_report ? g.health_report(n) : std::nullopt;
    });
    // Runs on the calling thread while the other parts work, so its time overlaps theirs.
    try {
      if (g.probe_link) in.link_now = g.probe_link(*disco);
    } catch (...) {
      in.link_now = {};
    }
  }
  in.storage_events = b.esperar();
  if (c) in.health = c->esperar();
  // Needs both results, so it comes after both waits.
  if (in.health && in.storage_events) salud::apply_event_summary(*in.health, *in.storage_events);
  in.volume_security = a.esperar().value_or(salud::VolumeSecurity{});
  // The cheap calls after the waits, so "now" is when the gathering ended.
  try {
    if (g.system_status) g.system_status(in);
  } catch (...) {}
  in.is_system_drive = in.drive == plataforma::system_drive();
  // One kind per event, in the same order, so the two lists match by index.
  if (in.storage_events)
    for (const auto& e : *in.storage_events) in.event_kinds.push_back(salud::classify_storage_event(e.origen, e.id));
  return in;
}

diagnostico::SlownessDiagnosis run_slowness_diagnosis(std::string letra, std::optional<std::uint32_t> disco,
                                                      salud::DiskLinkInfo enlace_antes,
                                                      std::vector<salud::RawActivitySample> muestras,
                                                      std::optional<salud::SpeedTestResult> prueba,
                                                      std::optional<std::pair<std::int64_t, std::int64_t>> ventana,
                                                      const DiagnosisGatherers& recolectores) {
  const diagnostico::DiagnosisInputs in = gather_diagnosis_inputs(
      std::move(letra), disco, std::move(enlace_antes), std::move(muestras), std::move(prueba), ventana, recolectores);
  return diagnostico::diagnose_speed_test(in);
}

Respuesta diagnosticar_disco(std::string_view letra_dada, const DiagnoseDiskOptions& o) {
  std::optional<std::uint32_t> numero;
  // The inventory is asked first, with the letter as given; the volume itself is asked only if
  // that finds no number.
  if (o.inventario) numero = salud::find_disk_number_for_letter(*o.inventario, letra_dada);
  const auto normal = salud::normalize_drive_letter(letra_dada);
  if (!normal.letra) return Respuesta::fallo(normal.error);
  const std::string letra = *normal.letra;
  if (!salud::volume_free_space(letra)) return Respuesta::fallo("No se puede usar la unidad " + letra + ".");
  if (!numero) numero = salud::identify_volume_disk(letra).disk_number;
  // Probed before the sampling; the gathering probes again afterwards, which gives the engine a
  // before and an after.
  const salud::DiskLinkInfo enlace =
      numero && o.recolectores.probe_link ? o.recolectores.probe_link(*numero) : salud::DiskLinkInfo{};
  // Disk 0 is a real number, so the flag, not the 0 filler, tells the sampler that no disk is
  // known.
  salud::ActivitySamplerHandle muestreo = salud::start_activity_sampler(numero.has_value(), numero.value_or(0));
  std::this_thread::sleep_for(o.espera);
  auto muestras = salud::stop_activity_sampler(muestreo);
  const auto d =
      run_slowness_diagnosis(letra, numero, enlace, std::move(muestras), std::nullopt, std::nullopt, o.recolectores);
  return Respuesta::exito(diagnostico::write_diagnosis_json(d));
}

bool es_portatil() {
  win::SystemPowerStatus s{};
  if (!win::GetSystemPowerStatus(&s)) return false;
  // Compared as whole values, not bits: 128 (no battery) and 255 (unknown) give false, while 0
  // still counts as having a battery.
  return s.BatteryFlag != win::kBatteryFlagNoBattery && s.BatteryFlag != win::kBatteryFlagUnknown;
}

}  // namespace comandos
