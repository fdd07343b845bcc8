#include "acciones/lotes_de_copias.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "win/copia_verificada.h"

namespace acciones {
namespace {

// Fewer copies (or folders) than this get a flush each; more, one flush of
// each file system they lie on.
constexpr std::size_t kPorSeparado = 8;

win::Visto copy_with(win::Identidad id) {
  win::Visto v;
  v.clase = win::Clase::archivo;
  v.identidad = id;
  return v;
}

}  // namespace

LotesDeCopias::LotesDeCopias(LimitesLote limites, Nombrada nombrada, Perdidas perdidas)
    : limites_(limites), nombrada_(std::move(nombrada)), perdidas_(std::move(perdidas)) {}

// A job still running is waited for (the future's own destructor); what it
// left under part names, the next run removes.
LotesDeCopias::~LotesDeCopias() = default;

void LotesDeCopias::add(win::ItemAbierto parte, std::string nombre, std::size_t clave, std::uint64_t tam) {
  const auto en = parte.padre().identidad();
  auto it = std::find_if(actual_.carpetas.begin(), actual_.carpetas.end(),
                         [&](const Carpeta& c) { return c.guia.padre().identidad() == en; });
  if (it == actual_.carpetas.end() && actual_.carpetas.size() >= limites_.carpetas) {
    send();
    it = actual_.carpetas.end();
  }
  std::size_t carpeta = static_cast<std::size_t>(it - actual_.carpetas.begin());
  if (it == actual_.carpetas.end()) {
    // A handle of its own on the folder, for the renames and flushes later.
    auto guia = parte.padre().item(parte.nombre(), copy_with(parte.identidad()));
    if (!guia) {
      // What came before is named first, so the caller meets failures in order.
      settle();
      parte.remove();
      nombrada_(clave, false);
      return;
    }
    actual_.carpetas.push_back({std::move(*guia), {}});
  }
  Espera e{clave, std::move(nombre), parte.identidad(), carpeta, std::nullopt};
  if (actual_.esperas.size() < kPorSeparado) e.propia.emplace(std::move(parte));
  actual_.esperas.push_back(std::move(e));
  bytes_actual_ += tam;
  if (actual_.esperas.size() >= limites_.archivos || bytes_actual_ >= limites_.bytes) send();
}

void LotesDeCopias::send() {
  if (trabajo_) name_sent();
  if (actual_.esperas.empty()) return;
  enviado_ = std::exchange(actual_, {});
  bytes_enviado_ = std::exchange(bytes_actual_, 0);
  vaciandose_ = std::exchange(por_vaciar_, {});
  // Only the job touches the batch sent and its folders until name_sent.
  auto vaciar = [this] {
    Resultado r;
    Sistemas sistemas;
    if (enviado_.esperas.size() < kPorSeparado) {
      for (const auto& e : enviado_.esperas) r.datos = r.datos && e.propia->flush() == win::kErrorSuccess;
    } else {
      bool cada_una = false;
      for (const auto& c : enviado_.carpetas) {
        const win::CodigoError e = flush_file_system(c.guia.padre(), sistemas);
        if (win::flush_refused_whole(e)) {
          cada_una = true;
        } else if (e != win::kErrorSuccess) {
          r.datos = false;
        }
      }
      if (cada_una)
        for (const auto& e : enviado_.esperas) {
          auto c = enviado_.carpetas[e.carpeta].guia.padre().item(e.nombre + std::string(win::kSufijoParte),
                                                                  copy_with(e.id));
          r.datos = r.datos && c && c->flush() == win::kErrorSuccess;
        }
    }
    // The names given before this batch was sent: a file system's flush above covers them.
    r.carpetas = flush_folders(vaciandose_, sistemas);
    return r;
  };
  try {
    trabajo_ = std::async(std::launch::async, vaciar);
  } catch (const std::system_error&) {
    // No thread to be had: flushed here.
    std::promise<Resultado> hecho;
    hecho.set_value(vaciar());
    trabajo_ = hecho.get_future();
  }
}

win::CodigoError LotesDeCopias::flush_file_system(const win::CarpetaAbierta& c, Sistemas& hechos) {
  const auto v = c.identidad().volumen;
  for (const auto& [volumen, e] : hechos)
    if (volumen == v) return e;
  const win::CodigoError e = c.flush_file_system();
  hechos.emplace_back(v, e);
  return e;
}

std::vector<char> LotesDeCopias::flush_folders(const std::vector<Carpeta>& carpetas, Sistemas& hechos) {
  std::vector<char> ok;
  for (const auto& c : carpetas) {
    if (carpetas.size() < kPorSeparado) {
      ok.push_back(c.guia.padre().flush() == win::kErrorSuccess);
      continue;
    }
    const win::CodigoError e = flush_file_system(c.guia.padre(), hechos);
    ok.push_back(e == win::kErrorSuccess ||
                 (win::flush_refused_whole(e) && c.guia.padre().flush() == win::kErrorSuccess));
  }
  return ok;
}

void LotesDeCopias::name_sent() {
  const Resultado r = trabajo_->get();
  trabajo_.reset();
  report_lost(vaciandose_, r.carpetas);
  vaciandose_.clear();
  for (const auto& e : enviado_.esperas) {
    auto& carpeta = enviado_.carpetas[e.carpeta];
    auto c = carpeta.guia.padre().item(e.nombre + std::string(win::kSufijoParte), copy_with(e.id));
    // Never replaces a name taken meanwhile; the folder's flush comes later.
    const bool nombrada =
        r.datos && c && !win::give_part_its_name(*c, c->padre(), e.nombre, {.datos = false, .carpeta = false});
    if (!nombrada && c) c->remove();
    if (nombrada) carpeta.nombradas.push_back(e.clave);
    nombrada_(e.clave, nombrada);
  }
  if (perdidas_)
    for (auto& c : enviado_.carpetas)
      if (!c.nombradas.empty()) por_vaciar_.push_back(std::move(c));
  enviado_ = {};
  bytes_enviado_ = 0;
}

void LotesDeCopias::report_lost(const std::vector<Carpeta>& carpetas, const std::vector<char>& ok) {
  for (std::size_t i = 0; i < carpetas.size() && i < ok.size(); ++i)
    if (!ok[i]) perdidas_(carpetas[i].nombradas);
}

void LotesDeCopias::settle() {
  send();
  if (trabajo_) name_sent();
  if (por_vaciar_.empty()) return;
  Sistemas sistemas;
  const auto ok = flush_folders(por_vaciar_, sistemas);
  report_lost(por_vaciar_, ok);
  por_vaciar_.clear();
}

}  // namespace acciones
