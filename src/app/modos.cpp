#include "app/modos.h"

#include <string_view>

namespace app {

Modo choose_run_mode(const std::vector<std::string>& a) {
  const std::size_t n = a.size();
  if (n < 2) return Modo::ventana;
  const std::string& p = a[1];
  static constexpr std::string_view PALABRAS[] = {"-h",      "-V",       "help",     "salud",  "disks",
                                                  "ayuda",   "health",   "discos",   "--help", "analyze",
                                                  "version", "analizar", "--version"};
  for (auto w : PALABRAS)
    if (p == w) return Modo::terminal;
  if (p == "--mft" && n >= 4) return Modo::mft;
  if (p == "--prueba" && n >= 4) return Modo::prueba;
  if (p == "--superficie" && n >= 6) return Modo::superficie;
  if (p == "--probar-aviso") return Modo::probar_aviso;
  if (p == "--segundo-plano") return Modo::segundo_plano;
  if (p == "--salud" && n >= 3) return Modo::salud;
  return Modo::ventana;
}

const char* mode_name(Modo m) {
  switch (m) {
    case Modo::ventana:
      return "ventana";
    case Modo::terminal:
      return "terminal";
    case Modo::mft:
      return "mft";
    case Modo::prueba:
      return "prueba";
    case Modo::superficie:
      return "superficie";
    case Modo::probar_aviso:
      return "probar-aviso";
    case Modo::segundo_plano:
      return "segundo-plano";
    case Modo::salud:
      return "salud";
  }
  return "?";
}

bool parse_decimal_u64(const std::string& t, unsigned long long& v) {
  std::size_t i = (!t.empty() && t[0] == '+') ? 1 : 0;
  if (i >= t.size()) return false;
  unsigned long long r = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    unsigned d = static_cast<unsigned>(t[i] - '0');
    if (r > (~0ULL - d) / 10) return false;
    r = r * 10 + d;
  }
  v = r;
  return true;
}

}  // namespace app
