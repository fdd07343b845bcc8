// Putting archived folders back from U: (tmpfs of /dev/shm) to T: (ext4 of
// /tmp): the tree checked against a copy kept before archiving, the note,
// the emptied folders and the records (jq), a junction and a letter change,
// every refusal leaving both drives as they were (sha256 manifests), and
// every layer call failed or killed in turn.
#include "archivo/devolver.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "archivo/archivar.h"
#include "archivo/barrido.h"
#include "archivo/registro.h"
#include "mudanza/ayuda.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/proceso.h"
#include "win/pruebas.h"
#include "win/unidad_de_prueba.h"
#include "win/unidades.h"
#include "comun/barrido.h"

namespace {

namespace fs = win::pruebas;
using ayuda::exists;
using ayuda::q;
using ayuda::shell;

using barrido::plenty_of_space;

class Devolver : public ::testing::Test {
 protected:
  Devolver()
      : otra_(ayuda::other_file_system_folder()),
        u('T', ", \"U\": {\"carpeta\": \"" + otra_ + "\", \"etiqueta\": \"Copias\"}, \"R\": {\"carpeta\": \"" + otra_ +
                   "/red\", \"tipo\": \"red\"}") {
    ::mkdir((otra_ + "/red").c_str(), 0777);
    plenty_of_space();
    // 20 files in three levels, a kept copy of them in "antes".
    shell("mkdir -p " + q(u.h("antes/sub/hondo")) + " " + q(u.h("Users/Usuario")) + " " + q(u.h("datos")));
    for (int i = 0; i < 20; ++i) {
      const std::string d = i < 8 ? "" : i < 15 ? "sub/" : "sub/hondo/";
      u.escribir("antes/" + d + "f" + std::to_string(i) + (i == 3 ? " ñ.txt" : ".bin"),
                 std::string(static_cast<std::size_t>(i) * 5000 + 1, static_cast<char>('a' + i)));
    }
    shell("find " + q(u.h("antes")) + " -type f -exec touch -d @1300000000 {} +");
  }
  ~Devolver() override {
    fs::limpiar_fallos();
    win::set_free_space_for_test({});
    shell("rm -rf " + q(otra_));
  }
  std::string uh(const std::string& r) const { return otra_ + "/" + r; }
  std::string fotos() const { return u.w("Users\\Usuario\\Fotos viejas"); }
  std::string fotos_h() const { return u.h("Users/Usuario/Fotos viejas"); }
  std::string archivada() const { return "U:\\Quorvane - Archivo\\T\\Users\\Usuario\\Fotos viejas"; }
  std::string archivada_h() const { return uh("Quorvane - Archivo/T/Users/Usuario/Fotos viejas"); }
  std::string indice() const { return u.h("datos/archivo.json"); }
  std::string catalogo() const { return uh("Quorvane - Archivo/catalogo.json"); }
  // A fresh copy of "antes" at the old place, archived to U:.
  void archive(bool acceso = false) {
    shell("rm -rf " + q(fotos_h()) + " " + q(uh("Quorvane - Archivo")) + " " + q(u.h("Users/Usuario")) + "/* " +
          q(u.h("datos")) + "/* && cp -a " + q(u.h("antes")) + " " + q(fotos_h()));
    std::atomic<bool> parar{false};
    auto r = archivo::archive_folder(fotos(), "U:", acceso, u.w("datos"), parar, {});
    ASSERT_TRUE(std::holds_alternative<archivo::Archivado>(r)) << std::get<std::string>(r);
  }
  std::optional<std::string> restore(const std::string& origen, const std::string& destino) {
    return archivo::restore_archived_folder(origen, destino, u.w("datos"), {});
  }
  std::string jq(const std::string& filtro, const std::string& h) const {
    return shell("jq -r " + q(filtro) + " " + q(h));
  }
  bool same_as_before(const std::string& h) const {
    return shell("diff -r " + q(u.h("antes")) + " " + q(h) + " && echo igual") == "igual\n";
  }
  // Every entry of both drives: kind, path, link target, and each file's sha256.
  std::string manifest() const {
    std::string m;
    for (const auto& raiz : {u.h(), otra_})
      m += shell("cd " + q(raiz) +
                 " && find . -printf '%y %p %l\\n' | sort && find . -type f -print0 | sort -z | "
                 "xargs -0 -r sha256sum");
    return m;
  }

