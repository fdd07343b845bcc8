#include "libre/pronostico.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "idioma/idioma.h"
#include "plataforma/rutas_protegidas.h"

namespace libre {

namespace {

constexpr std::uint64_t SEGUNDOS_DIA = 86'400;
constexpr std::uint64_t VENTANA_PUNTOS = 15'552'000;  // 180 days
constexpr std::uint64_t VENTANA_AJUSTE = 7'776'000;   // 90 days
constexpr double PAR_MINIMO = 21'600.0;               // a pair closer than 6 h says nothing
constexpr double SUBIDA_MINIMA = 10'737'418'240.0;    // 10 GiB
constexpr double UMBRAL_MINIMO = 52'428'800.0;        // 50 MiB a day
constexpr std::size_t USADOS = 250;

struct Observacion {
  std::uint64_t t = 0, total = 0, libre = 0;
};

// Median of every slope of pairs at least 6 h apart, in bytes a day; 0 without any.
double median_pair_slope(const std::vector<Observacion>& ajuste) {
  const std::size_t n = ajuste.size();
  const std::size_t paso = std::max<std::size_t>(1, n / USADOS);
  std::vector<const Observacion*> usados;
  for (std::size_t i = 0; i < n; i += paso) usados.push_back(&ajuste[i]);
  std::vector<double> pendientes;
  pendientes.reserve(usados.size() * (usados.size() - 1) / 2);
  for (std::size_t i = 0; i < usados.size(); ++i)
    for (std::size_t j = i + 1; j < usados.size(); ++j) {
      const double dt = static_cast<double>(usados[j]->t) - static_cast<double>(usados[i]->t);
      if (dt < PAR_MINIMO) continue;
      const double dl = static_cast<double>(usados[j]->libre) - static_cast<double>(usados[i]->libre);
      pendientes.push_back(dl / dt * static_cast<double>(SEGUNDOS_DIA));
    }
  if (pendientes.empty()) return 0;
  const std::size_t medio = pendientes.size() / 2;
  std::nth_element(pendientes.begin(), pendientes.begin() + static_cast<std::ptrdiff_t>(medio), pendientes.end());
  const double alto = pendientes[medio];
  if (pendientes.size() % 2 == 1) return alto;
  const double bajo = *std::max_element(pendientes.begin(), pendientes.begin() + static_cast<std::ptrdiff_t>(medio));
  return (bajo + alto) / 2.0;
}

FillForecast forecast_one(const plataforma::Disco& d, std::vector<Observacion> obs, std::uint64_t ahora) {
  FillForecast p;
  p.letra = d.letra;
  p.etiqueta = d.etiqueta;
  p.total = d.total;
  p.libre = d.libre;
  const double total = static_cast<double>(d.total);
  // Another disk under the same letter, or a clock that ran ahead.
  std::erase_if(obs, [&](const Observacion& o) {
    return std::fabs(static_cast<double>(o.total) - total) > total * 0.01 || o.t > ahora;
  });
  obs.push_back({ahora, d.total, d.libre});
  std::stable_sort(obs.begin(), obs.end(), [](const Observacion& a, const Observacion& b) { return a.t < b.t; });
  obs.erase(std::unique(obs.begin(), obs.end(), [](const Observacion& a, const Observacion& b) { return a.t == b.t; }),
            obs.end());

  std::vector<Observacion> ajuste;
  for (const auto& o : obs) {
    if (ahora - o.t <= VENTANA_PUNTOS) p.puntos.emplace_back(o.t, o.libre);
    if (ahora - o.t <= VENTANA_AJUSTE) ajuste.push_back(o);
  }
  // A large rise (a cleanup, a moved folder) starts the trend anew.
  const double subida = std::max(total * 0.05, SUBIDA_MINIMA);
  for (std::size_t i = ajuste.size(); i-- > 1;) {
    if (static_cast<double>(ajuste[i].libre) - static_cast<double>(ajuste[i - 1].libre) > subida) {
      ajuste.erase(ajuste.begin(), ajuste.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  p.desde = ajuste.empty() ? ahora : ajuste.front().t;
  p.dias_datos = static_cast<double>(ahora - p.desde) / static_cast<double>(SEGUNDOS_DIA);
  if (ajuste.size() < 3 || p.dias_datos < DIAS_SIN_ESTIMAR) {
    p.estado = "faltan_datos";
    return p;
  }
  p.por_dia = median_pair_slope(ajuste);
  const double umbral = std::max(total * 0.0001, UMBRAL_MINIMO);
  if (p.por_dia < -umbral) {
    const double dias = static_cast<double>(d.libre) / -p.por_dia;
    if (dias <= DIAS_HORIZONTE) {
      p.estado = "se_llena";
      p.se_llena_en = dias;
    } else {
      p.estado = "estable";
    }
  } else if (p.por_dia > umbral) {
    p.estado = "se_vacia";
  } else {
    p.estado = "estable";
  }
  return p;
}

std::string letter_key(const std::string& letra) { return plataforma::ntfs_upper(letra); }

}  // namespace

std::vector<FillForecast> forecast_free_space(const std::vector<corrida::Muestra>& muestras,
                                              const std::vector<corrida::Registro>& analisis,
                                              const std::vector<plataforma::Disco>& discos, std::uint64_t ahora) {
  std::map<std::string, std::vector<Observacion>> por_letra;
  for (const auto& m : muestras)
    for (const auto& [letra, total, libre] : m.discos) por_letra[letter_key(letra)].push_back({m.fecha, total, libre});
  for (const auto& r : analisis)
    for (const auto& d : r.discos) por_letra[letter_key(d.letra)].push_back({r.fecha, d.total, d.libre});

  std::vector<FillForecast> out;
  for (const auto& d : discos) {
    if (d.clase != "fijo" || d.total == 0) continue;
    std::vector<Observacion> obs;
    if (auto it = por_letra.find(letter_key(d.letra)); it != por_letra.end())
      obs = std::move(it->second), por_letra.erase(it);
    out.push_back(forecast_one(d, std::move(obs), ahora));
  }
  auto dias = [](const FillForecast& p) { return p.se_llena_en.value_or(std::numeric_limits<double>::max()); };
  std::stable_sort(out.begin(), out.end(), [&](const FillForecast& a, const FillForecast& b) {
    if (dias(a) != dias(b)) return dias(a) < dias(b);
    return a.letra < b.letra;
  });
  return out;
}

std::vector<std::string> filling_up_alert_text(const std::vector<FillForecast>& pronosticos) {
  std::vector<std::string> out;
  for (const auto& p : pronosticos) {
    if (!p.se_llena_en || !(*p.se_llena_en <= DIAS_AVISO)) continue;
    const auto dias = std::max<long long>(1, std::llround(*p.se_llena_en));
    out.push_back(idioma::fill_text_placeholders(
        "{letra} se está llenando: al ritmo actual se queda sin espacio en unos {dias} días.",
        "{letra} is filling up: at the current pace it runs out of space in about {dias} days.",
        {{"letra", p.letra}, {"dias", std::to_string(dias)}}));
  }
  return out;
}

nlohmann::ordered_json forecast_json(const FillForecast& p) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["letra"] = p.letra;
  o["etiqueta"] = p.etiqueta;
  o["total"] = p.total;
  o["libre"] = p.libre;
  nlohmann::ordered_json puntos = nlohmann::ordered_json::array();
  for (const auto& [t, l] : p.puntos) puntos.push_back({t, l});
  o["puntos"] = std::move(puntos);
  o["dias_datos"] = p.dias_datos;
  o["desde"] = p.desde;
  o["por_dia"] = p.por_dia;
  o["se_llena_en"] = p.se_llena_en && std::isfinite(*p.se_llena_en) ? nlohmann::ordered_json(*p.se_llena_en)
                                                                    : nlohmann::ordered_json(nullptr);
  o["estado"] = p.estado;
  return o;
}

nlohmann::ordered_json forecasts_json(const std::vector<FillForecast>& lista) {
  nlohmann::ordered_json a = nlohmann::ordered_json::array();
  for (const auto& p : lista) a.push_back(forecast_json(p));
  return a;
}

}  // namespace libre
