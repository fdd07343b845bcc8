// The backup copy's commands (comandos/copia.h): the guard, look-only mode, the paced events
// and a cancel through the stop flag, on T: (/tmp) and E: (/dev/shm).
#include "comandos/copia.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "comun/orden.h"
#include "idioma/idioma.h"
#include "lib/eventos.h"
#include "lib/operaciones.h"
#include "plataforma/pruebas.h"
#include "plataforma/rutas_protegidas.h"
#include "win/unidad_de_prueba.h"

namespace {

using J = nlohmann::ordered_json;
using externo::salida;
using Reloj = std::chrono::steady_clock;

std::string q(const std::string& h) { return "'" + h + "'"; }

class Avances : public lib::EmisorEventos {
 public:
  bool emit(std::string_view nombre, const J& payload) override {
    std::lock_guard g(m_);
    if (nombre == lib::EVENTO_AVANCE_ACCION) {
      vistos.emplace_back(Reloj::now(), payload);
      if (hacer) hacer(payload);
    }
    return true;
  }
  std::mutex m_;
  std::vector<std::pair<Reloj::time_point, J>> vistos;
  std::function<void(const J&)> hacer;
};

std::string shm_folder() {
  char plantilla[] = "/dev/shm/quorvane-copia-XXXXXX";
  char* d = ::mkdtemp(plantilla);
  return d ? d : "/dev/shm";
}

class CopiaComando : public ::testing::Test {
 protected:
  CopiaComando() : otra_(shm_folder()), t('T', ", \"E\": {\"carpeta\": \"" + otra_ + "\"}"), e(t.w("datos")) {}
  void SetUp() override {
    t.hogar_privado();
    idioma::set_language("es");
    avances = std::make_shared<Avances>();
    lib::set_event_emitter(avances);
  }
  void TearDown() override {
    lib::set_event_emitter(nullptr);
    plataforma::reset_user_folder_list_for_test();
    EXPECT_TRUE(lib::running_operations().empty()) << "the guard was left taken";
    salida("rm -rf " + q(otra_));
  }
  void folder(const std::string& rel, int archivos, std::size_t tam) {
    salida("mkdir -p " + q(t.h(rel)));
    for (int i = 0; i < archivos; ++i) t.escribir(rel + "/f" + std::to_string(i), std::string(tam, 'a' + i % 26));
  }
  // E:\x\y as the host path beneath E:'s folder.
  std::string host(const std::string& w) const {
    std::string h = otra_ + "/" + w.substr(3);
    for (auto& c : h)
      if (c == '\\') c = '/';
    return h;
  }
  std::string otra_;
  prueba::UnidadDePrueba t;
  comandos::Estado e;
  std::shared_ptr<Avances> avances;
};

TEST_F(CopiaComando, UserFoldersAreMeasuredInShellOrderWithCloudBytesApart) {
  folder("home/Documents/sub", 3, 100);
  folder("home/Pictures", 2, 1000);
  t.escribir("home/Pictures/nube.jpg", std::string(5000, 'n'));
  ASSERT_EQ(salida("setfattr -n user.quorvane.atributos -v 4096 " + q(t.h("home/Pictures/nube.jpg")) + " && echo ok"),
            "ok");
  plataforma::reset_user_folder_list_for_test();
  auto r = comandos::carpetas_usuario();
  ASSERT_TRUE(r.ok) << r.error;
  const J v = r.valor;
  ASSERT_EQ(v.size(), 2u) << v.dump();
  EXPECT_EQ(v[0].dump(), J({{"clave", "Personal"},
                            {"nombre", "Documentos"},
                            {"ruta", t.w("home\\Documents")},
                            {"bytes", 300},
                            {"archivos", 3},
                            {"en_la_nube", 0}})
                             .dump());
  EXPECT_EQ(v[1]["clave"], "My Pictures");
  EXPECT_EQ(v[1]["bytes"], externo::bytes_de_find(t.h("home/Pictures")) - 5000);
  EXPECT_EQ(v[1]["en_la_nube"], 5000);
  idioma::set_language("en");
  EXPECT_EQ(J(comandos::carpetas_usuario().valor)[1]["nombre"], "Pictures");
}

TEST_F(CopiaComando, TakesTheGuardAndRunsInLookOnlyMode) {
  folder("A", 3, 10);
  {
    auto otra = lib::begin_exclusive_operation("Otra cosa");
    ASSERT_TRUE(otra);
    auto segunda = lib::begin_exclusive_operation("Copia de seguridad");
    ASSERT_FALSE(segunda);
    auto r = comandos::copia_seguridad(e, {t.w("A")}, "E");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, segunda.rechazo);
    EXPECT_FALSE(::access((otra_ + "/Quorvane - copia de seguridad").c_str(), F_OK) == 0);
  }
  e.ajustes.lock()->solo_mirar = true;
  e.parar_accion = true;  // an earlier cancel does not stop this one
  auto r = comandos::copia_seguridad(e, {t.w("A")}, "E:");
  ASSERT_TRUE(r.ok) << r.error;
  const J v = r.valor;
  EXPECT_EQ(v["copiados"], 3);
  EXPECT_EQ(v["cancelado"], false);
  std::vector<std::string> claves;
  for (auto it = v.begin(); it != v.end(); ++it) claves.push_back(it.key());
  EXPECT_EQ(claves, (std::vector<std::string>{"copiados", "bytes", "fallidos", "omitidos_nube", "carpeta", "cancelado",
                                              "sin_seguir", "sin_terminar"}));
  EXPECT_EQ(v["sin_terminar"], false);
  EXPECT_EQ(salida("diff -r " + q(t.h("A")) + " " + q(host(v["carpeta"]) + "/A") + " && echo igual"), "igual");
  // The listing of every drive's backups: this one, finished, on E:.
  J hecha = v["carpeta"].get<std::string>();
  bool vista = false;
  for (const auto& c : J(comandos::copias_seguridad().valor))
    if (c["carpeta"] == hecha) {
      EXPECT_EQ(c, J({{"carpeta", hecha}, {"sin_terminar", false}, {"carpetas", J::array()}, {"unidad", "E"}}));
      vista = true;
    }
  EXPECT_TRUE(vista) << hecha;
}

