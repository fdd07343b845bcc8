// The volume-security script answered from this machine: the shell has no
// BitLocker property here, Security Center lists no product, Defender's
// cmdlet is missing (so `rt` stays out), and fsutil's lines come from the
// TRIM setting fsutil keeps in the registry.
#include <nlohmann/json.hpp>

#include "herramienta.h"

namespace herramientas {

namespace {

// The script's text around the drive; the same text as the health code's
// query, which this answers byte for byte.
constexpr std::string_view kAntes =
    "$r=[ordered]@{}\n"
    "try { $sh=New-Object -ComObject Shell.Application; $r.bl=[string]$sh.NameSpace('";
constexpr std::string_view kDespues =
    "').Self.ExtendedProperty('System.Volume.BitLockerProtection') } catch {}\n"
    "try { $m=Get-MpComputerStatus -ErrorAction Stop; $r.rt=[bool]$m.RealTimeProtectionEnabled } catch {}\n"
    "try { $r.av=@(Get-CimInstance -Namespace root/SecurityCenter2 -ClassName AntiVirusProduct -ErrorAction Stop | "
    "ForEach-Object { [pscustomobject]@{n=[string]$_.displayName;e=[uint32]$_.productState} }) } catch {}\n"
    "$r.trim=(fsutil behavior query DisableDeleteNotify 2>$null) -join \"`n\"\n"
    "[pscustomobject]$r | ConvertTo-Json -Compress -Depth 3";

}  // namespace

std::optional<win::DWORD> volume_security_answer(Llamada& llamada) {
  std::string_view s = llamada.comando;
  // After the runner's preamble, which ends in ';'.
  const auto donde = s.find(kAntes);
  if (donde == std::string_view::npos || (donde > 0 && s[donde - 1] != ';')) return std::nullopt;
  s.remove_prefix(donde);
  if (!s.ends_with(kDespues) || s.size() < kAntes.size() + kDespues.size()) return std::nullopt;
  const std::string_view letra = s.substr(kAntes.size(), s.size() - kAntes.size() - kDespues.size());
  if (letra.size() != 2 || letra[0] < 'A' || letra[0] > 'Z' || letra[1] != ':') return std::nullopt;
  if (recorded_answer_exists(llamada)) return std::nullopt;
  anotar(llamada);
  // PowerShell splits fsutil's output into lines and joins them with "\n".
  std::string trim;
  const std::string salida = fsutil_trim_query_output();
  std::size_t i = 0;
  while (i < salida.size()) {
    std::size_t fin = salida.find('\n', i);
    if (fin == std::string::npos) fin = salida.size();
    std::string linea = salida.substr(i, fin - i);
    if (!linea.empty() && linea.back() == '\r') linea.pop_back();
    trim += (trim.empty() ? "" : "\n") + linea;
    i = fin + 1;
  }
  nlohmann::ordered_json r;
  r["bl"] = "";
  r["av"] = nlohmann::ordered_json::array();
  r["trim"] = trim;
  escribir_salida(r.dump() + "\r\n");
  return 0;
}

}  // namespace herramientas
