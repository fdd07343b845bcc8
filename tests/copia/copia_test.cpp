// The backup copy on real files: T: a folder of /tmp (ext4), E: a folder of
// /dev/shm (a second file system). Copies are judged by outside tools
// (diff, sha256sum, b3sum, cmp, find), never by the code under test.
#include "copia/copia.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "comun/orden.h"
#include "idioma/idioma.h"
#include "win/archivos.h"
#include "win/pruebas.h"
#include "win/unidad_de_prueba.h"
#include "comun/barrido.h"

namespace {

namespace fp = win::pruebas;
using externo::salida;

std::string q(const std::string& h) { return "'" + h + "'"; }
bool exists(const std::string& h) {
  struct stat st;
  return ::lstat(h.c_str(), &st) == 0;
}
std::string shm_folder() {
  char plantilla[] = "/dev/shm/quorvane-copia-XXXXXX";
  char* d = ::mkdtemp(plantilla);
  return d ? d : "/dev/shm";
}

constexpr win::SYSTEMTIME kInicio{2026, 11, 27, 13, 10, 0};
const std::string kFechada = "Quorvane - copia de seguridad/2026-11-27 13-10";

class Copia : public ::testing::Test {
 protected:
  Copia() : otra_(shm_folder()), t('T', ", \"E\": {\"carpeta\": \"" + otra_ + "\"}") {}
  void SetUp() override { idioma::set_language("es"); }
  void TearDown() override {
    fp::limpiar_fallos();
    win::set_free_space_for_test({});
    salida("chmod -R u+w " + q(otra_) + " 2>/dev/null; rm -rf " + q(otra_));
  }
  std::string eh(const std::string& r = "") const { return r.empty() ? otra_ : otra_ + "/" + r; }
  void folder(const std::string& rel, int archivos, std::size_t tam) {
    salida("mkdir -p " + q(t.h(rel)));
    for (int i = 0; i < archivos; ++i) t.escribir(rel + "/f" + std::to_string(i), std::string(tam + i, 'a' + i % 26));
  }
  // Every file's BLAKE3 beneath a host folder, by path.
  std::string b3(const std::string& h) {
    return salida("cd " + q(h) + " && find . -type f -print0 | sort -z | xargs -0r b3sum");
  }

  struct Corrida {
    std::optional<copia::ResultadoCopia> r;
    std::string rechazo;
    std::vector<lib::ActionProgress> avances;
  };
  Corrida run(const std::vector<std::string>& carpetas, const std::string& destino = "E",
              std::function<void(const lib::ActionProgress&)> tambien = {}) {
    Corrida c;
    auto v = copia::copy_to_backup({carpetas, destino, kInicio}, parar, [&](const lib::ActionProgress& a) {
      c.avances.push_back(a);
      if (tambien) tambien(a);
    });
    if (auto* r = std::get_if<copia::ResultadoCopia>(&v)) c.r = *r;
    else c.rechazo = std::get<std::string>(v);
    return c;
  }
  copia::ResultadoCopia ok(const std::vector<std::string>& carpetas) {
    auto c = run(carpetas);
    EXPECT_TRUE(c.r) << c.rechazo;
    return c.r.value_or(copia::ResultadoCopia{});
  }
  // Every dated folder is marked unfinished, or is a whole copy of T:\A with
  // `archivos` files. Gives the number of marked ones.
  std::size_t expect_only_whole_or_marked(std::size_t archivos) {
    std::size_t marcadas = 0;
    const std::string base = eh("Quorvane - copia de seguridad");
    std::error_code e;
    if (!std::filesystem::exists(base, e)) return 0;
    for (const auto& d : std::filesystem::directory_iterator(base, e)) {
      const std::string n = d.path().filename().string();
      if (n.ends_with(".quorvane-parte") || exists(d.path().string() + "/" + std::string(copia::kMarcadorCopia))) {
        ++marcadas;
        continue;
      }
      SCOPED_TRACE(n);
      EXPECT_EQ(salida("diff -r " + q(t.h("A")) + " " + q(d.path().string() + "/A") + " && echo igual"), "igual");
      EXPECT_EQ(salida("find " + q(d.path().string()) + " -type f | wc -l"), std::to_string(archivos));
    }
    return marcadas;
  }
  // E:'s dated folders as the listing gives them: "<folder>[ a medias: <chosen>,…]|" each.
  static std::string listed() {
    std::string r;
    for (const auto& c : copia::list_backups("E:\\")) {
      r += c.carpeta;
      if (c.sin_terminar) {
        r += " a medias:";
        for (const auto& x : c.carpetas) r += " " + x;
      }
      r += "|";
    }
    return r;
  }
  std::size_t leftovers() { return std::stoul("0" + salida("find " + q(otra_) + " -name '*.quorvane-parte' | wc -l")); }

