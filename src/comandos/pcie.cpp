/*
 * Writes the PCI Express power setting through powercfg when a change is asked for, then queries
 * that setting and answers from the query, so a read and a change end on the same path. The tool's
 * text is first reduced to its hexadecimal numbers, and the last two become the mains and battery
 * values. The tool runner is a parameter; the shorter overload supplies the real one.
 */
#include "comandos/pcie.h"

#include <charconv>

#include "idioma/idioma.h"
#include "plataforma/texto.h"

namespace comandos {

namespace {

constexpr std::string_view kSubgrupo = "501a4d13-42af-4429-9fd1-a8218c268e20";
constexpr std::string_view kAjuste = "ee12f906-d277-404b-b6da-e5fa1a576df5";

using plataforma::trim_ascii_space;

std::string fallo_herramienta() {
  return idioma::pick_language_text("No se pudo usar powercfg.exe para el ahorro de energía del PCIe.",
                                    "powercfg.exe could not be used for PCIe power saving.");
}

}  // namespace

std::vector<std::uint32_t> powercfg_indexes(std::string_view salida) {
  std::vector<std::uint32_t> r;
  while (!salida.empty()) {
    const auto fin = salida.find('\n');
    std::string_view linea = salida.substr(0, fin);
    // A last line without a newline empties the view, which is what ends the loop.
    salida = fin == std::string_view::npos ? std::string_view{} : salida.substr(fin + 1);
    const auto p = linea.find("0x");
    if (p == std::string_view::npos) continue;
    std::string_view t = trim_ascii_space(linea.substr(p + 2));
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    std::uint32_t n = 0;
    const auto [fin_n, ec] = std::from_chars(t.data(), t.data() + t.size(), n, 16);
    // A partial parse counts as a failure: "0x2 x" stops at the space, short of the end, and the
    // line is skipped. So is a number too large for 32 bits.
    if (ec != std::errc{} || fin_n != t.data() + t.size() || t.empty()) continue;
    r.push_back(n);
  }
  return r;
}

std::optional<IndicesPcie> pcie_indexes(std::string_view salida) {
  const auto v = powercfg_indexes(salida);
  if (v.size() < 2) return std::nullopt;
  // Counted from the end, so {0, 3, 2, 0} gives ac 2 and dc 0.
  return IndicesPcie{v[v.size() - 2], v.back()};
}

Respuesta ahorro_pcie(std::optional<bool> activar, bool solo_mirar, const EjecutarHerramienta& ejecutar) {
  const std::string programa = plataforma::system_tool_path("powercfg.exe");
  const auto correr = [&](std::vector<std::string> args) {
    return ejecutar(plataforma::Comando{programa, std::move(args), {}, {}}, kLimitePowercfgSegundos);
  };
  if (activar) {
    // Sits inside the change branch, so a plain read still works in look-only mode.
    if (solo_mirar)
      return Respuesta::fallo(idioma::pick_language_text("Estás en modo \"sólo mirar\": Quorvane no hace cambios.",
                                                         "You're in \"look only\" mode: Quorvane makes no changes."));
    // Must match `pedido` below, or a change that worked would be reported as not applied.
    const std::string indice = *activar ? "2" : "0";
    // Both values are stored before /setactive puts the edited scheme into effect. The first
    // failing run ends the command, and values already written stay.
    for (auto args : {std::vector<std::string>{"/setacvalueindex", "SCHEME_CURRENT", std::string(kSubgrupo),
                                               std::string(kAjuste), indice},
                      std::vector<std::string>{"/setdcvalueindex", "SCHEME_CURRENT", std::string(kSubgrupo),
                                               std::string(kAjuste), indice},
                      std::vector<std::string>{"/setactive", "SCHEME_CURRENT"}}) {
      const auto r = correr(std::move(args));
      if (!r || r->exit_code != 0) return Respuesta::fallo(fallo_herramienta());
    }
  }
  const auto r = correr({"/q", "SCHEME_CURRENT", std::string(kSubgrupo), std::string(kAjuste)});
  if (!r || r->exit_code != 0) return Respuesta::fallo(fallo_herramienta());
  const auto i = pcie_indexes(r->output);
  // Mains alone decides the answer: ac 0 with dc 2 reads as off, as does a plain read that finds
  // fewer than two numbers.
  const bool encendido = i && i->ac != 0;
  if (activar) {
    // A mains index changed with the battery one left as it was is not done.
    const std::uint32_t pedido = *activar ? 2 : 0;
    if (!i || i->ac != pedido || i->dc != pedido)
      return Respuesta::fallo(idioma::pick_language_text("Windows no aplicó el cambio del ahorro de energía del PCIe.",
                                                         "Windows did not apply the PCIe power saving change."));
  }
  return Respuesta::exito(encendido);
}

Respuesta ahorro_pcie(std::optional<bool> activar, bool solo_mirar) {
  return ahorro_pcie(activar, solo_mirar, [](plataforma::Comando c, std::uint64_t limite) {
    return plataforma::run_command_with_timeout(std::move(c), limite);
  });
}

}  // namespace comandos
