// Actions reach only what the analysis saw: the analysed root swapped for a
// sibling that differs by case, bind mounts made after the analysis, a
// folder flipped to a link while the action runs, and `enlazar_repetidos`
// with a swapped parent. Canaries outside the root are judged by sha256sum
// and stat.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "acciones_prueba.h"
#include "comandos/aplicar.h"
#include "comandos/archivos.h"
#include "comandos/enlaces.h"
#include "comandos/explorar_papelera.h"
#include "comun/barrido.h"
#include "comun/orden.h"
#include "corrida/analisis.h"
#include "comun/archivos_host.h"

namespace {

namespace fs = std::filesystem;

std::string sha_y_dueno(const std::string& host) {
  return externo::salida("sha256sum < '" + host + "' | cut -c1-64; stat -c '%u %h' '" + host + "'");
}

// A private mount namespace for this test process (ctest runs each test in
// a process of its own).
bool espacio_de_montajes_propio() {
  return ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Flips the folder `carpeta` between itself and a link to `destino` until
// it is destroyed (ending with the real folder back in place).
class Cambiador {
 public:
  Cambiador(std::string carpeta, std::string destino)
      : hilo_([this, c = std::move(carpeta), d = std::move(destino)] {
          std::error_code ec;
          while (!parar_) {
            fs::rename(c, c + ".real", ec);
            fs::create_directory_symlink(d, c, ec);
            fs::remove(c, ec);
            fs::rename(c + ".real", c, ec);
          }
        }) {}
  ~Cambiador() {
    parar_ = true;
    hilo_.join();
  }

 private:
  std::atomic<bool> parar_{false};
  std::thread hilo_;
};

// Binds `destino` over `carpeta` and takes it off again, over and over,
// until it is destroyed (ending unmounted).
class Montador {
 public:
  Montador(std::string carpeta, std::string destino)
      : hilo_([this, c = std::move(carpeta), d = std::move(destino)] {
          while (!parar_) {
            if (::mount(d.c_str(), c.c_str(), nullptr, MS_BIND, nullptr) == 0) ++montajes_;
            while (::umount2(c.c_str(), MNT_DETACH) == 0) {}
          }
        }) {}
  ~Montador() {
    parar_ = true;
    hilo_.join();
  }
  int montajes() const { return montajes_; }

 private:
  std::atomic<bool> parar_{false};
  std::atomic<int> montajes_{0};
  std::thread hilo_;
};

// Trials of a raced action: many in the whole run, a sample every day.
std::vector<std::uint64_t> vueltas() { return prueba::puntos_de_barrido(1, 200); }

class ComoSeAnalizo : public prueba::ConUnidad {
 protected:
  // `raiz` and `fuera` with the same tree: a/dup.bin, b/dup.bin (equal),
  // a/vacia; the summary holds a duplicates finding and an empty-folders one,
  // recorded as the analysis records them.
  void preparar(const std::string& raiz = "raiz") {
    for (const std::string& r : {raiz, std::string("fuera")}) {
      fs::create_directories(t.h(r + "/a/vacia"));
      fs::create_directories(t.h(r + "/b"));
      t.escribir(r + "/a/dup.bin", std::string(8192, 'r'));
      t.escribir(r + "/b/dup.bin", std::string(8192, 'r'));
    }
    raiz_ = raiz;
    corrida::Hallazgo rep;
    rep.id = "rep";
    rep.regla = "repetidos";
    rep.riesgo = "seguro";
    rep.accion = "papelera";
    auto copia = prueba::item(t.w(raiz + "\\a\\dup.bin"), 8192, 8192);
    copia.original = t.w(raiz + "\\b\\dup.bin");
    copia.clase = 1;
    rep.items = {copia};
    corrida::Hallazgo vac;
    vac.id = "vac";
    vac.regla = "vacias";
    vac.riesgo = "seguro";
    vac.accion = "papelera";
    auto carpeta = prueba::item(t.w(raiz + "\\a\\vacia"));
    carpeta.clase = 2;
    vac.items = {carpeta};
    std::vector<corrida::Hallazgo> hs{rep, vac};
    corrida::record_item_identities(hs);
    ASSERT_NE(hs[0].items[0].id_archivo, 0u);
    hold({t.w(raiz)}, hs);
    (*e.resumen_actual.lock())->analizadas = corrida::record_roots({t.w(raiz)});
    ASSERT_EQ((*e.resumen_actual.lock())->analizadas.size(), 1u);
    antes_ = sha_y_dueno(t.h("fuera/a/dup.bin"));
  }
  comandos::Respuesta aplicar(const std::string& id, const std::string& ruta, bool definitivo = true) {
    comandos::PiezasAplicar p;
    p.corredor.de_ubicacion = [](const std::string&) { return true; };
    return comandos::apply_suggestion(e, id, {ruta}, std::nullopt, definitivo, p);
  }
  void fuera_intacto() {
    EXPECT_EQ(sha_y_dueno(t.h("fuera/a/dup.bin")), antes_);
    EXPECT_TRUE(fs::is_directory(t.h("fuera/a/vacia")));
    EXPECT_TRUE(fs::exists(t.h("fuera/b/dup.bin")));
  }
  std::string raiz_, antes_;
};

std::uint64_t hechos(const comandos::Respuesta& r) {
  EXPECT_TRUE(r.ok) << r.error;
  return r.ok ? r.valor["resultado"]["hechos"].get<std::uint64_t>() : 0;
}

// The analysed root renamed away and a sibling of the same name but for
// case (or the Kelvin sign) put in its place: nothing of it is touched.
TEST_F(ComoSeAnalizo, ACaseTwinOfTheRootIsNeverActedOn) {
  for (const auto& [raiz, gemela] : {std::pair{"raiz", "RAIZ"}, std::pair{"kraiz", "\u212Araiz"}}) {
    preparar(raiz);
    fs::rename(t.h(raiz), t.h("otra"));
    fs::rename(t.h("fuera"), t.h(gemela));
    fs::create_directory(t.h("fuera"));  // the canaries now live in the twin
    const auto gemela_antes = sha_y_dueno(t.h(std::string(gemela) + "/a/dup.bin"));
    for (const auto* id : {"rep", "vac"}) {
      const auto ruta =
          std::string(id) == "rep" ? t.w(std::string(raiz) + "\\a\\dup.bin") : t.w(std::string(raiz) + "\\a\\vacia");
      EXPECT_EQ(hechos(aplicar(id, ruta)), 0u) << raiz << " " << id;
      EXPECT_EQ(hechos(aplicar(id, ruta, false)), 0u) << raiz << " " << id;
    }
    EXPECT_EQ(sha_y_dueno(t.h(std::string(gemela) + "/a/dup.bin")), gemela_antes);
    EXPECT_TRUE(fs::is_directory(t.h(std::string(gemela) + "/a/vacia")));
    fs::remove_all(t.h(gemela));
    fs::remove_all(t.h("fuera"));
    fs::remove_all(t.h("otra"));
  }
}

// Bind mounts made after the analysis, over a folder below the root and over
// the root itself: the outside stays; unmounted, the action is done.
TEST_F(ComoSeAnalizo, BindMountsAreNeverCrossed) {
  if (!espacio_de_montajes_propio()) GTEST_SKIP() << "needs root and a mount namespace";
  preparar();
  for (const std::string sobre : {"raiz/a", "raiz"}) {
    const std::string de = sobre == "raiz" ? "fuera" : "fuera/a";
    ASSERT_EQ(::mount(t.h(de).c_str(), t.h(sobre).c_str(), nullptr, MS_BIND, nullptr), 0);
    EXPECT_EQ(hechos(aplicar("vac", t.w("raiz\\a\\vacia"))), 0u) << sobre;
    EXPECT_EQ(hechos(aplicar("rep", t.w("raiz\\a\\dup.bin"))), 0u) << sobre;
    auto r = aplicar("rep", t.w("raiz\\a\\dup.bin"), false);
    EXPECT_EQ(hechos(r), 0u) << sobre;
    ASSERT_EQ(::umount(t.h(sobre).c_str()), 0);
    fuera_intacto();
  }
  EXPECT_EQ(hechos(aplicar("rep", t.w("raiz\\a\\dup.bin"))), 1u);
  EXPECT_FALSE(fs::exists(t.h("raiz/a/dup.bin")));
  fuera_intacto();
}

// Explorar's recycle of the root itself or of a file in it, and the
// preview, after the root was swapped for its case twin or bound over.
TEST_F(ComoSeAnalizo, ExploreAndPreviewReachOnlyTheAnalysedRoot) {
  preparar();
  t.escribir("raiz/nota.txt", "de dentro");
  t.escribir("fuera/nota.txt", "de fuera");
  const auto canario = sha_y_dueno(t.h("fuera/nota.txt"));
  EXPECT_EQ(comandos::vista_previa(e, t.w("raiz\\nota.txt")).valor["datos"], "de dentro");
  fs::rename(t.h("raiz"), t.h("otra"));
  fs::rename(t.h("fuera"), t.h("RAIZ"));
  EXPECT_EQ(comandos::vista_previa(e, t.w("raiz\\nota.txt")).valor["tipo"], "ninguna");
  for (const auto& ruta : {t.w("raiz\\"), t.w("raiz\\nota.txt")}) {
    auto r = comandos::papelera_desde_explorar(e, {ruta}, {});
    EXPECT_TRUE(!r.ok || r.valor["hechos"] == 0) << ruta;
  }
  EXPECT_EQ(sha_y_dueno(t.h("RAIZ/nota.txt")), canario);
  EXPECT_TRUE(fs::exists(t.h("RAIZ/a/dup.bin")));
  fs::rename(t.h("RAIZ"), t.h("fuera"));
  fs::rename(t.h("otra"), t.h("raiz"));

  if (!espacio_de_montajes_propio()) GTEST_SKIP() << "needs root and a mount namespace";
  ASSERT_EQ(::mount(t.h("fuera").c_str(), t.h("raiz").c_str(), nullptr, MS_BIND, nullptr), 0);
  EXPECT_EQ(comandos::vista_previa(e, t.w("raiz\\nota.txt")).valor["tipo"], "ninguna");
  auto r = comandos::papelera_desde_explorar(e, {t.w("raiz\\nota.txt")}, {});
  EXPECT_TRUE(!r.ok || r.valor["hechos"] == 0);
  ASSERT_EQ(::umount(t.h("raiz").c_str()), 0);
  EXPECT_EQ(sha_y_dueno(t.h("fuera/nota.txt")), canario);
  EXPECT_EQ(comandos::vista_previa(e, t.w("raiz\\nota.txt")).valor["datos"], "de dentro");
}

// A second name made after the analysis keeps the content: the file goes,
// nothing is counted as freed.
TEST_F(ComoSeAnalizo, AFileGivenAnotherNameSinceIsNotCountedAsFreed) {
  for (bool definitivo : {true, false}) {
    preparar();
    ASSERT_TRUE(::prueba::enlace_duro(t.h("raiz/a/dup.bin").c_str(), t.h("otro-nombre.bin").c_str()));
    auto r = aplicar("rep", t.w("raiz\\a\\dup.bin"), definitivo);
    EXPECT_EQ(hechos(r), 1u) << definitivo;
    EXPECT_EQ(r.valor["resultado"]["bytes"], 0) << definitivo;
    // The bin keeps the other name's file; deleted for good, that name is its last.
    if (definitivo) {
      EXPECT_EQ(externo::salida("stat -c %h '" + t.h("otro-nombre.bin") + "'"), "1");
    }
    fs::remove(t.h("otro-nombre.bin"));
    fs::remove_all(t.h("raiz"));
    fs::remove_all(t.h("fuera"));
  }
}

// The refusal says why.
TEST_F(ComoSeAnalizo, TheRefusalSaysTheItemChanged) {
  preparar();
  fs::rename(t.h("raiz/a"), t.h("raiz/a.real"));
  fs::rename(t.h("fuera/a"), t.h("raiz/a"));
  auto r = aplicar("vac", t.w("raiz\\a\\vacia"), false);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.valor["resultado"]["hechos"], 0);
  EXPECT_EQ(r.valor["resultado"]["fallidos"].dump(),
            nlohmann::json::array({t.w("raiz\\a\\vacia") + " cambió desde el análisis: vuelve a analizar."}).dump());
  EXPECT_TRUE(fs::is_directory(t.h("raiz/a/vacia")));
}

// A helper flips `raiz/a` between the real folder and a link to the outside
// while the duplicate is deleted for good, many times: the outside is never
// touched, and the real file goes only when it was reached.
TEST_F(ComoSeAnalizo, RacedLinkFlipsNeverReachTheOutside) {
  for (const auto vuelta : vueltas()) {
    preparar();
    {
      Cambiador c(t.h("raiz/a"), t.h("fuera/a"));
      (void)aplicar("rep", t.w("raiz\\a\\dup.bin"));
      (void)aplicar("vac", t.w("raiz\\a\\vacia"));
    }
    fuera_intacto();
    if (HasFailure()) FAIL() << "trial " << vuelta;
    fs::remove_all(t.h("raiz"));
    fs::remove_all(t.h("fuera"));
  }
}

// The same with the outside bound over `raiz/a` and taken off again while
// the duplicate and the empty folder are acted on.
TEST_F(ComoSeAnalizo, RacedBindMountsNeverReachTheOutside) {
  if (!espacio_de_montajes_propio()) GTEST_SKIP() << "needs root and a mount namespace";
  int montajes = 0;
  for (const auto vuelta : vueltas()) {
    preparar();
    {
      Montador m(t.h("raiz/a"), t.h("fuera/a"));
      (void)aplicar("rep", t.w("raiz\\a\\dup.bin"));
      (void)aplicar("vac", t.w("raiz\\a\\vacia"));
      montajes += m.montajes();
    }
    fuera_intacto();
    if (HasFailure()) FAIL() << "trial " << vuelta;
    fs::remove_all(t.h("raiz"));
    fs::remove_all(t.h("fuera"));
  }
  EXPECT_GT(montajes, 0);
}

class EnlazarComoSeAnalizo : public ComoSeAnalizo {
 protected:
  // raiz/a/dup.bin and raiz/b/dup.bin owned by uid 1000, sistema/dup.bin with
  // the same bytes owned by root.
  void preparar_enlace() {
    preparar();
    fs::create_directories(t.h("sistema"));
    t.escribir("sistema/dup.bin", std::string(8192, 'r'));
    ASSERT_EQ(::chown(t.h("raiz/a/dup.bin").c_str(), 1000, 1000), 0);
    ASSERT_EQ(::chown(t.h("raiz/b/dup.bin").c_str(), 1000, 1000), 0);
    victima_ = sha_y_dueno(t.h("sistema/dup.bin"));
    ASSERT_EQ(victima_.substr(65), "0 1");
  }
  comandos::Respuesta enlazar() { return comandos::enlazar_repetidos(e, "rep", {t.w("raiz\\a\\dup.bin")}); }
  std::string victima_;
};

TEST_F(EnlazarComoSeAnalizo, ASwappedParentRootOrMountNeverTakesOverAnotherFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own the victim";
  const bool montajes = espacio_de_montajes_propio();
  struct Caso {
    std::string nombre;
    std::function<void()> cambiar, deshacer;
  };
  const std::vector<Caso> casos = {
      {"parent swapped for a link",
       [&] {
         fs::rename(t.h("raiz/a"), t.h("raiz/a.real"));
         fs::create_directory_symlink(t.h("sistema"), t.h("raiz/a"));
       },
       [&] {
         fs::remove(t.h("raiz/a"));
         fs::rename(t.h("raiz/a.real"), t.h("raiz/a"));
       }},
      {"parent bound over",
       [&] { ASSERT_EQ(::mount(t.h("sistema").c_str(), t.h("raiz/a").c_str(), nullptr, MS_BIND, nullptr), 0); },
       [&] { ::umount(t.h("raiz/a").c_str()); }},
  };
  for (const auto& c : casos) {
    if (c.nombre == "parent bound over" && !montajes) continue;
    preparar_enlace();
    c.cambiar();
    auto r = enlazar();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.valor["resultado"]["hechos"], 0) << c.nombre;
    EXPECT_EQ(sha_y_dueno(t.h("sistema/dup.bin")), victima_) << c.nombre;
    c.deshacer();
    EXPECT_EQ(externo::salida("stat -c '%u %h' '" + t.h("raiz/b/dup.bin") + "'"), "1000 1") << c.nombre;
    fs::remove_all(t.h("raiz"));
    fs::remove_all(t.h("fuera"));
    fs::remove_all(t.h("sistema"));
  }
  // Unswapped, the copy becomes a second name of the kept file.
  preparar_enlace();
  auto r = enlazar();
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.valor["resultado"]["hechos"], 1);
  EXPECT_EQ(externo::salida("stat -c '%h' '" + t.h("raiz/b/dup.bin") + "'"), "2");
  EXPECT_EQ(sha_y_dueno(t.h("sistema/dup.bin")), victima_);
}