  std::string otra_;
  prueba::UnidadDePrueba t;
  std::atomic<bool> parar{false};
};

TEST_F(Copia, WalkListsSizesSkipsLinksBackupsCloudAndRootSystemNames) {
  folder("raiz/$Recycle.Bin", 1, 5);
  folder("raiz/System Volume Information", 1, 5);
  folder("raiz/datos/$x", 1, 7);
  folder("raiz/datos/hondo/QUORVANE - Copia de Seguridad", 1, 5);
  folder("raiz/Quorvane - copia de seguridad", 1, 5);
  for (const char* n : {"pagefile.sys", "hiberfil.sys", "swapfile.sys", "DumpStack.log.tmp", "$MFT"})
    t.escribir(std::string("raiz/") + n, "x");
  t.escribir("raiz/datos/pagefile.sys", "12345");  // only the root's is the system's
  t.escribir("raiz/datos/nube.docx", std::string(1000, 'n'));
  ASSERT_EQ(salida("setfattr -n user.quorvane.atributos -v 4096 " + q(t.h("raiz/datos/nube.docx")) + " && echo ok"),
            "ok");
  t.escribir("raiz/datos/pedir.docx", std::string(30, 'r'));
  ASSERT_EQ(salida("setfattr -n user.quorvane.atributos -v 4194304 " + q(t.h("raiz/datos/pedir.docx")) + " && echo ok"),
            "ok");
  salida("ln -s /etc " + q(t.h("raiz/datos/enlace")) + " && ln -s nada " + q(t.h("raiz/datos/roto")));

  // The mapped drive root itself is a drive root: give the tree its own drive.
  prueba::UnidadDePrueba r('R', ", \"T\": {\"carpeta\": \"" + t.h() + "\"}");
  salida("cp -a " + q(t.h("raiz")) + "/. " + q(r.h()));
  copia::Listado l;
  copia::list_backup_files("R:\\", l);
  std::vector<std::string> rutas;
  for (const auto& a : l.archivos) rutas.push_back(a.ruta + "=" + std::to_string(a.tam));
  std::sort(rutas.begin(), rutas.end());
  EXPECT_EQ(rutas, (std::vector<std::string>{"R:\\datos\\$x\\f0=7", "R:\\datos\\pagefile.sys=5"}));
  EXPECT_EQ(l.en_la_nube, 1030u);
  auto sin = l.sin_seguir;
  std::sort(sin.begin(), sin.end());
  EXPECT_EQ(sin, (std::vector<std::string>{"R:\\datos\\enlace", "R:\\datos\\roto"}));
  // A link met is a path not walked as well: the copy will not hold it.
  auto sin_entrar = l.sin_entrar;
  std::sort(sin_entrar.begin(), sin_entrar.end());
  EXPECT_EQ(sin_entrar, sin);

  // Below a root, "$" names and system names are ordinary.
  copia::Listado m;
  copia::list_backup_files(t.w("raiz"), m);
  EXPECT_EQ(m.archivos.size(), 9u);  // $Recycle.Bin/f0, SVI/f0, 5 names, datos/$x/f0, datos/pagefile.sys
  copia::Listado n;
  copia::list_backup_files(t.w("no-esta"), n);
  EXPECT_EQ(n.sin_entrar, std::vector<std::string>{t.w("no-esta")});
}

// The copy against its source with outside tools: diff -r, a sha256 manifest
// made beforehand, b3sum of the source before and after, no temporary left.
TEST_F(Copia, CopyMatchesSourceAndLeavesSourceUntouched) {
  folder("Docs", 5, 3000);
  folder("Docs/sub/hondo", 3, 70000);
  folder("Docs/vacia", 0, 0);
  t.escribir("Docs/ro.txt", "sólo lectura");
  ::chmod(t.h("Docs/ro.txt").c_str(), 0444);
  folder("Fotos", 4, 200000);
  salida("ln -s ../Fotos " + q(t.h("Docs/atajo")));
  ASSERT_EQ(salida("cd " + q(t.h("Docs")) + " && find . -type f -print0 | xargs -0 sha256sum > " +
                   q(t.h("docs.sha256")) + " && echo ok"),
            "ok");
  const std::string antes = b3(t.h("Docs")) + b3(t.h("Fotos"));
  const std::string stat_antes = salida("cd " + q(t.h()) + " && find Docs Fotos -printf '%p %s %m %T@\\n' | sort");

  auto r = ok({t.w("Docs"), "\\\\?\\" + t.w("Fotos")});
  EXPECT_EQ(r.copiados, 13u);
  EXPECT_EQ(r.bytes, externo::bytes_de_find(t.h("Docs")) + externo::bytes_de_find(t.h("Fotos")));
  // The link left out makes the copy incomplete.
  EXPECT_EQ(r.fallidos, std::vector<std::string>{t.w("Docs\\atajo")});
  EXPECT_EQ(r.sin_seguir, std::vector<std::string>{t.w("Docs\\atajo")});
  EXPECT_FALSE(r.cancelado);
  EXPECT_EQ(r.carpeta, "E:\\Quorvane - copia de seguridad\\2026-11-27 13-10");

  const std::string copia = eh(kFechada);
  EXPECT_EQ(salida("diff -r -x atajo -x vacia " + q(t.h("Docs")) + " " + q(copia + "/Docs") + " 2>&1"), "");
  EXPECT_EQ(salida("diff -r " + q(t.h("Fotos")) + " " + q(copia + "/Fotos") + " 2>&1"), "");
  EXPECT_EQ(salida("cd " + q(copia + "/Docs") + " && sha256sum --quiet -c " + q(t.h("docs.sha256")) + " && echo ok"),
            "ok");
  EXPECT_EQ(salida("cd " + q(t.h("Docs")) + " && sha256sum --quiet -c " + q(t.h("docs.sha256")) + " && echo ok"), "ok");
  EXPECT_EQ(leftovers(), 0u);
  EXPECT_FALSE(exists(copia + "/Docs/vacia"));  // empty folders are not made
  EXPECT_FALSE(exists(copia + "/Docs/atajo"));
  EXPECT_EQ(salida("ls -A " + q(eh("Quorvane - copia de seguridad"))), "2026-11-27 13-10");  // nothing half-made
  EXPECT_EQ(salida("ls -A " + q(copia)), "Docs\nFotos");                                     // no marker
  EXPECT_EQ(salida("stat -c %a " + q(copia + "/Docs/ro.txt")), "444");                       // the read-only mark stays
  EXPECT_EQ(b3(t.h("Docs")) + b3(t.h("Fotos")), antes);
  EXPECT_EQ(salida("cd " + q(t.h()) + " && find Docs Fotos -printf '%p %s %m %T@\\n' | sort"), stat_antes);
}

TEST_F(Copia, DestinationAndChosenFoldersAreCheckedBeforeAnythingIsWritten) {
  folder("A", 1, 10);
  t.escribir("suelto.txt", "x");
  struct Caso {
    std::vector<std::string> carpetas;
    std::string destino, rechazo;  // empty: accepted
  };
  const std::string no_disco = " no es una carpeta de un disco de este equipo.";
  const Caso casos[] = {
      {{t.w("A")}, "E", ""},
      {{t.w("A")}, "e", ""},
      {{t.w("A")}, "E:", ""},
      {{t.w("A")}, "E:\\", ""},
      {{t.w("A")}, "EF", "Elige un disco de destino."},
      {{t.w("A")}, "1:", "Elige un disco de destino."},
      {{t.w("A")}, "", "Elige un disco de destino."},
      {{t.w("A")}, "E:\\x", "Elige un disco de destino."},
      {{t.w("A"), "e:\\Datos"}, "E", "La copia tiene que ir a otro disco, no al mismo."},
      {{t.w("A"), "\\\\?\\E:\\Datos"}, "E", "La copia tiene que ir a otro disco, no al mismo."},
      {{"\\\\servidor\\x"}, "E", "\\\\servidor\\x" + no_disco},
      {{"Fotos"}, "E", "Fotos" + no_disco},
      {{"T:Fotos"}, "E", "T:Fotos" + no_disco},
      {{t.w("A\\..\\..")}, "E", t.w("A\\..\\..") + no_disco},
      {{"ñ:\\x"}, "E", "ñ:\\x" + no_disco},
      {{t.w("A"), "t:\\A\\"}, "E", "t:\\A\\ está elegida dos veces."},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.destino + " " + c.carpetas.back());
    salida("rm -rf " + q(eh("Quorvane - copia de seguridad")));
    auto r = run(c.carpetas, c.destino);
    EXPECT_EQ(r.rechazo, c.rechazo);
    EXPECT_EQ(exists(eh("Quorvane - copia de seguridad")), c.rechazo.empty());
    if (c.rechazo.empty()) {
      EXPECT_EQ(salida("cmp " + q(t.h("A/f0")) + " " + q(eh(kFechada + "/A/f0")) + " && echo igual"), "igual");
    }
  }
  idioma::set_language("en");
  EXPECT_EQ(run({t.w("A")}, "").rechazo, "Choose a destination drive.");
  EXPECT_EQ(run({"e:\\x"}, "E").rechazo, "The copy has to go to another drive, not the same one.");
}

