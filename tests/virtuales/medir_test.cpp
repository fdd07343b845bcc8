#include "virtuales/medir.h"

#include <sys/mount.h>
#include <unistd.h>

#include "comun.h"
#include "lib/operaciones.h"

namespace {

using prueba_virtuales::ConDiscos;
using prueba_virtuales::sh;

TEST(LecturaDeDf, TheLastWholeNumberLineCounts) {
  const std::pair<std::string_view, std::optional<std::uint64_t>> casos[] = {
      {"     Used\n 5242880\n", 5242880},
      {"Used\r\n123\r\n", 123},
      {"Used\n7\n8\n", 8},
      {"Used\n9\nnot a number\n", 9},
      {"+5", 5},
      {"-5", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"++5", std::nullopt},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},
      {"12 34", std::nullopt},
      {"\xE2\x80\x83"
       "77\t",
       77},  // an em space is white space too
      {"There is no distribution with the supplied name.\r\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [salida, esperado] : casos) EXPECT_EQ(virtuales::parse_df_used(salida), esperado) << salida;
}

class Medir : public ConDiscos {
 protected:
  void SetUp() override {
    ConDiscos::SetUp();
    archivo("wsl/Ubuntu/ext4.vhdx", 10);
    distro("{1}", "T:\\wsl\\Ubuntu", "Ubuntu");
    archivo("Local/Docker/wsl/main/ext4.vhdx", 10);
    distro("{2}", "T:\\Local\\Docker\\wsl\\main", "docker-desktop");
  }
  void TearDown() override {
    if (montada_) sh("umount '" + t.h("raiz") + "'");
  }
  void mapa(const std::string& carpeta) {
    std::ofstream(t.h("wsl.json")) << nlohmann::json{{"distribuciones", {{"Ubuntu", carpeta}}}}.dump();
    win::SetEnvironmentVariableW("QUORVANE_WSL", t.h("wsl.json"));
  }
  bool montada_ = false;
};

TEST_F(Medir, RealDfInsideTheDistribution) {
  // A small file system of its own, so its use holds still while both look.
  std::filesystem::create_directories(t.h("raiz"));
  if (::geteuid() != 0 || sh("mount -t tmpfs -o size=16m tmpfs '" + t.h("raiz") + "'").codigo != 0)
    GTEST_SKIP() << "tmpfs";
  montada_ = true;
  sh("head -c 3145728 /dev/urandom > '" + t.h("raiz/datos") + "'");
  mapa(t.h("raiz"));
  const auto df = virtuales::parse_df_used(sh("df -B1 --output=used '" + t.h("raiz") + "'").texto);
  ASSERT_TRUE(df);
  EXPECT_GE(*df, 3145728u);
  const auto m = virtuales::medir_disco_virtual("Ubuntu");
  EXPECT_EQ(m.usado, df) << m.error;
  // The arguments wsl.exe was given, as the tool's log has them.
  std::ifstream in(t.h("herramientas.log"));
  std::string l;
  std::getline(in, l);
  EXPECT_EQ(nlohmann::json::parse(l)["argumentos"],
            nlohmann::json({"-d", "Ubuntu", "--exec", "df", "-B1", "--output=used", "/"}));
}

TEST_F(Medir, RefusalsAndFailures) {
  mapa(t.h("wsl"));
  EXPECT_EQ(virtuales::medir_disco_virtual("ubuntu").error, "Esa distribución no está instalada.");
  EXPECT_EQ(virtuales::medir_disco_virtual("docker-desktop").error, "Esa distribución no está instalada.");
  EXPECT_EQ(virtuales::medir_disco_virtual("WSL").error, "Esa distribución no está instalada.");
  {
    auto otra = lib::begin_exclusive_operation("Otra cosa");
    ASSERT_TRUE(otra);
    EXPECT_EQ(virtuales::medir_disco_virtual("Ubuntu").error, "Espera a que termine lo que se está haciendo.");
  }
  EXPECT_TRUE(herramientas().empty());
  // A distribution wsl.exe cannot start prints only its error.
  mapa("");
  std::ofstream(t.h("wsl.json")) << "{}";
  EXPECT_EQ(virtuales::medir_disco_virtual("Ubuntu").error, "No se pudo medir.");
  idioma::set_language("en");
  EXPECT_EQ(virtuales::medir_disco_virtual("Ubuntu").error, "It couldn't be measured.");
  EXPECT_EQ(virtuales::medir_disco_virtual("Debian").error, "That distribution isn't installed.");
}

}  // namespace
