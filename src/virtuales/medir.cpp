#include "virtuales/medir.h"

#include "idioma/idioma.h"
#include "lib/operaciones.h"
#include "plataforma/programas.h"
#include "plataforma/texto.h"
#include "virtuales/lista.h"

namespace virtuales {
namespace {

constexpr std::uint64_t kLimiteMedidaSegundos = 90;

std::optional<std::uint64_t> numero(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

}  // namespace

std::optional<std::uint64_t> parse_df_used(std::string_view salida) {
  std::optional<std::uint64_t> r;
  while (!salida.empty()) {
    const auto fin = salida.find('\n');
    std::string_view linea = salida.substr(0, fin);
    salida = fin == std::string_view::npos ? std::string_view() : salida.substr(fin + 1);
    if (linea.ends_with('\r')) linea.remove_suffix(1);
    linea = plataforma::trim_unicode_space(linea);
    if (linea.empty()) continue;
    if (auto n = numero(linea)) r = n;
  }
  return r;
}

Medida medir_disco_virtual(std::string_view distro) {
  if (lib::operation_running())
    return {std::nullopt, idioma::pick_language_text("Espera a que termine lo que se está haciendo.",
                                                     "Wait for the current task to finish.")};
  bool hallada = false;
  for (const auto& d : find_wsl_disks())
    if (d.distro && *d.distro == distro) {
      hallada = true;
      break;
    }
  if (!hallada) return {std::nullopt, idioma::translate_builtin("Esa distribución no está instalada.")};
  plataforma::Comando c;
  c.programa = plataforma::system_tool_path("wsl.exe");
  c.argumentos = {"-d", std::string(distro), "--exec", "df", "-B1", "--output=used", "/"};
  const auto s = plataforma::run_command_with_timeout(std::move(c), kLimiteMedidaSegundos);
  if (s)
    if (auto n = parse_df_used(s->output)) return {n, {}};
  return {std::nullopt, idioma::translate_builtin("No se pudo medir.")};
}

}  // namespace virtuales