// The destination judged by what it is, not by its letter: a volume mounted
// inside the chosen folder is refused before anything is written.
TEST_F(Copia, TheDestinationMountedInsideTheFolderIsRefused) {
  folder("A/inner", 0, 0);
  folder("A", 2, 10);
  folder("otra", 0, 0);
  ASSERT_EQ(::mount("quorvane", t.h("A/inner").c_str(), "tmpfs", 0, "size=1m"), 0);
  prueba::UnidadDePrueba r('R', ", \"T\": {\"carpeta\": \"" + t.h() + "\"}, \"S\": {\"carpeta\": \"" + t.h("otra") +
                                    "\"}, \"M\": {\"carpeta\": \"" + t.h("A/inner") + "\"}, \"E\": {\"carpeta\": \"" +
                                    otra_ + "\"}");
  const std::string mismo = "La copia tiene que ir a otro disco, no al mismo.";
  EXPECT_EQ(run({t.w("A")}, "M").rechazo, mismo);
  EXPECT_EQ(salida("find " + q(t.h("A/inner")) + " -mindepth 1 | wc -l"), "0");
  ::umount(t.h("A/inner").c_str());
  EXPECT_TRUE(run({t.w("A")}, "E").r);
}

TEST_F(Copia, MissingFoldersAndFilesFailAndAnEmptyJobMakesNoFolder) {
  t.escribir("suelto.txt", "x");
  folder("vacia/sub", 0, 0);
  auto c = run({t.w("no-esta"), t.w("suelto.txt"), t.w("vacia")});
  ASSERT_TRUE(c.r) << c.rechazo;
  EXPECT_EQ(c.r->fallidos, (std::vector<std::string>{t.w("no-esta"), t.w("suelto.txt")}));
  EXPECT_EQ(c.r->copiados, 0u);
  EXPECT_EQ(c.r->bytes, 0u);
  EXPECT_EQ(c.r->carpeta, "E:\\Quorvane - copia de seguridad\\2026-11-27 13-10");
  EXPECT_FALSE(exists(eh("Quorvane - copia de seguridad")));
  ASSERT_EQ(c.avances.size(), 1u);
  EXPECT_EQ(c.avances[0], (lib::ActionProgress{0, 0, 0, 0, "", 0, ""}));

  auto v = run({});
  ASSERT_TRUE(v.r);
  EXPECT_EQ(v.r->copiados, 0u);
  EXPECT_TRUE(v.r->fallidos.empty());
  EXPECT_FALSE(v.r->carpeta.empty());
  EXPECT_FALSE(exists(eh("Quorvane - copia de seguridad")));
}

