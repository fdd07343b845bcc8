// The speed test and its diagnosis on a real ext4 loop image: quiet, the
// drive's other activity is nothing; with fio writing beside it, the figure
// matches what pidstat saw fio do over the same seconds.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "comandos/diagnostico.h"
#include "comun/orden.h"
#include "diagnostico/diagnostico.h"
#include "idioma/idioma.h"
#include "salud/velocidad.h"
#include "win/entorno.h"
#include "win/unidad_de_prueba.h"

namespace {

using json = nlohmann::ordered_json;

struct Medida {
  json condicion;           // otros_en_disco
  double otros = -1;        // its figure, MB/s
  std::int64_t inicio = 0;  // the test's window, Unix seconds
  std::int64_t fin = 0;
};

class VelocidadEnImagen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "montar una imagen pide root";
    idioma::set_language("es");
    img_ = u_.h("ext4.img");
    punto_ = u_.h("montaje");
    std::filesystem::create_directories(punto_);
    if (std::system(("truncate -s 1200M '" + img_ + "' && mkfs.ext4 -q -F '" + img_ + "' && mount -o loop '" + img_ +
                     "' '" + punto_ + "'")
                        .c_str()) != 0)
      GTEST_SKIP() << "no se pudo montar una imagen ext4";
    montada_ = true;
    std::ofstream(u_.h("mapa.json")) << "{\"C\": {\"carpeta\": \"/\"}, \"L\": {\"carpeta\": \"" << punto_ << "\"}}";
    win::SetEnvironmentVariableW("QUORVANE_UNIDADES", u_.h("mapa.json"));
    win::reload_drive_map();
  }
  void TearDown() override {
    if (montada_) (void)std::system(("umount -l '" + punto_ + "'").c_str());
    win::SetEnvironmentVariableW("QUORVANE_UNIDADES", std::nullopt);
    win::reload_drive_map();
  }

  Medida medir() {
    Medida m;
    std::atomic<bool> parar{false}, en_curso{false};
    salud::SpeedTestEnvironment env;
    env.parar = &parar;
    env.en_curso = &en_curso;
    env.emitir = [](std::string_view, const json&) { return true; };
    env.diagnosticar = [&m](const salud::SpeedTestRun& c) {
      m.inicio = c.inicio;
      m.fin = c.fin;
      return diagnostico::write_diagnosis_json(comandos::run_slowness_diagnosis(
          c.letra, c.disco, c.enlace, c.muestras, c.velocidad, std::make_pair(c.inicio, c.fin)));
    };
    const auto r = salud::medir_velocidad("L:", 256, env);
    if (const auto* e = std::get_if<std::string>(&r)) {
      ADD_FAILURE() << *e;
      return m;
    }
    for (const auto& c : std::get<json>(r).at("diagnostico").at("condiciones"))
      if (c.at("codigo") == "otros_en_disco") m.condicion = c;
    // "12.3 MB/s besides the test (…)"
    const std::string v = m.condicion.value("valor_en", "");
    std::size_t fin = 0;
    try {
      const double x = std::stod(v, &fin);
      if (v.compare(fin, 5, " MB/s") == 0) m.otros = x;
    } catch (const std::exception&) {}
    return m;
  }

  prueba::UnidadDePrueba u_;
  std::string img_, punto_;
  bool montada_ = false;
};

TEST_F(VelocidadEnImagen, QuietDriveHasNoOtherActivityAndAParallelFioIsSeenAsPidstatSeesIt) {
  const Medida quieta = medir();
  ASSERT_FALSE(quieta.condicion.is_null()) << "the loop device's counters were not read";
  EXPECT_NE(quieta.condicion.at("estado"), "falla") << quieta.condicion.dump();
  EXPECT_LT(quieta.otros, 5.0) << quieta.condicion.dump();

  // fio writes direct 1 MiB blocks at a steady 80 MB/s the whole time, from a
  // thread of the process pidstat watches; pidstat reports its bytes each
  // second with the second it ends. The shell that starts fio ends at once, so
  // fio is nobody's child here: the test's own descendants count as the test.
  const std::string pid_fio = u_.h("fio.pid");
  ASSERT_EQ(std::system(("fio --name=otro --thread --filename='" + punto_ +
                         "/fio.dat' --size=200M --rw=write --bs=1M --direct=1 --ioengine=psync --rate=80m "
                         "--time_based --runtime=120 --output='" +
                         u_.h("fio.txt") +
                         "' </dev/null >/dev/null 2>&1 & "
                         "echo $! > '" +
                         pid_fio + "'")
                            .c_str()),
            0);
  pid_t hijo = 0;
  std::ifstream(pid_fio) >> hijo;
  ASSERT_GT(hijo, 0);
  struct Matar {
    pid_t p;
    ~Matar() { ::kill(p, SIGKILL); }
  } matar{hijo};
  const std::string registro = u_.h("pidstat.txt");
  const pid_t observador = ::fork();
  ASSERT_GE(observador, 0);
  if (observador == 0) {
    const std::string o =
        "exec env LC_ALL=C S_TIME_FORMAT=ISO pidstat -d -H -h -p " + std::to_string(hijo) + " 1 > '" + registro + "'";
    ::execl("/bin/sh", "sh", "-c", o.c_str(), nullptr);
    ::_exit(127);
  }
  ::sleep(3);  // fio at its rate before the test begins
  const Medida ocupada = medir();
  ::kill(observador, SIGINT);
  ::waitpid(observador, nullptr, 0);
  ::kill(hijo, SIGKILL);

  // The seconds wholly inside the test's window.
  double suma = 0;
  int segundos = 0;
  std::ifstream in(registro);
  for (std::string linea; std::getline(in, linea);) {
    if (linea.empty() || linea[0] == '#' || linea[0] == 'L') continue;
    std::istringstream l(linea);
    std::int64_t t;
    std::string uid, pid;
    double kb_leidos, kb_escritos;
    if (!(l >> t >> uid >> pid >> kb_leidos >> kb_escritos)) continue;
    if (t - 1 < ocupada.inicio || t > ocupada.fin) continue;
    suma += (kb_leidos + kb_escritos) / 1000.0;
    ++segundos;
  }
  ASSERT_GT(segundos, 0) << "pidstat saw nothing inside the test's window";
  ASSERT_GT(suma, 0) << externo::salida_entera("cat '" + registro + "' '" + u_.h("fio.txt") + "'");
  const double pidstat = suma / segundos;
  EXPECT_EQ(ocupada.condicion.at("estado"), "falla") << ocupada.condicion.dump();
  EXPECT_NEAR(ocupada.otros, pidstat, 0.1 * pidstat) << ocupada.condicion.dump();
}

}  // namespace
