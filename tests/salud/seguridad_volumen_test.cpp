#include "salud/seguridad_volumen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "salud/discos_de_prueba.h"
#include "salud/eventos.h"
#include "salud/reloj_virtual.h"
#include "win/entorno.h"
#include "win/registro.h"

namespace {

using salud::AntivirusProduct;
using salud::VolumeSecurity;

// The script as it must reach PowerShell, written out line by line.
TEST(SeguridadVolumen, ElGuionDeSeisLineas) {
  // Each probe has its own try and sets its key inside it, so one that fails leaves its key out
  // and does not stop the others. The parser depends on this: a missing key becomes an empty
  // field. The keys bl, rt, av and trim must stay the same in the script and the parser.
  const std::string esperado =
      "$r=[ordered]@{}\n"
      "try { $sh=New-Object -ComObject Shell.Application; $r.bl=[string]$sh.NameSpace('E:').Self.ExtendedProperty("
      "'System.Volume.BitLockerProtection') } catch {}\n"
      "try { $m=Get-MpComputerStatus -ErrorAction Stop; $r.rt=[bool]$m.RealTimeProtectionEnabled } catch {}\n"
      "try { $r.av=@(Get-CimInstance -Namespace root/SecurityCenter2 -ClassName AntiVirusProduct -ErrorAction Stop | "
      "ForEach-Object { [pscustomobject]@{n=[string]$_.displayName;e=[uint32]$_.productState} }) } catch {}\n"
      "$r.trim=(fsutil behavior query DisableDeleteNotify 2>$null) -join \"`n\"\n"
      "[pscustomobject]$r | ConvertTo-Json -Compress -Depth 3";
  EXPECT_EQ(salud::volume_security_script("E:"), esperado);
}

TEST(SeguridadVolumen, LecturaDeLaRespuesta) {
  struct Caso {
    const char* nombre;
    const char* salida;
    VolumeSecurity esperado;
  };
  // The expected product states agree with bit 0x1000 of the number: 266240 is 0x41000 and gives
  // 1, while 393472 is 0x60100 and gives 0. Numbers in text are accepted and 4096.9 is cut to
  // 4096, but -4096 gives 0 although its two's complement has that bit. A single object counts as
  // a list of one, and products without a usable name are dropped. For `trim`, 0 means enabled
  // because the setting disables, and the NTFS line wins over the ReFS one.
  const Caso casos[] = {
      {"completa",
       R"j({"bl":"1","rt":true,"av":[{"n":"Microsoft Defender Antivirus","e":397568}],"trim":"NTFS DisableDeleteNotify = 0  (Allowed)\nReFS DisableDeleteNotify = 0  (Allowed)"})j",
       {"1", true, {{"Microsoft Defender Antivirus", 1}}, true}},
      {"estados de producto",
       R"j({"av":[{"n":"A","e":393472},{"n":"B","e":"266240"},{"n":"C","e":-4096},{"n":"D"},{"n":"E","e":"+4096"},{"n":"F","e":4096.9}]})j",
       {std::nullopt, std::nullopt, {{"A", 0}, {"B", 1}, {"C", 0}, {"D", 0}, {"E", 1}, {"F", 1}}, std::nullopt}},
      {"un solo objeto y nombres vacíos",
       R"j({"av":{"n":"Solo","e":4096}})j",
       {std::nullopt, std::nullopt, {{"Solo", 1}}, std::nullopt}},
      {"sin nombre",
       R"j({"av":[{"n":"  "},{"e":4096},"texto",{"n":" Bueno ","e":0}]})j",
       {std::nullopt, std::nullopt, {{"Bueno", 0}}, std::nullopt}},
      {"av nulo", R"j({"av":null,"bl":null})j", {"", std::nullopt, {}, std::nullopt}},
      {"rt en texto", R"j({"rt":"True"})j", {std::nullopt, true, {}, std::nullopt}},
      {"rt False en texto", R"j({"rt":"False"})j", {std::nullopt, std::nullopt, {}, std::nullopt}},
      {"rt false en texto", R"j({"rt":"false"})j", {std::nullopt, false, {}, std::nullopt}},
      {"rt número", R"j({"rt":1})j", {std::nullopt, std::nullopt, {}, std::nullopt}},
      {"bl número", R"j({"bl":6})j", {"6", std::nullopt, {}, std::nullopt}},
      {"vacía", "", {}},
      {"error de PowerShell", "Get-Thing : The term is not recognized", {}},
      {"lista en lugar de objeto", "[1,2]", {}},
      {"trim NTFS decide",
       R"j({"trim":"ReFS DisableDeleteNotify = 0\nNTFS DisableDeleteNotify = 1"})j",
       {std::nullopt, std::nullopt, {}, false}},
      {"trim sin sistema", R"j({"trim":"DisableDeleteNotify = 0"})j", {std::nullopt, std::nullopt, {}, true}},
      {"trim vacío", R"j({"trim":""})j", {}},
      {"trim no texto", R"j({"trim":0})j", {}},
  };
  // Output that is not a JSON object gives a wholly empty record and not a failure, so the caller
  // can't tell it from a machine that answered nothing.
  for (const auto& c : casos) EXPECT_EQ(salud::parse_volume_security(c.salida), c.esperado) << c.nombre;
}

TEST(SeguridadVolumen, SoloUnaLetraYDosPuntosLlegaAlGuion) {
  // The letter is placed between single quotes in the script, so only one capital letter and a
  // colon may pass. Lower case is refused and not converted, and "É:" fails because É takes more
  // than one byte in UTF-8.
  for (const char* l : {"9", "", "d:\\", "d:", "DD:", "E:') ; Remove-Item C:\\ -Recurse ; ('", "E:\n", "É:"})
    EXPECT_FALSE(salud::query_volume_security(l)) << l;
}

TEST(SeguridadVolumen, LaPowerShellDeReemplazoResponde) {
  prueba::Discos d;  // restores the environment at the end
  win::SetEnvironmentVariableW("QUORVANE_REGISTRO", d.h("registro.json"));
  auto r = salud::query_volume_security("C:");
  ASSERT_TRUE(r);
  // With no DisableDeleteNotify value in the registry yet, `trim` reads as enabled; writing 1
  // below turns it to false.
  EXPECT_EQ(*r, (VolumeSecurity{"", std::nullopt, {}, true}));
  auto k = win::RegCreateKeyExW(win::kHkeyLocalMachine, "SYSTEM\\CurrentControlSet\\Control\\FileSystem",
                                win::kKeyAllAccess);
  ASSERT_TRUE(k);
  ASSERT_EQ(win::RegSetValueExW(*k, "DisableDeleteNotify", win::kRegDword, win::reg_dword_bytes(1)), 0u);
  r = salud::query_volume_security("C:");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->trim, false);
  // A recorded answer wins.
  d.escribir(
      "respuestas.json",
      R"j([{"herramienta":"powershell.exe","contiene":["BitLockerProtection"],"salida":"{\"bl\":\" 3 \",\"av\":[{\"n\":\"X\",\"e\":266240}]}"}])j");
  win::SetEnvironmentVariableW("QUORVANE_RESPUESTAS", d.h("respuestas.json"));
  r = salud::query_volume_security("C:");
  ASSERT_TRUE(r);
  // The recorded answer replaces the whole output, so `trim` is now empty although the registry
  // still says 1. The spaces around the 3 are trimmed.
  EXPECT_EQ(*r, (VolumeSecurity{"3", std::nullopt, {{"X", 1}}, std::nullopt}));
}

