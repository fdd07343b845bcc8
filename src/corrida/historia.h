#pragma once
// The analysis history analisis.json: newest first, at most 500 records,
// merged and rewritten under analisis.lock so two processes never lose each
// other's record.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "escaneo/progreso.h"
#include "escaneo/tipos.h"
#include "lib/protegido.h"
#include "corrida/tipos.h"
#include <nlohmann/json.hpp>
#include "win/reloj.h"

namespace corrida {

inline constexpr std::size_t MAX_REGISTROS = 500;
inline constexpr std::size_t PROFUNDIDAD_MAXIMA = 128;

enum class EstadoHistoria { leido, ausente, apartado, atascado };
struct LecturaHistoria {
  std::vector<corrida::Registro> registros;
  EstadoHistoria estado = EstadoHistoria::ausente;
};

// nullopt (with the reason) when the text is not a history.
std::optional<std::vector<corrida::Registro>> parse_analysis_history(std::string_view texto,
                                                                     std::string* motivo = nullptr);
// One record in its saved form (members in the file's order).
nlohmann::ordered_json saved_analysis_json(const Registro& r);
std::string format_analysis_history(const std::vector<corrida::Registro>& registros);

// A damaged or unreadable file is kept aside; `atascado` when it could not be
// moved (it must then not be replaced).
LecturaHistoria read_analysis_history_ex(const std::string& ruta);
std::vector<corrida::Registro> read_analysis_history(const std::string& ruta);

struct HistoryInputs {
  std::uint64_t fecha = 0;
  win::Monotono::time_point inicio;
  const std::vector<escaneo::FolderTreeNode>& arbol;
  const std::vector<std::uint32_t>& raices;
  std::uint64_t excluidas = 0;
  const escaneo::ProgressRecord& progreso;
  std::uint64_t errores = 0;
  const std::vector<corrida::Hallazgo>& hallazgos;
  const std::vector<plataforma::Disco>& discos;
};

corrida::Registro build_history_record(const HistoryInputs& e, std::uint64_t id);
// Seconds from `inicio` to now on the monotonic clock, 0 when negative.
double seconds_since(win::Monotono::time_point inicio);

// The records another process (the scheduled run) put in analisis.json
// joined into the list, so the window's list does not go stale.
void refresh_saved_analyses(const std::string& carpeta_datos,
                            lib::Protegido<std::vector<corrida::Registro>>& guardados);

corrida::Registro save_analysis_history(const std::string& carpeta_datos,
                                        lib::Protegido<std::vector<corrida::Registro>>& lista, const HistoryInputs& e);

}  // namespace corrida
