#include "virtuales/achicar.h"

#include <mutex>

#include "comun.h"
#include "comun/archivos_host.h"
#include "lib/operaciones.h"
#include "win/pruebas.h"
#include "win/reloj.h"

namespace {

using prueba_virtuales::ConDiscos;
using prueba_virtuales::sh;
using virtuales::VirtualDiskProgress;

TEST(RutaSegura, OnlyVhdxWithoutCharactersCmdReads) {
  const std::pair<std::string_view, bool> casos[] = {
      {"C:\\wsl\\ext4.vhdx", true},
      {"C:\\wsl\\EXT4.VHDX", true},
      {"C:\\Users\\Ana María\\wsl\\ext4.vhdx", true},
      {"C:\\con\ttab\\ext4.vhdx", true},
      {"C:\\wsl\\ext4.vhd", false},
      {"", false},
      {".vhdx", true},
      {"C:\\a&b\\ext4.vhdx", false},
      {"C:\\a(b\\ext4.vhdx", false},
      {"C:\\a)b\\ext4.vhdx", false},
      {"C:\\100%\\ext4.vhdx", false},
      {"C:\\a!b\\ext4.vhdx", false},
      {"C:\\a\"b\\ext4.vhdx", false},
      {"C:\\a<b>\\ext4.vhdx", false},
      {"C:\\a^b\\ext4.vhdx", false},
      {"C:\\a|b\\ext4.vhdx", false},
      {"C:\\a\nb\\ext4.vhdx", false},
      {"C:\\a\rb\\ext4.vhdx", false},
      {"C:\\Ana\xE2\x80\x99s\\ext4.vhdx", false},  // U+2019
      {"C:\\a\xE2\x80\x98"
       "b\\ext4.vhdx",
       false},
      {"C:\\a\xE2\x80\x9A"
       "b\\ext4.vhdx",
       false},
      {"C:\\a\xE2\x80\x9B"
       "b\\ext4.vhdx",
       false},
      {"C:\\Ana's\\ext4.vhdx", true},
  };
  for (const auto& [ruta, esperado] : casos) EXPECT_EQ(virtuales::is_safe_vhdx_path(ruta), esperado) << ruta;
}

TEST(LineaDeCmd, TheWholeCommandIsOneQuotedText) {
  EXPECT_EQ(virtuales::compaction_command_line("T:\\wsl\\U\\ext4.vhdx", "C:\\Windows\\System32\\diskpart.exe",
                                               "T:\\tmp\\quorvane-ab\\diskpart.log"),
            "/s /c \"(echo select vdisk file=\"T:\\wsl\\U\\ext4.vhdx\"& echo attach vdisk readonly noerr& echo "
            "compact vdisk noerr& echo detach vdisk noerr& echo exit) | \"C:\\Windows\\System32\\diskpart.exe\" > "
            "\"T:\\tmp\\quorvane-ab\\diskpart.log\" 2>&1\"");
}

TEST(AvanceDelLog, TheLastPercentageUpToAHundred) {
  const std::pair<std::string_view, std::uint32_t> casos[] = {
      {"", 0},
      {"DiskPart successfully selected the virtual disk file.\r\n", 0},
      {"  10 percent completed\r\n  100 percent completed\r\n", 100},
      {"  10 percent completed\r\n  150%\r\n", 10},
      {"  45 por ciento completado\r\n", 45},
      {"  7 %", 7},
      {"  30\tpercent", 30},
      {"1234%", 0},  // the leftmost three digits are not followed by a letter
      {"  20 percent completed\r\n99\r\n", 20},
      {"PC-7QK\r\n", 7},  // digits before a letter count, wherever they are
      {"\xC3\xB1"
       "50\xC3\xB1",
       50},
  };
  for (const auto& [log, esperado] : casos) EXPECT_EQ(virtuales::last_progress_percent(log), esperado) << log;
}

class Achicar : public ConDiscos {
 protected:
  void SetUp() override {
    ConDiscos::SetUp();
    ctx.solo_mirar = [this] { return solo_mirar; };
    ctx.registrar = [this](lib::Accion a) { acciones.push_back(std::move(a)); };
    ctx.emitir = [this](const VirtualDiskProgress& p) {
      std::lock_guard l(m);
      eventos.push_back(p);
    };
    archivo("wsl/Ubuntu/ext4.vhdx", 4096);
    distro("{1}", "T:\\wsl\\Ubuntu", "Ubuntu");
  }
  void TearDown() override {
    win::set_monotonic_clock_for_test({});
    win::set_sleep_for_test({});
    for (const char* v :
         {"QUORVANE_RESPUESTAS", "QUORVANE_CONSENTIMIENTO", "QUORVANE_DISKPART_PAUSA_MS", "QUORVANE_DISKPART_IDIOMA"})
      win::SetEnvironmentVariableW(v, std::nullopt);
  }
  std::vector<std::string> fases() {
    std::vector<std::string> r;
    for (const auto& e : eventos)
      if (r.empty() || r.back() != e.fase) r.push_back(e.fase);
    return r;
  }
  bool sin_carpetas_de_trabajo() {
    for (const auto& e : std::filesystem::directory_iterator(t.h("tmp")))
      if (e.path().filename().string().starts_with("quorvane-")) return false;
    return true;
  }
  virtuales::CompactionAnswer achicar(const std::string& ruta = "T:\\wsl\\Ubuntu\\ext4.vhdx") {
    auto r = virtuales::compact_virtual_disk(ctx, ruta);
    EXPECT_TRUE(lib::running_operations().empty());
    EXPECT_TRUE(sin_carpetas_de_trabajo());
    return r;
  }
  std::uint64_t tam(const std::string& resto) { return std::stoull(sh("stat -c %s '" + t.h(resto) + "'").texto); }