TEST_F(Copia, SpaceIsTheJobTotalAgainstTheFreeSpaceWithNoMargin) {
  folder("A", 3, 1000);  // 1000 + 1001 + 1002
  const std::uint64_t total = 3003;
  for (std::uint64_t libre : {total, total - 1, std::uint64_t{5} << 30}) {
    win::set_free_space_for_test([&](const std::string& h) -> std::optional<win::EspacioDisco> {
      if (h.starts_with(otra_)) return win::EspacioDisco{libre, 10ULL << 30, libre};
      return std::nullopt;
    });
    salida("rm -rf " + q(eh("Quorvane - copia de seguridad")));
    auto c = run({t.w("A")});
    if (libre >= total) {
      EXPECT_TRUE(c.r) << libre;
    } else {
      // {0} = floor(3003 / 2^30) + 1 = 1, {1} = floor(3002 / 2^30) = 0.
      EXPECT_EQ(c.rechazo, "No entra: hacen falta 1 GB y el disco de destino tiene 0 GB libres.");
      EXPECT_FALSE(exists(eh("Quorvane - copia de seguridad")));
    }
  }
  // Bigger figures, by hand: 7.5 GiB needed and 3.2 GiB free.
  salida("mkdir -p " + q(t.h("B")) + " && truncate -s 8053063680 " + q(t.h("B/grande.img")));
  win::set_free_space_for_test([&](const std::string& h) -> std::optional<win::EspacioDisco> {
    if (h.starts_with(otra_)) return win::EspacioDisco{3435973836, 10ULL << 30, 3435973836};
    return std::nullopt;
  });
  EXPECT_EQ(run({t.w("B")}).rechazo, "No entra: hacen falta 8 GB y el disco de destino tiene 3 GB libres.");
  idioma::set_language("en");
  EXPECT_EQ(run({t.w("B")}).rechazo, "It doesn't fit: 8 GB is needed and the destination drive has 3 GB free.");
}

TEST_F(Copia, SameNamesGetNumberedFoldersAndRootsGetTheDriveName) {
  folder("A/Fotos", 2, 10);
  folder("B/fotos", 2, 20);
  prueba::UnidadDePrueba r('R', ", \"T\": {\"carpeta\": \"" + t.h() + "\"}, \"E\": {\"carpeta\": \"" + otra_ + "\"}");
  r.escribir("en-la-raiz.txt", "raiz");
  auto a = ok({t.w("A\\Fotos"), t.w("B\\fotos"), "R:\\"});
  EXPECT_EQ(a.copiados, 5u);
  EXPECT_TRUE(a.fallidos.empty());
  EXPECT_EQ(salida("cmp " + q(t.h("B/fotos/f1")) + " " + q(eh(kFechada + "/fotos (2)/f1")) + " && echo igual"),
            "igual");
  EXPECT_EQ(salida("cmp " + q(t.h("A/Fotos/f1")) + " " + q(eh(kFechada + "/Fotos/f1")) + " && echo igual"), "igual");
  EXPECT_EQ(salida("cat " + q(eh(kFechada + "/Disco R/en-la-raiz.txt"))), "raiz");
  // The same minute again: a folder of its own, nothing failed.
  auto b = ok({t.w("A\\Fotos")});
  EXPECT_EQ(b.carpeta, "E:\\Quorvane - copia de seguridad\\2026-11-27 13-10 (2)");
  EXPECT_EQ(b.copiados, 2u);
  EXPECT_TRUE(b.fallidos.empty());
  idioma::set_language("en");
  auto c = ok({"R:\\"});
  EXPECT_EQ(c.carpeta, "E:\\Quorvane - copia de seguridad\\2026-11-27 13-10 (3)");
  EXPECT_TRUE(exists(eh(kFechada + " (3)/Drive R/en-la-raiz.txt")));
}

// A link planted as the backup folder or as the dated folder never sends a
// file elsewhere.
TEST_F(Copia, PlantedLinksOnTheDestinationAreNeverFollowed) {
  folder("A", 3, 10);
  salida("mkdir -p " + q(t.h("fuera")) + " && ln -s " + q(t.h("fuera")) + " " + q(eh("Quorvane - copia de seguridad")));
  auto a = ok({t.w("A")});
  EXPECT_EQ(a.copiados, 0u);
  EXPECT_EQ(a.fallidos.size(), 3u);
  EXPECT_EQ(salida("find " + q(t.h("fuera")) + " -mindepth 1 | wc -l"), "0");

  salida("rm " + q(eh("Quorvane - copia de seguridad")) + " && mkdir " + q(eh("Quorvane - copia de seguridad")) +
         " && ln -s " + q(t.h("fuera")) + " " + q(eh(kFechada)));
  auto b = ok({t.w("A")});
  EXPECT_EQ(b.copiados, 3u);
  EXPECT_EQ(b.carpeta, "E:\\Quorvane - copia de seguridad\\2026-11-27 13-10 (2)");
  EXPECT_EQ(salida("find " + q(t.h("fuera")) + " -mindepth 1 | wc -l"), "0");
  EXPECT_EQ(salida("diff -r " + q(t.h("A")) + " " + q(eh(kFechada + " (2)/A")) + " && echo igual"), "igual");
}

TEST_F(Copia, ProgressIsOfferedEveryEighthFileAndForFilesAboveEightMebibytes) {
  salida("mkdir -p " + q(t.h("A")));
  // Listing order is the host's: the sizes tell the files apart instead.
  struct Caso {
    std::string nombre;
    std::uint64_t tam;
  };
  std::vector<Caso> casos;
  for (int i = 0; i < 10; ++i) casos.push_back({"p" + std::to_string(i), static_cast<std::uint64_t>(i + 1)});
  casos.push_back({"justo", 8388608});
  casos.push_back({"uno-mas", 8388609});
  for (const auto& c : casos) salida("truncate -s " + std::to_string(c.tam) + " " + q(t.h("A/" + c.nombre)));
  copia::Listado l;
  copia::list_backup_files(t.w("A"), l);
  ASSERT_EQ(l.archivos.size(), 12u);
  std::uint64_t total = 0;
  for (const auto& c : casos) total += c.tam;
  std::vector<std::string> esperados;
  for (std::size_t i = 0; i < l.archivos.size(); ++i)
    if (i % 8 == 0 || l.archivos[i].tam == 8388609) esperados.push_back(l.archivos[i].ruta);
  esperados.push_back("");

  auto c = run({t.w("A")});
  ASSERT_TRUE(c.r);
  std::vector<std::string> ofrecidos;
  for (const auto& a : c.avances) ofrecidos.push_back(a.actual);
  EXPECT_EQ(ofrecidos, esperados);
  const auto& ultimo = c.avances.back();
  EXPECT_EQ(ultimo, (lib::ActionProgress{12, 12, total, total, "", 0, ""}));
  for (const auto& a : c.avances) EXPECT_EQ(a.total, 12u);
}