// 2,000 files of 1 KiB (many pacing windows; ten thousand outlast the time
// limit on a loaded machine): at most one event per 150 ms and the closing one.
TEST_F(CopiaComando, EventsArePacedAndTheLastOneClosesTheJob) {
  salida("mkdir -p " + q(t.h("A")));
  // Made in-process: ten thousand outside calls would take minutes here.
  for (int i = 0; i < 2000; ++i)
    std::ofstream(t.h("A/f" + std::to_string(i)), std::ios::binary)
        << std::string(1024, static_cast<char>('a' + i % 26));
  ASSERT_EQ(salida("find " + q(t.h("A")) + " -type f -size 1024c | wc -l"), "2000");
  const auto inicio = Reloj::now();
  auto r = comandos::copia_seguridad(e, {t.w("A")}, "E");
  const auto fin = Reloj::now();
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(J(r.valor)["copiados"], 2000);
  std::lock_guard g(avances->m_);
  const auto& v = avances->vistos;
  ASSERT_GE(v.size(), 2u);
  // Counted, not timed one by one: an event reaches us a little after it was
  // let through, by as much as the machine's load makes it. The first goes
  // at once, then one per 150 ms at most, then the closing one.
  const auto ventanas = static_cast<std::size_t>((fin - inicio) / std::chrono::milliseconds(150));
  EXPECT_LE(v.size(), ventanas + 2) << "over " << (fin - inicio) / std::chrono::milliseconds(1) << " ms";
  EXPECT_EQ(v.back().second["hechos"], 2000);
  EXPECT_EQ(v.back().second["total"], 2000);
  EXPECT_EQ(v.back().second["bytes"], 2000 * 1024);
  EXPECT_EQ(v.back().second["actual"], "");
  EXPECT_EQ(v.front().second["hechos"], 0);
}

// cancelar_accion raises the stop flag from another worker mid-run.
TEST_F(CopiaComando, CancelMidRunAnswersCancelledWithWholeFiles) {
  folder("A", 64, 200000);
  avances->hacer = [&](const J& p) {
    if (p["hechos"] == 0) e.parar_accion = true;
  };
  auto r = comandos::copia_seguridad(e, {t.w("A")}, "E");
  ASSERT_TRUE(r.ok) << r.error;
  const J v = r.valor;
  EXPECT_TRUE(v["cancelado"].get<bool>());
  EXPECT_EQ(v["copiados"], 1);
  const std::string h = host(v["carpeta"]);
  EXPECT_EQ(salida("cd " + q(h + "/A") + " && for f in *; do cmp \"$f\" " + q(t.h("A")) +
                   "/\"$f\" || echo distinto; done; ls | wc -l"),
            "1");
  EXPECT_EQ(salida("find " + q(otra_) + " -name '*.quorvane-parte' | wc -l"), "0");
}

}  // namespace