  std::string otra_;
  prueba::UnidadDePrueba u;
};

TEST_F(Devolver, BackWhereItWasWithItsNoteFoldersAndRecordsGone) {
  archive();
  // A second folder archived to the same drive, and another computer's entry.
  shell("cp -a " + q(u.h("antes")) + " " + q(u.h("Users/Usuario/Otra")));
  std::atomic<bool> parar{false};
  ASSERT_TRUE(std::holds_alternative<archivo::Archivado>(
      archivo::archive_folder(u.w("Users\\Usuario\\Otra"), "U:", false, u.w("datos"), parar, {})));
  shell("jq -c '. + [{\"id\":\"ajeno-1\",\"origen\":\"X:\\\\y\"}]' " + q(catalogo()) + " > " + q(catalogo() + ".n") +
        " && mv " + q(catalogo() + ".n") + " " + q(catalogo()));
  ASSERT_TRUE(exists(u.h("Users/Usuario/Fotos viejas (archivada en U).txt")));
  // A note-like file that does not name the archive stays, and so does one too big.
  u.escribir("Users/Usuario/Fotos viejas (mía).txt", "otra cosa\n");
  u.escribir("Users/Usuario/Fotos viejas (grande).txt", std::string(16384, ' ') + "\n" + archivada() + "\n");
  std::string otra_id = jq(".[1].id", indice());
  otra_id.pop_back();

  EXPECT_EQ(restore(fotos(), archivada()), std::nullopt);
  EXPECT_TRUE(same_as_before(fotos_h()));
  EXPECT_FALSE(exists(u.h("Users/Usuario/Fotos viejas (archivada en U).txt")));
  EXPECT_TRUE(exists(u.h("Users/Usuario/Fotos viejas (mía).txt")));
  EXPECT_TRUE(exists(u.h("Users/Usuario/Fotos viejas (grande).txt")));
  EXPECT_FALSE(exists(archivada_h()));
  // The other archive keeps the folders above it.
  EXPECT_TRUE(exists(uh("Quorvane - Archivo/T/Users/Usuario/Otra")));
  EXPECT_EQ(jq("map(.id) | join(\",\")", indice()), otra_id + "\n");
  EXPECT_EQ(jq("map(.id) | join(\",\")", catalogo()), otra_id + ",ajeno-1\n");

  // The last one goes: the folders between go, the archive folder stays.
  EXPECT_EQ(restore(u.w("Users\\Usuario\\Otra"), "U:\\Quorvane - Archivo\\T\\Users\\Usuario\\Otra"), std::nullopt);
  EXPECT_TRUE(same_as_before(u.h("Users/Usuario/Otra")));
  EXPECT_EQ(shell("cd " + q(uh("Quorvane - Archivo")) + " && find . | sort"), ".\n./catalogo.json\n");
  EXPECT_EQ(jq("length", indice()), "0\n");
  EXPECT_EQ(jq("map(.id) | join(\",\")", catalogo()), "ajeno-1\n");
}

TEST_F(Devolver, AJunctionIntoTheArchiveIsReplacedAlsoAfterALetterChange) {
  archive(true);
  ASSERT_EQ(shell("readlink " + q(fotos_h())), archivada_h() + "/\n");
  // The archive drive comes back as V:, the recorded U:\ place is gone.
  const std::string mapa = u.h("mapa.json");
  std::ofstream(mapa) << "{\"C\": {\"carpeta\": \"/\"}, \"T\": {\"carpeta\": \"" << u.h()
                      << "\"}, \"V\": {\"carpeta\": \"" << otra_ << "\"}}";
  win::SetEnvironmentVariableW("QUORVANE_UNIDADES", mapa);
  win::reload_drive_map();
  EXPECT_EQ(restore(fotos(), archivada()), std::nullopt);
  struct stat st;
  ASSERT_EQ(::lstat(fotos_h().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_TRUE(same_as_before(fotos_h()));
  EXPECT_EQ(jq("length", indice()), "0\n");
  EXPECT_EQ(jq("length", catalogo()), "0\n");
}

TEST_F(Devolver, ALetterChangeFindsTheArchiveAndTheNoteNamingTheOldPlace) {
  archive();
  const std::string mapa = u.h("mapa.json");
  std::ofstream(mapa) << "{\"C\": {\"carpeta\": \"/\"}, \"T\": {\"carpeta\": \"" << u.h()
                      << "\"}, \"V\": {\"carpeta\": \"" << otra_ << "\"}}";
  win::SetEnvironmentVariableW("QUORVANE_UNIDADES", mapa);
  win::reload_drive_map();
  EXPECT_EQ(restore(fotos(), archivada()), std::nullopt);
  EXPECT_TRUE(same_as_before(fotos_h()));
  EXPECT_FALSE(exists(u.h("Users/Usuario/Fotos viejas (archivada en U).txt")));
}

TEST_F(Devolver, EveryRefusalLeavesBothDrivesAsTheyWere) {
  archive();
  shell("mkdir -p " + q(uh("fuera")) + " " + q(uh("red/Quorvane - Archivo/T/x")) + " " + q(u.h("otra")) + " " +
        q(u.h("llena")) + " " + q(uh("Quorvane - Archivo/T/real")));
  u.escribir("llena/algo.txt", "algo");
  u.escribir("archivo suelto", "x");
  ::symlink(uh("fuera").c_str(), uh("Quorvane - Archivo/T/enlace").c_str());
  ::symlink(u.h("otra").c_str(), u.h("acceso ajeno").c_str());
  ::symlink("/nada/de/nada", u.h("acceso roto").c_str());
  const std::string todo_antes = manifest();
  struct Caso {
    std::string origen, destino, texto;
  };
  const std::string A = archivada();
  const Caso casos[] = {
      {fotos(), "U:\\Quorvane - Archivo\\T\\no existe", "Ese disco no está conectado."},
      {fotos(), "U:\\fuera", "Ese disco no está conectado."},
      {fotos(), "U:\\Quorvane - Archivo", "Ese disco no está conectado."},
      {fotos(), "U:\\Quorvane - Archivo\\", "Ese disco no está conectado."},
      {fotos(), "U:\\Quorvane - Archivo\\T\\..\\..\\fuera", "Ese disco no está conectado."},
      {fotos(), "U:\\Quorvane - Archivo/T/../../fuera", "Ese disco no está conectado."},
      {fotos(), "Quorvane - Archivo\\T\\Users\\Usuario\\Fotos viejas", "Ese disco no está conectado."},
      {fotos(), "\\\\servidor\\c\\Quorvane - Archivo\\x", "Ese disco no está conectado."},
      {fotos(), "R:\\Quorvane - Archivo\\T\\x", "Ese disco no está conectado."},
      {fotos(), "U:\\Quorvane - Archivo\\T\\enlace", "Ese disco no está conectado."},
      {"Users\\Usuario\\Fotos viejas", A, "Ahí no se puede devolver."},
      {"T:\\Users\\..\\Fotos viejas", A, "Ahí no se puede devolver."},
      {"T:/Users/./Fotos viejas", A, "Ahí no se puede devolver."},
      {"\\\\servidor\\c\\..\\x", A, "Ahí no se puede devolver."},
      {"C:\\Windows\\Fotos viejas", A, "Ahí no se puede devolver."},
      {"Q:\\Fotos viejas", A, "El disco de origen no está conectado."},
      {u.w("acceso ajeno"), A, "En " + u.w("acceso ajeno") + " hay un acceso a otra carpeta: no se toca."},
      {u.w("acceso roto"), A, "En " + u.w("acceso roto") + " hay un acceso a otra carpeta: no se toca."},
      {u.w("llena"), A,
       "En " + u.w("llena") + " ya hay una carpeta con archivos: muévela o cámbiale el nombre y vuelve a intentar."},
      {u.w("archivo suelto"), A, "En " + u.w("archivo suelto") + " hay un archivo con ese nombre: no se pisa."},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.origen + " <- " + c.destino);
    EXPECT_EQ(restore(c.origen, c.destino), c.texto);
    EXPECT_EQ(manifest(), todo_antes);
  }
}

// Whether the engine refuses or its run ends with files it could not copy,
// the old place gets its junction back and both drives stay as they were.
TEST_F(Devolver, APutBackThatDoesNotFinishPutsTheJunctionBack) {
  struct Caso {
    const char* nombre;
    std::function<void()> estropear;
    std::string empieza, termina;
  };
  const std::vector<Caso> casos = {
      {"refused for space",
       [] {
         win::set_free_space_for_test([](const std::string&) {
           win::EspacioDisco e;
           e.total = 1ULL << 40;
           e.libre_para_usuario = e.libre = 10;
           return std::optional<win::EspacioDisco>(e);
         });
       },
       "No entra: hacen falta 1 GB y el disco T:\\ tiene 0 GB libres.",
       "El acceso de " + fotos() + " se volvió a crear."},
      {"files failed", [] { fs::fallar_en(fs::Operacion::copiar, 5, win::kErrorSharingViolation, true); }, "",
       " archivos no se pudieron devolver: lo archivado sigue entero en el otro disco. Vuelve a intentar."},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    archive(true);
    const std::string antes = manifest();
    fs::limpiar_fallos();
    c.estropear();
    const auto r = restore(fotos(), archivada());
    fs::limpiar_fallos();
    plenty_of_space();
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->starts_with(c.empieza)) << *r;
    EXPECT_TRUE(r->ends_with(c.termina)) << *r;
    EXPECT_EQ(shell("readlink " + q(fotos_h())), archivada_h() + "/\n");
    EXPECT_EQ(manifest(), antes);
  }
}

TEST_F(Devolver, AnEmptyFolderIsFilledAndAHalfDoneCopyResumed) {
  archive();
  ::mkdir(fotos_h().c_str(), 0777);
  EXPECT_EQ(restore(fotos(), archivada()), std::nullopt);
  EXPECT_TRUE(same_as_before(fotos_h()));

  // Files that fail to copy: their number, the archive whole, nothing else changed.
  archive();
  const std::string indice_antes = shell("cat " + q(indice())), catalogo_antes = shell("cat " + q(catalogo()));
  fs::limpiar_fallos();
  fs::fallar_en(fs::Operacion::copiar, 5, win::kErrorSharingViolation, true);
  const auto r = restore(fotos(), archivada());
  fs::limpiar_fallos();
  ASSERT_TRUE(r);
  EXPECT_TRUE(
      r->ends_with(" archivos no se pudieron devolver: lo archivado sigue entero en el otro disco. Vuelve a intentar."))
      << *r;
  EXPECT_FALSE(r->starts_with("0 ")) << *r;
  EXPECT_TRUE(same_as_before(archivada_h()));
  EXPECT_TRUE(exists(fotos_h() + "/Quorvane - copia a medias.txt"));
  EXPECT_TRUE(exists(u.h("Users/Usuario/Fotos viejas (archivada en U).txt")));
  EXPECT_EQ(shell("cat " + q(indice())), indice_antes);
  EXPECT_EQ(shell("cat " + q(catalogo())), catalogo_antes);
  // The next try carries on from the half-done copy.
  EXPECT_EQ(restore(fotos(), archivada()), std::nullopt);
  EXPECT_TRUE(same_as_before(fotos_h()));
  EXPECT_FALSE(exists(archivada_h()));
  EXPECT_EQ(jq("length", indice()), "0\n");
}

// Each file whole (sha256 against the kept copy) at the old place or in the
// archive; the record never gone while a file is missing from the old place.
void expect_nothing_lost(const Devolver& t, const std::string& antes, const std::string& viejo,
                         const std::string& archivo, const std::string& indice) {
  const std::string lista = shell("cd " + q(antes) + " && find . -type f | sort");
  bool todos_en_su_lugar = true;
  std::size_t i = 0;
  while (i < lista.size()) {
    const auto f = lista.find('\n', i);
    const std::string rel = lista.substr(i + 2, f - i - 2);
    i = f + 1;
    SCOPED_TRACE(rel);
    const std::string a = antes + "/" + rel, v = viejo + "/" + rel, c = archivo + "/" + rel;
    const std::string h = shell("sha256sum < " + q(a));
    const bool en_viejo = exists(v) && shell("sha256sum < " + q(v)) == h;
    todos_en_su_lugar = todos_en_su_lugar && en_viejo;
    EXPECT_TRUE(en_viejo || (exists(c) && shell("sha256sum < " + q(c)) == h));
  }
  if (!todos_en_su_lugar) {
    EXPECT_EQ(shell("jq length " + q(indice)), "1\n");
  }
  (void)t;
}

TEST_F(Devolver, EveryCallFailedOrKilledLosesNothingAndTheNextTryFinishes) {
  // Four files on three levels keep the sweep within its time.
  shell("cd " + q(u.h("antes")) +
        " && find . -type f ! -name f0.bin ! -name 'f3 ñ.txt' ! -name f8.bin ! -name f15.bin -delete");
  ASSERT_EQ(shell("find " + q(u.h("antes")) + " -type f | wc -l"), "4\n");
  // A run stopped after the engine finished leaves the record (the files
  // are all back); any other is finished by the next try.
  const auto second_try = [&] {
    fs::limpiar_fallos();
    if (exists(archivada_h())) {
      EXPECT_EQ(restore(fotos(), archivada()), std::nullopt);
      EXPECT_EQ(jq("length", indice()), "0\n");
    }
    EXPECT_TRUE(same_as_before(fotos_h()));
    EXPECT_FALSE(exists(archivada_h()));
    EXPECT_FALSE(exists(fotos_h() + "/Quorvane - copia a medias.txt"));
  };
  for (const auto& [op, nombre] : barrido::kOperaciones) {
    archive();
    fs::limpiar_fallos();
    ASSERT_EQ(restore(fotos(), archivada()), std::nullopt);
    const std::uint64_t total = fs::llamadas(op);
    for (const std::uint64_t n : prueba::puntos_de_barrido(1, total)) {
      SCOPED_TRACE(testing::Message() << nombre << " call " << n << " of " << total);
      archive();
      fs::limpiar_fallos();
      fs::fallar_en(op, n, win::kErrorDiskFull);
      const auto r = restore(fotos(), archivada());
      fs::limpiar_fallos();
      // Said done only when it is: no file left in the archive, no marker at the old place.
      if (!r) {
        EXPECT_EQ(shell("find " + q(archivada_h()) + " -type f 2>/dev/null | wc -l"), "0\n");
        EXPECT_FALSE(exists(fotos_h() + "/Quorvane - copia a medias.txt"));
      }
      expect_nothing_lost(*this, u.h("antes"), fotos_h(), archivada_h(), indice());
      second_try();
    }
  }

  archive();
  fs::limpiar_fallos();
  ASSERT_EQ(restore(fotos(), archivada()), std::nullopt);
  const std::uint64_t total = fs::llamadas_todas();
  for (const std::uint64_t n : prueba::puntos_de_barrido(1, total + 1)) {
    // Every other trial with a junction at the old place, which goes first.
    const bool acceso = n % 2 == 0;
    SCOPED_TRACE(testing::Message() << "killed at call " << n << " of " << total << (acceso ? ", junction" : ""));
    archive(acceso);
    barrido::run_killed_child("DevolverHijo.Devolver", n,
                              {{"QUORVANE_PRUEBA_ORIGEN", fotos()},
                               {"QUORVANE_PRUEBA_ARCHIVO", archivada()},
                               {"QUORVANE_PRUEBA_DATOS", u.w("datos")}});
    expect_nothing_lost(*this, u.h("antes"), fotos_h(), archivada_h(), indice());
    second_try();
  }
}

// Run by the kill sweep above in a child process.
TEST(DevolverHijo, Devolver) {
  auto matar = win::GetEnvironmentVariableW("QUORVANE_PRUEBA_MATAR");
  auto origen = win::GetEnvironmentVariableW("QUORVANE_PRUEBA_ORIGEN");
  auto archivo = win::GetEnvironmentVariableW("QUORVANE_PRUEBA_ARCHIVO");
  auto datos = win::GetEnvironmentVariableW("QUORVANE_PRUEBA_DATOS");
  if (!matar || !origen || !archivo || !datos) GTEST_SKIP() << "only as a child of the kill sweep";
  plenty_of_space();
  fs::limpiar_fallos();
  fs::matar_en(std::stoull(*matar));
  archivo::restore_archived_folder(*origen, *archivo, *datos, {});
}

}  // namespace
