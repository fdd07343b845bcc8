#pragma once
// The run mode chosen by the process's first argument.
#include <string>
#include <vector>

namespace app {

enum class Modo { ventana, terminal, mft, prueba, superficie, probar_aviso, segundo_plano, salud };

// The argument list includes position 0, the executable. Exact, case-sensitive.
Modo choose_run_mode(const std::vector<std::string>& argumentos);
const char* mode_name(Modo m);

// "+123" or "123": digits only after at most one plus, no overflow.
bool parse_decimal_u64(const std::string& texto, unsigned long long& valor);

}  // namespace app
