#pragma once
// One run of a disk's surface test: the reader started (on a thread when this
// process is elevated, else as an elevated copy over a named pipe), each frame
// applied to the record, the live view sent once a second, the record saved
// every 15 seconds. Also the view the commands return and the process-wide
// items the commands share with the run.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/protegido.h"
#include "superficie/marcos.h"
#include "superficie/prueba.h"
#include "win/reloj.h"

namespace superficie {

inline constexpr std::size_t kMaxViewZones = 200;
inline constexpr std::chrono::milliseconds kReceiveWait{400};
inline constexpr std::chrono::seconds kSaveEvery{15};
inline constexpr std::chrono::seconds kRateWindow{10};

struct SurfaceView {
  std::uint32_t numero = 0;
  std::string modelo;
  std::string serie;
  std::uint64_t tamano = 0;
  std::uint64_t leidos = 0;
  std::string mapa;
  std::vector<std::uint32_t> velocidad;
  double mb_s = 0;
  std::optional<std::uint64_t> falta;
  std::uint64_t segundos = 0;
  std::uint64_t zonas_lentas = 0;
  std::uint64_t zonas_ilegibles = 0;
  std::uint64_t sectores_lentos = 0;
  std::uint64_t sectores_ilegibles = 0;
  std::vector<Zona> lentos;
  std::vector<Zona> ilegibles;
  std::uint64_t inicio = 0;
  std::uint64_t terminada = 0;
  bool en_curso = false;
  std::string estado;
  std::optional<Anterior> anterior;
  bool operator==(const SurfaceView&) const = default;
};

SurfaceView build_surface_view(const Prueba& p, bool en_curso, double mb_s, std::optional<std::uint64_t> falta);
nlohmann::ordered_json to_json(const SurfaceView& v);
std::string serialize_surface_view(const SurfaceView& v);  // compact

// Process-wide: at most one surface reader alive; the pause request; the last
// view sent to the interface.
std::atomic<bool>& surface_test_running();
std::atomic<bool>& surface_test_pause();
lib::Protegido<std::optional<SurfaceView>>& latest_surface_view();

// How a run ends, as far as the frames go.
enum class Fin { sigue, terminada, corte, otro_disco, no_abre };

// The record side of a run: every frame checked and applied in order.
class FrameApplier {
 public:
  FrameApplier(Prueba& p) : p_(p) {}
  // `codigo` receives the reduced text of an error frame.
  Fin apply(const SurfaceFrame& f, win::Monotono::time_point ahora, std::string& codigo);
  bool geometry_seen() const { return geometria_; }
  // MiB/s over the rate window and the seconds left, as the view shows them.
  std::pair<double, std::optional<std::uint64_t>> speed(win::Monotono::time_point ahora) const;

 private:
  Prueba& p_;
  bool geometria_ = false;
  std::uint64_t unidad_ = 512;
  std::deque<std::pair<win::Monotono::time_point, std::uint64_t>> ventana_;
};

// One block result into the record (the block is `siguiente`, already checked).
void apply_block_result(Prueba& p, const BlockResult& r);

// What the run needs from around it (tests replace the emission).
struct RunContext {
  std::string carpeta_datos;
  std::function<void(const SurfaceView&)> emitir;  // empty: the avance-superficie event
};

// Blocks until the test finished, was paused or failed; nullopt is success,
// otherwise the error text in the user's language.
std::optional<std::string> run_surface_test(const RunContext& ctx, std::uint64_t tamano, std::uint32_t numero,
                                            Prueba& p);

// Sends avance-superficie; false when it could not be sent.
bool emit_surface_progress(const SurfaceView& v);

}  // namespace superficie