TEST_F(Copia, AFileThatGrowsOrCannotBeReadFailsAloneAndLeavesNoTemporary) {
  folder("A", 6, 100);
  copia::Listado l;
  copia::list_backup_files(t.w("A"), l);
  ASSERT_EQ(l.archivos.size(), 6u);
  const std::string crece_antes = l.archivos[1].ruta, crece_durante = l.archivos[3].ruta;
  const auto host = [&](const std::string& w) { return t.h("A/" + w.substr(w.find_last_of('\\') + 1)); };
  // Grown after the walk, before its copy.
  auto antes = run({t.w("A")}, "E", [&](const lib::ActionProgress& a) {
    if (a.hechos == 0) t.escribir("A/" + crece_antes.substr(crece_antes.find_last_of('\\') + 1), std::string(500, 'g'));
  });
  ASSERT_TRUE(antes.r);
  EXPECT_EQ(antes.r->fallidos, std::vector<std::string>{crece_antes});
  EXPECT_EQ(antes.r->copiados, 5u);
  EXPECT_EQ(leftovers(), 0u);
  EXPECT_FALSE(exists(eh(kFechada + "/A/" + crece_antes.substr(crece_antes.find_last_of('\\') + 1))));

  // Grown while it is being copied (the hooked call of the fourth copy), and
  // the sixth unreadable.
  salida("rm -rf " + q(eh("Quorvane - copia de seguridad")));
  folder("A", 6, 100);
  fp::limpiar_fallos();
  int copias = 0;
  fp::antes_de(fp::Operacion::copiar, [&] {
    if (++copias == 4) salida("printf mas >> " + q(host(crece_durante)));
  });
  fp::fallar_en(fp::Operacion::copiar, 6, win::kErrorAccessDenied);
  auto durante = ok({t.w("A")});
  EXPECT_EQ(durante.fallidos, (std::vector<std::string>{crece_durante, l.archivos[5].ruta}));
  EXPECT_EQ(durante.copiados, 4u);
  EXPECT_EQ(leftovers(), 0u);
  for (int i : {0, 1, 2, 4}) {
    const std::string n = l.archivos[i].ruta.substr(l.archivos[i].ruta.find_last_of('\\') + 1);
    EXPECT_EQ(salida("cmp " + q(t.h("A/" + n)) + " " + q(eh(kFechada + "/A/" + n)) + " && echo igual"), "igual") << n;
  }
}

TEST_F(Copia, AFullDestinationFailsTheRestAndKeepsWhatWasCopied) {
  folder("A", 5, 1000);
  fp::fallar_en(fp::Operacion::copiar, 3, win::kErrorDiskFull, true);
  auto r = ok({t.w("A")});
  EXPECT_EQ(r.copiados, 2u);
  EXPECT_EQ(r.fallidos.size(), 3u);
  EXPECT_EQ(leftovers(), 0u);
  EXPECT_EQ(salida("find " + q(eh(kFechada)) + " -type f | wc -l"), "2");
  EXPECT_EQ(salida("cd " + q(eh(kFechada + "/A")) + " && for f in *; do cmp \"$f\" " + q(t.h("A")) +
                   "/\"$f\" || echo distinto; done"),
            "");
}

// A cancel is read before each file; the files so far are whole and counted.
TEST_F(Copia, CancelStopsBeforeTheNextFileAndKeepsTheCopiedOnesWhole) {
  folder("A", 20, 5000);
  auto c = run({t.w("A")}, "E", [&](const lib::ActionProgress& a) {
    if (a.hechos == 8) parar = true;
  });
  ASSERT_TRUE(c.r);
  EXPECT_TRUE(c.r->cancelado);
  EXPECT_EQ(c.r->copiados, 9u);  // the ninth was offered, then copied whole
  EXPECT_EQ(salida("find " + q(eh(kFechada + "/A")) + " -type f | wc -l"), "9");
  EXPECT_TRUE(exists(eh(kFechada + "/" + std::string(copia::kMarcadorCopia))));  // a stopped copy is unfinished
  EXPECT_EQ(salida("cd " + q(eh(kFechada + "/A")) + " && for f in *; do cmp \"$f\" " + q(t.h("A")) +
                   "/\"$f\" || echo distinto; done"),
            "");
  EXPECT_EQ(leftovers(), 0u);
  EXPECT_EQ(c.avances.back(), (lib::ActionProgress{20, 20, c.r->bytes, c.avances.back().bytes_total, "", 0, ""}));
}

std::string marker_of(const std::string& fechada) { return fechada + "/" + std::string(copia::kMarcadorCopia); }

// A file system that cannot be flushed whole (on Windows a volume's flush
// needs an administrator) has each copy of a large batch flushed by itself:
// every copy still gets its name.
TEST_F(Copia, ABatchWhoseFileSystemCannotBeFlushedWholeFlushesEachCopy) {
  folder("A", 20, 5000);
  win::fail_file_system_flush_for_test(win::kErrorAccessDenied);
  auto r = ok({t.w("A")});
  win::fail_file_system_flush_for_test(0);
  EXPECT_EQ(r.copiados, 20u);
  EXPECT_TRUE(r.fallidos.empty());
  EXPECT_EQ(salida("diff -r " + q(t.h("A")) + " " + q(eh(kFechada) + "/A") + " && echo igual"), "igual");
  EXPECT_EQ(leftovers(), 0u);
}

