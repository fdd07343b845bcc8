#include "comandos/respaldo_drive.h"

#include <atomic>
#include <future>
#include <memory>
#include <mutex>

#include "respaldo_drive/contenido.h"
#include "respaldo_drive/raices.h"

namespace comandos {
namespace {

std::mutex g_mutex;
std::shared_ptr<std::shared_future<nlohmann::ordered_json>> g_en_curso;
std::atomic<int> g_compartiendo{0};

}  // namespace

nlohmann::ordered_json share_running_measure(const std::function<nlohmann::ordered_json()>& medir) {
  std::promise<nlohmann::ordered_json> promesa;
  std::shared_future<nlohmann::ordered_json> futuro;
  bool mia = false;
  {
    std::lock_guard g(g_mutex);
    if (g_en_curso) {
      futuro = *g_en_curso;
      ++g_compartiendo;
    } else {
      futuro = promesa.get_future().share();
      g_en_curso = std::make_shared<std::shared_future<nlohmann::ordered_json>>(futuro);
      mia = true;
    }
  }
  if (mia) {
    try {
      promesa.set_value(medir());
    } catch (...) {
      promesa.set_exception(std::current_exception());
    }
    std::lock_guard g(g_mutex);
    g_en_curso.reset();
  }
  struct Fuera {
    bool mia;
    ~Fuera() {
      if (!mia) --g_compartiendo;
    }
  } fuera{mia};
  return futuro.get();
}

int callers_sharing_for_test() { return g_compartiendo.load(); }

Respuesta respaldos_google_drive(Estado&) {
  return Respuesta::exito(share_running_measure([] {
    return respaldo_drive::to_json(respaldo_drive::measure_backed_up_folders(respaldo_drive::read_google_drive_roots()));
  }));
}

}  // namespace comandos