// The limits are read on the program's clock, which here moves a second at
// each reading: the stand-in PowerShell really hangs (for minutes), the
// limit comes after a second or so of real waiting, and the time the query
// gave it is exact whatever the machine's load.
std::chrono::nanoseconds plazo_de_una_consulta_colgada(const char* contiene, const std::function<bool()>& consulta) {
  prueba::Discos d;
  // The wait of 200,000 ms is longer than both limits under test, 40 s and 90 s, so the answer
  // can't arrive before the query gives up.
  d.escribir("respuestas.json", std::string(R"j([{"herramienta":"powershell.exe","contiene":[")j") + contiene +
                                    R"j("],"salida":"{}","espera_ms":200000}])j");
  win::SetEnvironmentVariableW("QUORVANE_RESPUESTAS", d.h("respuestas.json"));
  // Made last, so that it starts at zero just before the query, and destroyed first, which puts
  // the real clock back before the rest is cleaned up.
  prueba::RelojVirtual reloj(std::chrono::hours(1), std::chrono::seconds(1));
  EXPECT_FALSE(consulta());
  return reloj.ahora();
}

// The 40 s limit bounds a PowerShell that never answers.
TEST(SeguridadVolumen, UnaPowerShellColgadaNoDaRegistroALos40Segundos) {
  const auto tardo = plazo_de_una_consulta_colgada("BitLockerProtection",
                                                   [] { return salud::query_volume_security("C:").has_value(); });
  // The lower bound shows that the query did not give up early. The upper one leaves room for the
  // readings around the limit, each of which moves the clock by a second.
  EXPECT_GE(tardo, std::chrono::seconds(40));
  EXPECT_LT(tardo, std::chrono::seconds(45));
}

// The diagnosis run waits for its storage-event thread with no limit of its
// own: the query's 90 s bound it.
TEST(SeguridadVolumen, LosEventosColgadosTerminanALos90Segundos) {
  // The text has to occur in the event script for the hanging answer to be chosen. The 30 is the
  // number of days of events asked for.
  const auto tardo =
      plazo_de_una_consulta_colgada("Get-WinEvent", [] { return salud::map_storage_events_to_disks(30).has_value(); });
  EXPECT_GE(tardo, std::chrono::seconds(90));
  EXPECT_LT(tardo, std::chrono::seconds(95));
}

}  // namespace