// A stopped backup is no backup: its folder stays marked (the chosen folders
// first in the marker), and the next run of the same folders goes on in it,
// keeping what was whole and copying again what changed since.
TEST_F(Copia, AStoppedBackupStaysMarkedAndTheNextRunOfItsFoldersEndsItInPlace) {
  folder("A", 20, 5000);
  auto c = run({t.w("A")}, "E", [&](const lib::ActionProgress& a) {
    if (a.hechos == 8) parar = true;
  });
  ASSERT_TRUE(c.r);
  ASSERT_TRUE(c.r->cancelado);
  EXPECT_TRUE(c.r->sin_terminar);
  parar = false;
  const std::string fechada = eh(kFechada);
  ASSERT_TRUE(exists(marker_of(fechada)));
  EXPECT_EQ(listed(), "E:\\Quorvane - copia de seguridad\\2026-11-27 13-10 a medias: " + t.w("A") + "|");
  EXPECT_EQ(salida("head -n 1 " + q(marker_of(fechada)) + " | tr -d '\\r'"), t.w("A"));
  // Kept copies are not made again; a source changed since is.
  const std::string guardada = salida("cd " + q(fechada + "/A") + " && ls | head -n 1");
  const std::string inodo = salida("stat -c %i " + q(fechada + "/A/" + guardada));
  const std::string cambiada = salida("cd " + q(fechada + "/A") + " && ls | sed -n 2p");
  t.escribir("A/" + cambiada, "otro contenido");

  auto r = ok({t.w("A")});
  EXPECT_EQ(r.carpeta, "E:\\Quorvane - copia de seguridad\\2026-11-27 13-10");
  EXPECT_EQ(r.copiados, 20u);
  EXPECT_TRUE(r.fallidos.empty());
  EXPECT_FALSE(r.sin_terminar);
  EXPECT_FALSE(exists(marker_of(fechada)));
  EXPECT_EQ(listed(), "E:\\Quorvane - copia de seguridad\\2026-11-27 13-10|");
  EXPECT_EQ(salida("diff -r " + q(t.h("A")) + " " + q(fechada + "/A") + " && echo igual"), "igual");
  EXPECT_EQ(salida("stat -c %i " + q(fechada + "/A/" + guardada)), inodo);
  EXPECT_EQ(salida("ls -A " + q(eh("Quorvane - copia de seguridad"))), "2026-11-27 13-10");
  EXPECT_EQ(leftovers(), 0u);
}

// An unfinished backup of other folders is removed by the next run; a
// finished one, and anything not ours, is never touched.
TEST_F(Copia, TheNextRunRemovesOtherUnfinishedBackupsAndNothingElse) {
  folder("A", 10, 500);
  folder("B", 3, 700);
  auto c = run({t.w("A")}, "E", [&](const lib::ActionProgress& a) {
    if (a.hechos == 8) parar = true;
  });
  ASSERT_TRUE(c.r && c.r->cancelado);
  parar = false;
  const std::string base = eh("Quorvane - copia de seguridad");
  ASSERT_EQ(salida("mv " + q(base + "/2026-11-27 13-10") + " " + q(base + "/2026-11-20 09-00")), "");
  // A finished backup, a dated folder still under its part name (made by a
  // run killed before naming it), and one holding a stranger's file.
  salida("mkdir -p " + q(base + "/2026-11-01 10-00/A") + " && echo vieja > " + q(base + "/2026-11-01 10-00/A/f0"));
  salida("mkdir " + q(base + "/2026-11-26 08-00.quorvane-parte") + " && echo A > " +
         q(marker_of(base + "/2026-11-26 08-00.quorvane-parte")));
  salida("mkdir " + q(base + "/x.quorvane-parte") + " && echo suyo > " + q(base + "/x.quorvane-parte/nota.txt"));
  // Listed before the run: the finished one as a backup, the stopped one as
  // unfinished with what it was a copy of; part-named folders and links not.
  salida("ln -s " + q(base + "/2026-11-01 10-00") + " " + q(base + "/2026-11-02 10-00"));
  EXPECT_EQ(listed(),
            "E:\\Quorvane - copia de seguridad\\2026-11-01 10-00|E:\\Quorvane - copia de "
            "seguridad\\2026-11-20 09-00 a medias: " +
                t.w("A") + "|");
  salida("rm " + q(base + "/2026-11-02 10-00"));

  auto r = ok({t.w("B")});
  EXPECT_EQ(r.copiados, 3u);
  EXPECT_TRUE(r.fallidos.empty());
  EXPECT_EQ(salida("ls -A " + q(base) + " | tr '\\n' '|'"), "2026-11-01 10-00|2026-11-27 13-10|x.quorvane-parte|");
  EXPECT_EQ(salida("cat " + q(base + "/2026-11-01 10-00/A/f0")), "vieja");
  EXPECT_EQ(salida("cat " + q(base + "/x.quorvane-parte/nota.txt")), "suyo");
  EXPECT_EQ(salida("diff -r " + q(t.h("B")) + " " + q(base + "/2026-11-27 13-10/B") + " && echo igual"), "igual");
}

// A source written to while it is copied (same size, "NUEVO" over its first
// bytes) is not that file any more: it fails and stays out of the backup.
TEST_F(Copia, ASourceWrittenDuringItsCopyFailsAndStaysOut) {
  folder("A", 5, 4000);
  salida("touch -d @1500000000 " + q(t.h("A")) + "/*");
  copia::Listado l;
  copia::list_backup_files(t.w("A"), l);
  ASSERT_EQ(l.archivos.size(), 5u);
  const std::string escrita = l.archivos[2].ruta;
  const std::string nombre = escrita.substr(escrita.find_last_of('\\') + 1);
  // The hooked reads of one file's copy, from a run beforehand.
  fp::limpiar_fallos();
  ok({t.w("A")});
  const auto por_archivo = fp::llamadas(fp::Operacion::leer) / 5;
  ASSERT_EQ(fp::llamadas(fp::Operacion::leer), 5 * por_archivo);
  ASSERT_GT(por_archivo, 0u);
  salida("rm -rf " + q(eh("Quorvane - copia de seguridad")));
  fp::limpiar_fallos();
  std::uint64_t lecturas = 0;
  // The copy's first read of the third file: after its size and time were taken.
  fp::antes_de(fp::Operacion::leer, [&] {
    if (++lecturas != 2 * por_archivo + 1) return;
    const int fd = ::open(t.h("A/" + nombre).c_str(), O_WRONLY);
    EXPECT_EQ(::pwrite(fd, "NUEVO", 5, 0), 5);
    ::close(fd);
  });
  auto r = ok({t.w("A")});
  EXPECT_EQ(r.fallidos, std::vector<std::string>{escrita});
  EXPECT_EQ(r.copiados, 4u);
  EXPECT_FALSE(exists(eh(kFechada + "/A/" + nombre)));
  EXPECT_EQ(salida("head -c 5 " + q(t.h("A/" + nombre))), "NUEVO");
  EXPECT_EQ(leftovers(), 0u);
}

