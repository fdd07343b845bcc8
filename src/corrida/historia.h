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
#include "lib/tipos/analisis.h"
#include "win/reloj.h"

namespace corrida {

inline constexpr std::size_t MAX_REGISTROS = 500;
inline constexpr std::size_t PROFUNDIDAD_MAXIMA = 128;

enum class EstadoHistoria { leido, ausente, apartado, atascado };
struct LecturaHistoria {
  std::vector<lib::Registro> registros;
  EstadoHistoria estado = EstadoHistoria::ausente;
};

// nullopt (with the reason) when the text is not a history.
std::optional<std::vector<lib::Registro>> parse_analysis_history(std::string_view texto, std::string* motivo = nullptr);
std::string format_analysis_history(const std::vector<lib::Registro>& registros);

// A damaged or unreadable file is kept aside; `atascado` when it could not be
// moved (it must then not be replaced).
LecturaHistoria read_analysis_history_ex(const std::string& ruta);
std::vector<lib::Registro> read_analysis_history(const std::string& ruta);

struct HistoryInputs {
  std::uint64_t fecha = 0;
  win::Monotono::time_point inicio;
  const std::vector<escaneo::FolderTreeNode>& arbol;
  const std::vector<std::uint32_t>& raices;
  std::uint64_t excluidas = 0;
  const escaneo::ProgressRecord& progreso;
  std::uint64_t errores = 0;
  const std::vector<lib::Hallazgo>& hallazgos;
  const std::vector<plataforma::Disco>& discos;
};

lib::Registro build_history_record(const HistoryInputs& e, std::uint64_t id);
// Seconds from `inicio` to now on the monotonic clock, 0 when negative.
double seconds_since(win::Monotono::time_point inicio);

lib::Registro save_analysis_history(const std::string& carpeta_datos,
                                    lib::Protegido<std::vector<lib::Registro>>& lista, const HistoryInputs& e);

}  // namespace corrida