TEST_F(EnlazarComoSeAnalizo, RacedLinkFlipsNeverTakeOverAnotherFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own the victim";
  for (const auto vuelta : vueltas()) {
    preparar_enlace();
    {
      Cambiador c(t.h("raiz/a"), t.h("sistema"));
      (void)enlazar();
    }
    ASSERT_EQ(sha_y_dueno(t.h("sistema/dup.bin")), victima_) << vuelta;
    fs::remove_all(t.h("raiz"));
    fs::remove_all(t.h("fuera"));
    fs::remove_all(t.h("sistema"));
  }
}

TEST_F(EnlazarComoSeAnalizo, RacedBindMountsNeverTakeOverAnotherFile) {
  if (!espacio_de_montajes_propio()) GTEST_SKIP() << "needs root and a mount namespace";
  int montajes = 0;
  for (const auto vuelta : vueltas()) {
    preparar_enlace();
    {
      Montador m(t.h("raiz/a"), t.h("sistema"));
      (void)enlazar();
      montajes += m.montajes();
    }
    ASSERT_EQ(sha_y_dueno(t.h("sistema/dup.bin")), victima_) << vuelta;
    fs::remove_all(t.h("raiz"));
    fs::remove_all(t.h("fuera"));
    fs::remove_all(t.h("sistema"));
  }
  EXPECT_GT(montajes, 0);
}

}  // namespace