// The sweeps below look in-process (thousands of outside calls would be slow):
// plain byte comparison and a walk of the destination.
namespace fs = std::filesystem;
std::string bytes_of(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}
struct Mirada {
  std::size_t temporales = 0, enteros = 0, distintos = 0;
};
// Every file beneath `copia` against the same relative path beneath `fuente`.
Mirada look_at_copy(const std::string& copia, const std::string& fuente) {
  Mirada m;
  std::error_code e;
  if (!fs::exists(copia, e)) return m;
  for (const auto& x : fs::recursive_directory_iterator(copia, e)) {
    if (!x.is_regular_file()) continue;
    const auto rel = fs::relative(x.path(), copia);
    if (x.path().string().ends_with(".quorvane-parte")) ++m.temporales;
    else if (bytes_of(x.path()) == bytes_of(fs::path(fuente) / rel)) ++m.enteros;
    else ++m.distintos;
  }
  return m;
}

// Batches of 8: while the first batch is being flushed (on a thread of its
// own), the next one is already being copied, and no copy of the first has
// its final name before that flush ends.
TEST_F(Copia, TheNextBatchIsCopiedWhileOneIsFlushedAndNamesComeAfter) {
  folder("A", 20, 3000);
  const auto yo = std::this_thread::get_id();
  std::mutex m;
  std::condition_variable cv;
  int copias = 0;
  bool visto = false;
  std::size_t nombrados = 99, partes = 0;
  fp::limpiar_fallos();
  fp::antes_de(fp::Operacion::copiar, [&] {
    std::lock_guard g(m);
    ++copias;
    cv.notify_all();
  });
  const auto look = [&] {
    Mirada x;
    for (const auto& e : fs::directory_iterator(eh(kFechada + "/A")))
      ++(e.path().string().ends_with(".quorvane-parte") ? x.temporales : x.enteros);
    return x;
  };
  fp::antes_de(fp::Operacion::vaciar, [&] {
    if (std::this_thread::get_id() == yo) return;
    std::unique_lock g(m);
    if (visto) return;
    visto = true;
    // Woken at each copy's start until a ninth part file is there. The time
    // limit only guards against a hang: the copying goes on beside this
    // flush, or stops for good at the end of the second batch.
    Mirada hecha;
    cv.wait_for(g, std::chrono::minutes(2), [&] { return (hecha = look()).temporales >= 9; });
    nombrados = hecha.enteros;
    partes = hecha.temporales;
  });
  std::atomic<bool> nunca{false};
  auto v = copia::copy_to_backup({{t.w("A")}, "E", kInicio, {.archivos = 8}}, nunca, {});
  fp::limpiar_fallos();
  ASSERT_TRUE(std::holds_alternative<copia::ResultadoCopia>(v));
  EXPECT_EQ(std::get<copia::ResultadoCopia>(v).copiados, 20u);
  EXPECT_TRUE(visto);
  EXPECT_GE(partes, 9u) << "the next batch was not copied while the first was flushed";
  EXPECT_EQ(nombrados, 0u);
  EXPECT_EQ(salida("diff -r " + q(t.h("A")) + " " + q(eh(kFechada + "/A")) + " && echo igual"), "igual");
  EXPECT_EQ(leftovers(), 0u);
}

// Each hooked call of a 20-file backup failed in turn: one file fails, no
// temporary stays, every other file is identical. One test per operation,
// each within its own time limit.
class CopiaFallando : public Copia, public ::testing::WithParamInterface<fp::Operacion> {};

TEST_P(CopiaFallando, EveryCallFailedInTurnFailsOnlyItsFile) {
  folder("A", 12, 3000);
  folder("A/sub", 8, 40000);
  fp::limpiar_fallos();
  ok({t.w("A")});
  const std::uint64_t total = fp::llamadas(GetParam());
  // Per file at least one of each, but for writes a copy in the kernel may
  // skip, and flushes come a batch at a time.
  if (GetParam() != fp::Operacion::escribir && GetParam() != fp::Operacion::vaciar) {
    EXPECT_GE(total, 20u);
  }
  for (std::uint64_t n = 1; n <= total; ++n) {
    SCOPED_TRACE(testing::Message() << "call " << n << " of " << total);
    fs::remove_all(eh("Quorvane - copia de seguridad"));
    fp::limpiar_fallos();
    fp::fallar_en(GetParam(), n, win::kErrorWriteFault);
    auto r = ok({t.w("A")});
    const auto m = look_at_copy(eh(kFechada + "/A"), t.h("A"));
    EXPECT_EQ(m.temporales, 0u);
    EXPECT_EQ(m.distintos, 0u);
    if (GetParam() != fp::Operacion::vaciar) {
      EXPECT_EQ(r.fallidos.size(), 1u);
      EXPECT_EQ(r.copiados, 19u);
      EXPECT_EQ(m.enteros, 19u);
      continue;
    }
    // A failed flush of a file or of a folder holding new names is always a
    // failure: of that file, of that folder's files, or of the backup itself
    // (its folder then stays marked unfinished).
    EXPECT_FALSE(r.fallidos.empty());
    EXPECT_GE(m.enteros, r.copiados);
    EXPECT_EQ(r.copiados + r.fallidos.size() >= 20u, true);
    const bool marcada = exists(eh(kFechada + "/" + std::string(copia::kMarcadorCopia)));
    if (marcada) {
      EXPECT_NE(std::find(r.fallidos.begin(), r.fallidos.end(), r.carpeta), r.fallidos.end());
    }
  }
}
INSTANTIATE_TEST_SUITE_P(Operaciones, CopiaFallando,
                         ::testing::Values(fp::Operacion::abrir, fp::Operacion::leer, fp::Operacion::escribir,
                                           fp::Operacion::vaciar, fp::Operacion::copiar, fp::Operacion::renombrar));

