#pragma once
// When each fixed drive fills up: a robust trend (median of the pairwise
// slopes) over the free-space samples, the saved analyses' drive records and
// the drive as it is now. Pure: the present time is handed in.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "corrida/libre.h"
#include "corrida/tipos.h"
#include "plataforma/disco.h"

namespace libre {

struct FillForecast {
  std::string letra, etiqueta;
  std::uint64_t total = 0, libre = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> puntos;  // time, free bytes
  double dias_datos = 0;
  std::uint64_t desde = 0;
  double por_dia = 0;                 // bytes of free space a day; negative: filling
  std::optional<double> se_llena_en;  // days, only with estado "se_llena"
  std::string estado;                 // se_llena, estable, se_vacia, faltan_datos
};

inline constexpr double DIAS_SIN_ESTIMAR = 5.0;
inline constexpr double DIAS_HORIZONTE = 1825.0;
inline constexpr double DIAS_AVISO = 30.0;

// Ordered by se_llena_en (none last), then by letter byte by byte.
std::vector<FillForecast> forecast_free_space(const std::vector<corrida::Muestra>& muestras,
                                              const std::vector<corrida::Registro>& analisis,
                                              const std::vector<plataforma::Disco>& discos, std::uint64_t ahora);

// One text per forecast that fills within 30 days, in list order.
std::vector<std::string> filling_up_alert_text(const std::vector<FillForecast>& pronosticos);

// The wire form, keys in this order; se_llena_en null when absent.
nlohmann::ordered_json forecast_json(const FillForecast& p);
nlohmann::ordered_json forecasts_json(const std::vector<FillForecast>& lista);

}  // namespace libre