  bool solo_mirar = false;
  virtuales::CompactionContext ctx;
  std::vector<lib::Accion> acciones;
  std::mutex m;
  std::vector<VirtualDiskProgress> eventos;
};

TEST_F(Achicar, ARealVhdxGivesBackWhatWasZeroed) {
  const std::string img = t.h("wsl/Ubuntu/ext4.vhdx");
  std::filesystem::remove(img);
  ASSERT_EQ(sh("qemu-img create -q -f vhdx -o subformat=dynamic '" + img + "' 2G").codigo, 0);
  ASSERT_EQ(sh("qemu-io -f vhdx -c 'write -P 0xab 0 1G' -c 'write -P 0xcd 1G 4M' '" + img + "'").codigo, 0);
  ASSERT_EQ(sh("qemu-io -f vhdx -c 'write -P 0 0 1G' '" + img + "'").codigo, 0);
  const std::uint64_t antes = tam("wsl/Ubuntu/ext4.vhdx");
  ASSERT_GT(antes, 1ull << 30);
  win::SetEnvironmentVariableW("QUORVANE_DISKPART_PAUSA_MS", "300");

  const auto r = achicar("t:\\WSL\\ubuntu\\EXT4.vhdx");  // ASCII case does not count
  ASSERT_TRUE(r.hecho) << r.error;
  const std::uint64_t despues = tam("wsl/Ubuntu/ext4.vhdx");
  EXPECT_EQ(*r.hecho, (virtuales::CompactionResult{antes, despues}));
  EXPECT_LT(despues, antes - (900ull << 20));
  EXPECT_EQ(virtuales::to_json(*r.hecho).dump(),
            "{\"antes\":" + std::to_string(antes) + ",\"despues\":" + std::to_string(despues) + "}");
  EXPECT_EQ(sh("qemu-img check -f vhdx '" + img + "'").codigo, 0);
  EXPECT_EQ(sh("qemu-io -f vhdx -c 'read -P 0 0 1G' -c 'read -P 0xcd 1G 4M' '" + img + "' | grep -c Pattern").texto,
            "0\n");

  EXPECT_EQ(fases(), (std::vector<std::string>{"apagando", "permiso", "compactando"}));
  EXPECT_EQ(eventos.at(0).pct, 0u);
  EXPECT_EQ(eventos.at(1).pct, 0u);
  EXPECT_EQ(eventos.back(), (VirtualDiskProgress{100, "compactando"}));
  bool medio = false;
  for (const auto& e : eventos) medio = medio || (e.pct >= 10 && e.pct <= 90);
  EXPECT_TRUE(medio);
  EXPECT_EQ(herramientas(), (std::vector<std::string>{"wsl.exe", "powershell.exe", "cmd.exe", "diskpart.exe"}));

  ASSERT_EQ(acciones.size(), 1u);
  const auto& a = acciones[0];
  EXPECT_EQ(a.titulo, "Disco virtual reducido: Ubuntu");
  EXPECT_EQ(a.tipo, "sistema");
  EXPECT_EQ(a.regla, "discos_virtuales");
  EXPECT_FALSE(a.se_puede_deshacer);
  EXPECT_FALSE(a.deshecha);
  EXPECT_EQ(a.bytes, antes - despues);
  EXPECT_EQ(a.items, (std::vector<lib::ItemAccion>{{"t:\\WSL\\ubuntu\\EXT4.vhdx", antes - despues, {}, {}}}));
}

TEST_F(Achicar, RefusalsBeforeAnythingRuns) {
  solo_mirar = true;
  EXPECT_EQ(achicar().error, "Estás en modo \"sólo mirar\": Quorvane no hace cambios.");
  solo_mirar = false;
  {
    auto otra = lib::begin_exclusive_operation("Otra cosa");
    EXPECT_EQ(virtuales::compact_virtual_disk(ctx, "T:\\wsl\\Ubuntu\\ext4.vhdx").error,
              lib::begin_exclusive_operation("Otra más").rechazo);
    EXPECT_EQ(lib::running_operations(), std::vector<std::string>{"Otra cosa"});
  }
  EXPECT_EQ(achicar("T:\\wsl\\Ubuntu\\ext4.vhdx ").error, "Ese disco virtual ya no está.");
  EXPECT_EQ(achicar("T:\\wsl\\Ubuntu\\ext4.VHDX\xC3\xA9").error, "Ese disco virtual ya no está.");
  for (const char* carpeta : {"a&b", "a(b", "Ana\xE2\x80\x99s"}) {
    archivo(std::string("wsl/") + carpeta + "/ext4.vhdx", 10);
    distro(carpeta, std::string("T:\\wsl\\") + carpeta, carpeta);
    EXPECT_EQ(achicar(std::string("T:\\wsl\\") + carpeta + "\\ext4.vhdx").error,
              "La ruta de este disco virtual tiene caracteres que Quorvane no puede pasar a diskpart con seguridad.");
  }
  // Docker Desktop running: refused before WSL is shut down.
  archivo("Local/Docker/wsl/disk/docker_data.vhdx", 10);
  win::SetEnvironmentVariableW("LOCALAPPDATA", "T:\\Local");
  respuestas({{{"herramienta", "tasklist.exe"},
               {"contiene", {"/fo csv /nh"}},
               {"salida",
                "\"System\",\"4\",\"Services\",\"0\",\"144 K\"\r\n"
                "\"Docker Desktop.exe\",\"9120\",\"Console\",\"1\",\"98,304 K\"\r\n"},
               {"codigo", 0}}});
  EXPECT_EQ(achicar("T:\\Local\\Docker\\wsl\\disk\\docker_data.vhdx").error,
            "Docker Desktop está abierto: ciérralo (clic derecho en la ballena → Quit Docker Desktop) y vuelve a "
            "probar.");
  EXPECT_TRUE(eventos.empty());
  EXPECT_TRUE(acciones.empty());
  EXPECT_EQ(herramientas(), std::vector<std::string>{"tasklist.exe"});
}

TEST_F(Achicar, AFileStillHeldIsRefusedAfterFortySeconds) {
  // Another opener holds the file, as qemu holds its images.
  const prueba::Retenido retenido(t.h("wsl/Ubuntu/ext4.vhdx"));
  ASSERT_TRUE(retenido.ok());
  auto reloj = win::Monotono::time_point{} + std::chrono::hours(1);
  std::vector<std::chrono::nanoseconds> esperas;
  win::set_monotonic_clock_for_test([&] { return reloj; });
  win::set_sleep_for_test([&](std::chrono::nanoseconds n) {
    esperas.push_back(n);
    reloj += n;
  });
  EXPECT_EQ(achicar().error,
            "El disco virtual sigue en uso después de apagar WSL. Cierra los programas que usen Linux o Docker y "
            "vuelve a probar.");
  // Tries at 0, 0.5 … 41 s: the first at 41 whole seconds refuses.
  EXPECT_EQ(esperas.size(), 82u);
  EXPECT_EQ(std::count(esperas.begin(), esperas.end(), std::chrono::milliseconds(500)), 82);
  EXPECT_EQ(fases(), std::vector<std::string>{"apagando"});
  EXPECT_EQ(herramientas(), std::vector<std::string>{"wsl.exe"});
}

TEST_F(Achicar, FailuresAfterTheShutdownRecordNothing) {
  // The refused consent: no log at all.
  win::SetEnvironmentVariableW("QUORVANE_CONSENTIMIENTO", "rechazar");
  EXPECT_EQ(achicar().error, "No se compactó: no se dio el permiso de administrador o Windows no dejó hacerlo.");
  win::SetEnvironmentVariableW("QUORVANE_CONSENTIMIENTO", std::nullopt);
  // diskpart ran and the file stayed as it was (here: not a virtual disk at
  // all); its last line is its farewell.
  EXPECT_EQ(achicar().error, "No se compactó. Lo que dijo Windows: Leaving DiskPart...");
  // A temporary folder whose path holds a parenthesis.
  std::filesystem::create_directories(t.h("tmp (x)"));
  win::SetEnvironmentVariableW("TMP", t.w("tmp (x)\\"));
  eventos.clear();
  EXPECT_EQ(virtuales::compact_virtual_disk(ctx, "T:\\wsl\\Ubuntu\\ext4.vhdx").error,
            "La carpeta temporal tiene caracteres raros: no se puede seguir con seguridad.");
  EXPECT_TRUE(std::filesystem::is_empty(t.h("tmp (x)")));
  EXPECT_EQ(fases(), std::vector<std::string>{"apagando"});
  EXPECT_TRUE(acciones.empty());
  EXPECT_EQ(tam("wsl/Ubuntu/ext4.vhdx"), 4096u);
}

}  // namespace