// Killed at each hooked call of the same run: every final name a whole copy,
// at most two batches under part names (one flushed while the next is
// copied), the source unchanged. Batches of 8 here, so the run has two
// flushed by file system and one file by file, and kills land inside a
// batch, between two and between a batch's flush and its renames. The calls
// are shared out among four tests (call n goes to test n mod 4).
class CopiaMatada : public Copia, public ::testing::WithParamInterface<int> {};

TEST_P(CopiaMatada, KilledAtEveryCallLeavesOnlyWholeCopies) {
  folder("A", 12, 3000);
  folder("A/sub", 8, 40000);
  const std::string antes = b3(t.h("A"));
  const copia::PedidoCopia pedido{{t.w("A")}, "E", kInicio, {.archivos = 8}};
  std::atomic<bool> nunca{false};
  fp::limpiar_fallos();
  ASSERT_TRUE(std::holds_alternative<copia::ResultadoCopia>(copia::copy_to_backup(pedido, nunca, {})));
  const std::uint64_t total = fp::llamadas_todas();
  ASSERT_GE(total, 120u);
  for (const std::uint64_t n : prueba::puntos_de_barrido_de(1, total, GetParam(), 4)) {
    SCOPED_TRACE(testing::Message() << "killed at call " << n << " of " << total);
    fs::remove_all(eh("Quorvane - copia de seguridad"));
    const pid_t hijo = ::fork();
    ASSERT_GE(hijo, 0);
    if (hijo == 0) {
      fp::limpiar_fallos();
      fp::matar_en(n);
      copia::copy_to_backup(pedido, nunca, {});
      ::_exit(0);
    }
    int st = 0;
    ::waitpid(hijo, &st, 0);
    EXPECT_TRUE(WIFSIGNALED(st));
    const auto m = look_at_copy(eh(kFechada + "/A"), t.h("A"));
    EXPECT_LE(m.temporales, 16u);
    EXPECT_EQ(m.distintos, 0u);
    expect_only_whole_or_marked(20);
    // Started again, the same backup ends whole, with nothing half-made left.
    auto r = ok({t.w("A")});
    EXPECT_EQ(r.copiados, 20u);
    EXPECT_TRUE(r.fallidos.empty());
    EXPECT_EQ(expect_only_whole_or_marked(20), 0u);
    EXPECT_EQ(salida("find " + q(eh()) + " -name '*.quorvane-parte*' | wc -l"), "0");
  }
  EXPECT_EQ(b3(t.h("A")), antes);
}
INSTANTIATE_TEST_SUITE_P(Cuartos, CopiaMatada, ::testing::Values(0, 1, 2, 3));

// SIGKILL at a random moment of a backup (inside a copy as often as between
// calls), then the same backup again: no dated folder looks whole unless it
// is, and nothing half-made stays. A few trials here; the full sweep
// (QUORVANE_BARRIDO_COMPLETO=1) runs 24.
TEST_F(Copia, KilledAtRandomMomentsThenRunAgainEndsWhole) {
  folder("A", 40, 20000);
  folder("A/grande", 3, 3 << 20);
  const std::size_t archivos = 43;
  const int pruebas = prueba::pruebas_al_azar();
  // How long one run takes here, so the kills spread over all of it.
  const auto antes = std::chrono::steady_clock::now();
  ok({t.w("A")});
  const auto largo = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - antes);
  const auto semilla = std::random_device{}();
  std::mt19937 azar(semilla);
  for (int k = 0; k < pruebas; ++k) {
    const auto espera = std::chrono::microseconds(azar() % static_cast<std::uint64_t>(largo.count() + 1));
    SCOPED_TRACE(testing::Message() << "seed " << semilla << ", trial " << k << ", killed after " << espera.count()
                                    << " us of " << largo.count());
    fs::remove_all(eh("Quorvane - copia de seguridad"));
    int tubo[2];
    ASSERT_EQ(::pipe(tubo), 0);
    const pid_t hijo = ::fork();
    ASSERT_GE(hijo, 0);
    if (hijo == 0) {
      ::close(tubo[0]);
      fp::limpiar_fallos();
      std::atomic<bool> nunca{false};
      if (::write(tubo[1], "x", 1) != 1) ::_exit(1);
      copia::copy_to_backup({{t.w("A")}, "E", kInicio}, nunca, {});
      ::_exit(0);
    }
    ::close(tubo[1]);
    char c = 0;
    EXPECT_EQ(::read(tubo[0], &c, 1), 1);  // started
    ::close(tubo[0]);
    std::this_thread::sleep_for(espera);
    ::kill(hijo, SIGKILL);
    int st = 0;
    ::waitpid(hijo, &st, 0);
    expect_only_whole_or_marked(archivos);
    auto r = ok({t.w("A")});
    EXPECT_EQ(r.copiados, archivos);
    EXPECT_TRUE(r.fallidos.empty());
    EXPECT_EQ(expect_only_whole_or_marked(archivos), 0u);
    EXPECT_EQ(salida("find " + q(eh()) + " -name '*.quorvane-parte*' | wc -l"), "0");
  }
}

}  // namespace
