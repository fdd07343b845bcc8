#pragma once
// Image disks in the disk list, a test clock that only moves when a read or
// the re-read pause says so, and a device hook that injects read faults.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "salud/discos_de_prueba.h"
#include "superficie/lectura.h"
#include "superficie/marcos.h"
#include "superficie/pruebas.h"
#include "win/pruebas.h"
#include "win/reloj.h"
#include "win/discos_fisicos.h"
#include "win/tuberia_nombrada.h"
#include "win/volumen.h"

namespace prueba {

constexpr std::uint64_t MiB = 1u << 20;
constexpr std::uint64_t B = 4 * MiB;

struct Marco {
  std::uint8_t kind;
  std::string carga;
};

// Everything surface_test sends, with a sink that answers `seguir` (false
// at the frame numbered `parar_en`).
inline std::vector<Marco> marcos(std::string_view numero, std::uint64_t primero, std::uint64_t tam, int parar_en = -1) {
  std::vector<Marco> out;
  superficie::surface_test(numero, primero, tam, [&](std::uint8_t k, std::string_view c) {
    out.push_back({k, std::string(c)});
    return int(out.size()) - 1 != parar_en;
  });
  return out;
}

inline std::vector<superficie::BlockResult> bloques(const std::vector<Marco>& m) {
  std::vector<superficie::BlockResult> out;
  for (const auto& x : m)
    if (x.kind == superficie::kKindBlock) out.push_back(*superficie::decode_block_result(x.carga));
  return out;
}

// A monotonic clock that stands still unless told to move.
class RelojQuieto {
 public:
  RelojQuieto() {
    win::set_monotonic_clock_for_test(
        [this] { return win::Monotono::time_point(std::chrono::nanoseconds(ns_.load())); });
    superficie::set_reread_sleep_for_test([this](std::chrono::milliseconds ms) { avanzar(ms); });
  }
  ~RelojQuieto() {
    win::set_monotonic_clock_for_test({});
    superficie::set_reread_sleep_for_test({});
  }
  void avanzar(std::chrono::nanoseconds d) { ns_ += d.count(); }

 private:
  std::atomic<std::int64_t> ns_{1'000'000'000};
};

// Read faults of the physical drives opened while it lives: each read that
// touches a range fails; `demora(pos, tam, vez)` moves the test clock before a
// read (vez counts the reads of the same position, from 0).
struct Fallos {
  std::vector<win::DispositivoConFallos::FalloLectura> rangos;
  std::function<std::chrono::nanoseconds(std::uint64_t pos, std::size_t tam, int vez)> demora;
  RelojQuieto* reloj = nullptr;
  std::mutex m;
  std::map<std::pair<std::uint64_t, std::size_t>, int> veces;
  std::optional<std::string> geometria;  // a fixed DISK_GEOMETRY_EX answer
  std::size_t tope = SIZE_MAX;           // larger reads fail
  std::vector<std::size_t> tamanos;      // every read's length, in order

  void instalar() {
    win::set_device_hook_for_test([this](std::string_view, win::Resultado<std::unique_ptr<win::Dispositivo>> r)
                                      -> win::Resultado<std::unique_ptr<win::Dispositivo>> {
      if (!r) return r;
      auto d = std::make_unique<win::DispositivoConFallos>(std::move(*r));
      d->fallos = rangos;
      d->tope_transferencia = tope;
      d->codigo_tope = win::kErrorCrc;
      if (geometria) d->ioctls.push_back({win::kIoctlDiskGetDriveGeometryEx, {win::kErrorSuccess, *geometria}});
      d->al_leer = [this](std::uint64_t pos, std::size_t tam) {
        int vez;
        {
          std::lock_guard<std::mutex> g(m);
          tamanos.push_back(tam);
          vez = veces[{pos, tam}]++;
        }
        if (!demora) return;
        auto d = demora(pos, tam, vez);
        if (reloj) reloj->avanzar(d);
      };
      return win::Resultado<std::unique_ptr<win::Dispositivo>>(std::unique_ptr<win::Dispositivo>(std::move(d)));
    });
  }
  ~Fallos() { win::set_device_hook_for_test(nullptr); }
};

// One image disk (number 1, HDD) in the disk list. Number 0 is taken by a
// small image too, so that no number of this machine's own disks is left.
struct UnDisco {
  Discos discos;
  std::string imagen;
  explicit UnDisco(std::uint64_t tam, std::uint32_t sector = 512, const std::string& serie = "WD-ABC 123") {
    imagen = discos.imagen("disco.img", tam);
    discos.discos(
        nlohmann::json::array({{{"numero", 0}, {"respaldo", discos.imagen("cero.img", 1 << 20)}, {"medio", "SSD"}},
                               {{"numero", 1},
                                {"respaldo", imagen},
                                {"modelo", "Disco de prueba"},
                                {"serie", serie},
                                {"bus", "SATA"},
                                {"medio", "HDD"},
                                {"sector_logico", sector}}}));
  }
};

inline std::string le(std::uint64_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
  return s;
}

}  // namespace prueba
