#include "virtuales/lista.h"

#include "comun.h"

namespace {

using prueba_virtuales::ConDiscos;

TEST_F(ConDiscos, NoRegistrationAndNoLocalAppDataIsAnEmptyList) {
  EXPECT_TRUE(virtuales::find_wsl_disks().empty());
  EXPECT_EQ(virtuales::to_json(virtuales::find_wsl_disks()).dump(), "[]");
}

TEST_F(ConDiscos, RegistrationAndDockerPlacesBecomeOneListLargestFirst) {
  archivo("wsl/Ubuntu/ext4.vhdx", 300);
  distro("{1}", "\\\\?\\T:\\wsl\\Ubuntu", "Ubuntu");
  archivo("wsl/sin/ext4.vhdx", 100);
  distro("{2}", "\\\\?\\\\\\?\\T:\\wsl\\sin", std::nullopt);  // the prefix twice, no name
  archivo("wsl/nobase/ext4.vhdx", 900);
  distro("{3}", std::nullopt, "SinBase");
  distro("{4}", "dword:", "BaseNumero");
  archivo("wsl/propio/disco.vhdx", 50);
  distro("{5}", "T:\\wsl\\propio\\", "Propio", "disco.vhdx");
  std::filesystem::create_directories(t.h("wsl/carpeta/ext4.vhdx"));
  distro("{6}", "T:\\wsl\\carpeta", "Carpeta");
  archivo("fuera.vhdx", 700);
  std::filesystem::create_directories(t.h("wsl/enlace"));
  std::filesystem::create_symlink(t.h("fuera.vhdx"), t.h("wsl/enlace/ext4.vhdx"));
  distro("{7}", "T:\\wsl\\enlace", "Enlace");
  distro("{8}", "T:\\wsl\\borrada", "Borrada");
  // Docker's data disk registered under a mixed-case name, and found again
  // below LOCALAPPDATA written in another case.
  archivo("Local/Docker/wsl/data/ext4.vhdx", 500);
  distro("{9}", "T:\\Local\\Docker\\wsl\\data", "DOCKER-DESKTOP-data");
  archivo("Local/Docker/wsl/main/ext4.vhdx", 100);
  win::SetEnvironmentVariableW("LOCALAPPDATA", "t:\\local");

  const auto j = virtuales::to_json(virtuales::find_wsl_disks());
  EXPECT_EQ(
      j.dump(),
      R"([{"ruta":"T:\\Local\\Docker\\wsl\\data\\ext4.vhdx","nombre":"DOCKER-DESKTOP-data","tipo":"docker","bytes":500,"distro":null},)"
      R"({"ruta":"T:\\wsl\\Ubuntu\\ext4.vhdx","nombre":"Ubuntu","tipo":"wsl","bytes":300,"distro":"Ubuntu"},)"
      R"({"ruta":"T:\\wsl\\sin\\ext4.vhdx","nombre":"WSL","tipo":"wsl","bytes":100,"distro":"WSL"},)"
      R"({"ruta":"t:\\local\\Docker\\wsl\\main\\ext4.vhdx","nombre":"Docker Desktop","tipo":"docker","bytes":100,"distro":null},)"
      R"({"ruta":"T:\\wsl\\propio\\disco.vhdx","nombre":"Propio","tipo":"wsl","bytes":50,"distro":"Propio"}])");

  // A registered file deleted since is gone from the next list.
  std::filesystem::remove(t.h("wsl/Ubuntu/ext4.vhdx"));
  EXPECT_EQ(virtuales::find_wsl_disks().size(), 4u);
  EXPECT_EQ(virtuales::wsl_disk_paths().at(1), "T:\\wsl\\sin\\ext4.vhdx");
}

}  // namespace
