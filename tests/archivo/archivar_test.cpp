// Archiving folders from T: (ext4 of /tmp) to U: (tmpfs of /dev/shm): where
// they land, what stays in their place, the records (jq), the names, the
// refusals, and every layer call failed or killed in turn.
#include "archivo/archivar.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "archivo/barrido.h"
#include "archivo/registro.h"
#include "comun/orden.h"
#include "mudanza/ayuda.h"
#include "mudanza/guardas.h"
#include "mudanza/motor.h"
#include "plataforma/pruebas.h"
#include "plataforma/rutas_protegidas.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/proceso.h"
#include "win/pruebas.h"
#include "win/unidad_de_prueba.h"
#include "comun/barrido.h"

namespace {

namespace fs = win::pruebas;
using ayuda::exists;
using ayuda::q;
using ayuda::shell;
std::string shm_folder() { return ayuda::other_file_system_folder(); }

constexpr const char* kArchivos[] = {"a.txt", "sub/b.bin", "sub/c d.txt", "sub/hondo/ñ.txt"};

class Archivar : public ::testing::Test {
 protected:
  Archivar()
      : otra_(shm_folder()),
        u('T', ", \"U\": {\"carpeta\": \"" + otra_ + "\", \"etiqueta\": \"Copias\"}, \"R\": {\"carpeta\": \"" + otra_ +
                   "/red\", \"tipo\": \"red\"}") {
    ::mkdir((otra_ + "/red").c_str(), 0777);
    win::set_free_space_for_test([](const std::string&) {
      win::EspacioDisco e;
      e.total = e.libre_para_usuario = e.libre = 1ULL << 40;
      return std::optional<win::EspacioDisco>(e);
    });
    ::mkdir(u.h("antes").c_str(), 0777);
    ::mkdir(u.h("antes/sub").c_str(), 0777);
    ::mkdir(u.h("antes/sub/hondo").c_str(), 0777);
    u.escribir("antes/a.txt", "primero");
    u.escribir("antes/sub/b.bin", std::string(200000, 'b'));
    u.escribir("antes/sub/c d.txt", "con blanco");
    u.escribir("antes/sub/hondo/ñ.txt", "");
    timeval t[2] = {{1300000000, 0}, {1300000000, 0}};
    for (const char* f : kArchivos) ::utimes(u.h(std::string("antes/") + f).c_str(), t);
    ::mkdir(u.h("Users").c_str(), 0777);
    ::mkdir(u.h("Users/Usuario").c_str(), 0777);
    ::mkdir(u.h("datos").c_str(), 0700);
  }
  ~Archivar() override {
    fs::limpiar_fallos();
    win::set_free_space_for_test({});
    shell("rm -rf " + q(otra_));
  }
  std::string uh(const std::string& r) const { return otra_ + "/" + r; }
  std::string fotos() const { return u.w("Users\\Usuario\\Fotos viejas"); }
  std::string archivada() const { return "U:\\Quorvane - Archivo\\T\\Users\\Usuario\\Fotos viejas"; }
  std::string archivada_h() const { return uh("Quorvane - Archivo/T/Users/Usuario/Fotos viejas"); }
  void reset() {
    shell("rm -rf " + q(u.h("Users/Usuario")) + "/* " + q(uh("Quorvane - Archivo")) + " " + q(u.h("datos")) +
          "/* && cp -a " + q(u.h("antes")) + " " + q(u.h("Users/Usuario/Fotos viejas")));
  }
  std::variant<archivo::Archivado, std::string> archive(const std::string& origen,
                                                        const std::string& destino = "U:", bool acceso = false) {
    std::atomic<bool> parar{false};
    return archivo::archive_folder(origen, destino, acceso, u.w("datos"), parar, {});
  }
  std::string jq(const std::string& filtro, const std::string& archivo_host) {
    return shell("jq -r " + q(filtro) + " " + q(archivo_host));
  }

  std::string otra_;
  prueba::UnidadDePrueba u;
};

TEST_F(Archivar, LandsBelowTheArchiveFolderWithANoteAndBothRecords) {
  EXPECT_EQ(archivo::archive_path_for("C:\\Users\\Usuario\\Fotos viejas", "E:\\"),
            "E:\\Quorvane - Archivo\\C\\Users\\Usuario\\Fotos viejas");
  EXPECT_FALSE(archivo::archive_path_for("\\\\servidor\\compartida\\x", "E:\\"));
  EXPECT_FALSE(archivo::archive_path_for("C:\\", "E:\\"));
  reset();
  auto r = archive(fotos());
  ASSERT_TRUE(std::holds_alternative<archivo::Archivado>(r)) << std::get<std::string>(r);
  const auto& a = std::get<archivo::Archivado>(r);
  EXPECT_EQ(a.item.ruta, fotos());
  EXPECT_EQ(a.item.destino, archivada());
  EXPECT_EQ(a.item.bytes, 7u + 200000 + 10);
  EXPECT_FALSE(a.aviso);
  EXPECT_FALSE(exists(u.h("Users/Usuario/Fotos viejas")));
  EXPECT_EQ(shell("diff -r " + q(u.h("antes")) + " " + q(archivada_h()) + " && echo igual"), "igual\n");
  // The note beside it, its lines as written (CR LF, no BOM).
  const std::string nota = u.leer("Users/Usuario/Fotos viejas (archivada en U).txt");
  EXPECT_TRUE(nota.starts_with("Quorvane archivó esta carpeta el ")) << nota;
  EXPECT_NE(nota.find(":\r\n" + fotos() + "\r\n\r\nAhora está en:\r\n" + archivada() +
                      "\r\nDisco: Copias (U:)\r\n4 archivos, 0.0 GB.\r\n"),
            std::string::npos)
      << nota;
  // The index and the catalogue hold one record each.
  const std::string indice = u.h("datos/archivo.json"), catalogo = uh("Quorvane - Archivo/catalogo.json");
  EXPECT_EQ(jq("length", indice), "1\n");
  EXPECT_EQ(jq(".[0] | [.origen, .destino, .raiz_disco, .disco, .archivos, .bytes, .dejado, .truncado] | map(tostring) "
               "| join(\"|\")",
               indice),
            fotos() + "|" + archivada() + "|U:\\|Copias (U:)|4|200017|nota|false\n");
  EXPECT_EQ(shell("jq -c . " + q(indice)), shell("jq -c . " + q(catalogo)));
  const std::string id = jq(".[0].id", indice);
  EXPECT_EQ(id.substr(0, id.find('-')), shell("printf %x $(jq .[0].fecha " + q(indice) + ")"));
  EXPECT_EQ(shell("echo " + q(id) + " | grep -cE '^[0-9a-f]+-[0-9a-f]{8}$'"), "1\n");
  // The names are the files below it.
  auto nombres =
      archivo::unpack_archive_names(jq(".[0].nombres", indice).substr(0, jq(".[0].nombres", indice).size() - 1));
  std::string listados;
  for (const auto& n : nombres) listados += n + "\n";
  EXPECT_EQ(listados,
            shell("cd " + q(u.h("antes")) + " && find . -type f -printf '%P\\n' | tr / '\\\\' | LC_ALL=C sort"));
  EXPECT_EQ(shell("stat -c %a " + q(indice)), "600\n");
}

TEST_F(Archivar, AJunctionOpensTheArchive) {
  reset();
  auto r = archive(fotos(), "u:\\", true);
  ASSERT_TRUE(std::holds_alternative<archivo::Archivado>(r)) << std::get<std::string>(r);
  EXPECT_EQ(shell("readlink " + q(u.h("Users/Usuario/Fotos viejas"))), archivada_h() + "/\n");
  EXPECT_EQ(u.leer("Users/Usuario/Fotos viejas/a.txt"), "primero");
  EXPECT_EQ(jq(".[0].dejado", u.h("datos/archivo.json")), "acceso\n");
  EXPECT_FALSE(exists(u.h("Users/Usuario/Fotos viejas (archivada en U).txt")));
}

TEST_F(Archivar, NamesTakenPartialCopiesAndRepeats) {
  reset();
  // Another folder at the archive path: " (2)".
  shell("mkdir -p " + q(archivada_h()) + " && echo otro > " + q(archivada_h() + "/otro.txt"));
  auto r = archive(fotos());
  ASSERT_TRUE(std::holds_alternative<archivo::Archivado>(r)) << std::get<std::string>(r);
  EXPECT_EQ(std::get<archivo::Archivado>(r).item.destino, archivada() + " (2)");
  EXPECT_EQ(shell("cat " + q(archivada_h() + "/otro.txt")), "otro\n");

  // A partial copy of this very folder at the base name is resumed there.
  reset();
  shell("mkdir -p " + q(archivada_h()) + " && cp -p " + q(u.h("antes/a.txt")) + " " + q(archivada_h()));
  std::ofstream(archivada_h() + "/Quorvane - copia a medias.txt") << fotos() << "\r\n\r\nresto";
  r = archive(fotos());
  ASSERT_TRUE(std::holds_alternative<archivo::Archivado>(r)) << std::get<std::string>(r);
  EXPECT_EQ(std::get<archivo::Archivado>(r).item.destino, archivada());
  EXPECT_EQ(shell("diff -r " + q(u.h("antes")) + " " + q(archivada_h()) + " && echo igual"), "igual\n");

  // At " (2)" it is not: the next free number is taken.
  reset();
  shell("mkdir -p " + q(archivada_h()) + " " + q(archivada_h() + " (2)") + " && echo otro > " +
        q(archivada_h() + "/otro.txt"));
  std::ofstream(archivada_h() + " (2)/Quorvane - copia a medias.txt") << fotos() << "\r\n";
  r = archive(fotos());
  ASSERT_TRUE(std::holds_alternative<archivo::Archivado>(r)) << std::get<std::string>(r);
  EXPECT_EQ(std::get<archivo::Archivado>(r).item.destino, archivada() + " (3)");

  // The same pair twice: one entry, the last; a foreign catalogue entry stays first.
  reset();
  std::ofstream(u.h("datos/archivo.json")) << "[]";
  ASSERT_TRUE(std::holds_alternative<archivo::Archivado>(archive(fotos())));
  const std::string primera = jq(".[0].id", u.h("datos/archivo.json"));
  ASSERT_FALSE(archivo::write_archive_record("U:\\Quorvane - Archivo\\catalogo.json",
                                             {[] {
                                                archivo::Archivada a;
                                                a.id = "de-otro";
                                                a.destino = "U:\\Quorvane - Archivo\\C\\otro";
                                                return a;
                                              }(),
                                              archivo::read_archive_index(u.w("datos"))[0]},
                                             false));
  shell("rm -rf " + q(archivada_h()) + " " + q(u.h("Users/Usuario")) + "/*; cp -a " + q(u.h("antes")) + " " +
        q(u.h("Users/Usuario/Fotos viejas")));
  ASSERT_TRUE(std::holds_alternative<archivo::Archivado>(archive(fotos())));
  EXPECT_EQ(jq("length", u.h("datos/archivo.json")), "1\n");
  EXPECT_NE(jq(".[0].id", u.h("datos/archivo.json")), primera);
  EXPECT_EQ(jq("[.[].id] | join(\",\")", uh("Quorvane - Archivo/catalogo.json")),
            "de-otro," + jq(".[0].id", u.h("datos/archivo.json")));
}

TEST_F(Archivar, RefusalsChangeNothing) {
  reset();
  u.escribir("suelto.txt", "x");
  ::symlink(u.h("Users/Usuario/Fotos viejas").c_str(), u.h("enlace").c_str());
  ::mkdir(u.h("x").c_str(), 0777);
  ::mkdir(u.h("x/Quorvane - ARCHIVO").c_str(), 0777);
  ::mkdir(u.h("x/Quorvane - ARCHIVO/y").c_str(), 0777);
  struct Caso {
    std::string origen, destino, texto;
  };
  const Caso casos[] = {
      {u.w("no existe"), "U:", "Esa carpeta ya no existe."},
      {u.w("suelto.txt"), "U:", "Sólo se pueden archivar carpetas."},
      {u.w("enlace"), "U:", "Sólo se pueden archivar carpetas."},
      {"C:\\Windows", "U:", "Esa carpeta ya no existe."},
      {u.w("x\\Quorvane - ARCHIVO\\y"), "U:", "Esa carpeta ya está archivada."},
      {fotos(), "", "Ese disco no está conectado."},
      {fotos(), ":", "Ese disco no está conectado."},
      {fotos(), "Q:", "Ese disco no está conectado."},
      {fotos(), "R:", "Elige un disco de esta PC (no uno en la nube ni de red)."},
      {fotos(), "t:\\", "Tiene que ser otro disco, no el mismo."},
      {fotos(), "T", "Tiene que ser otro disco, no el mismo."},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.origen + " -> " + c.destino);
    auto r = archive(c.origen, c.destino);
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_EQ(std::get<std::string>(r), c.texto);
  }
  // The profile itself, and a folder that holds it.
  ::mkdir(u.h("gente").c_str(), 0777);
  ::mkdir(u.h("gente/yo").c_str(), 0777);
  win::SetEnvironmentVariableW("HOME", u.h("gente/yo"));
  plataforma::reset_user_folder_list_for_test();
  auto perfil = archive(u.w("gente\\yo"));
  ASSERT_TRUE(std::holds_alternative<std::string>(perfil));
  EXPECT_EQ(std::get<std::string>(perfil), "Esa carpeta no se puede archivar: es del sistema o del usuario.");
  auto arriba = archive(u.w("gente"));
  ASSERT_TRUE(std::holds_alternative<std::string>(arriba));
  EXPECT_EQ(std::get<std::string>(arriba),
            "Esa carpeta tiene adentro carpetas del usuario o de programas: no se archiva entera.");
  plataforma::reset_user_folder_list_for_test();
  EXPECT_FALSE(exists(uh("Quorvane - Archivo")));
  EXPECT_FALSE(exists(u.h("datos/archivo.json")));
  EXPECT_EQ(shell("diff -r " + q(u.h("antes")) + " " + q(u.h("Users/Usuario/Fotos viejas")) + " && echo igual"),
            "igual\n");
}

TEST_F(Archivar, NamesStopAtTwoHundredThousand) {
  const std::string base = otra_ + "/muchos";
  for (const char* n : {"200000", "200001"}) {
    SCOPED_TRACE(n);
    shell(
        "rm -rf " + q(base) + " && mkdir -p " + q(base + "/a") + " " + q(base + "/b") +
        " && python3 -c \"import os,sys; n=int(sys.argv[2]); [open(os.path.join(sys.argv[1], 'ab'[i%2], str(i)), 'w').close() for i in range(n)]\" " +
        q(base) + " " + n);
    const auto r = archivo::archive_names("U:\\muchos");
    EXPECT_EQ(r.archivos, std::stoull(n));
    EXPECT_EQ(r.lista.size(), 200000u);
    EXPECT_EQ(r.truncado, std::string(n) == "200001");
  }
  shell("rm -rf " + q(base));
}

// ---- faults ----

// Every file whole at the source or identical in the archive; the index the
// old bytes or a list holding the new record.
void expect_nothing_lost(const Archivar& t, const std::string& antes_h, const std::string& fuente_h,
                         const std::string& copia_h) {
  for (const char* f : kArchivos) {
    SCOPED_TRACE(f);
    const std::string a = antes_h + "/" + f;
    const std::string s = fuente_h + "/" + f, c = copia_h + "/" + f;
    EXPECT_EQ(shell("cmp " + q(a) + " " + q(exists(s) ? s : c) + " && echo igual"), "igual\n");
  }
  (void)t;
}

TEST_F(Archivar, EveryCallFailedOrKilledLosesNothingAndTheNextRunFinishes) {
  const std::string viejo = "[{\"id\":\"0-viejo\",\"origen\":\"T:\\\\otra\"}]";
  const auto preparar = [&] {
    reset();
    std::ofstream(u.h("datos/archivo.json")) << viejo;
  };
  const auto index_ok = [&] {
    const std::string hoy = u.leer("datos/archivo.json");
    if (hoy == viejo) return;
    EXPECT_EQ(shell("jq -e 'length == 2 and .[0].id == \"0-viejo\" and .[1].origen != null' " +
                    q(u.h("datos/archivo.json")) + " >/dev/null && echo si"),
              "si\n")
        << hoy;
  };
  // A folder still in its place is archived again; then no original is
  // left and the first archive holds the whole tree.
  const auto second_run = [&] {
    fs::limpiar_fallos();
    struct stat st;
    if (::lstat(u.h("Users/Usuario/Fotos viejas").c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      auto r = archive(fotos());
      ASSERT_TRUE(std::holds_alternative<archivo::Archivado>(r)) << std::get<std::string>(r);
    }
    EXPECT_EQ(shell("find " + q(u.h("Users/Usuario/Fotos viejas")) + "/ -type f 2>/dev/null"), "");
    EXPECT_EQ(shell("diff -r " + q(u.h("antes")) + " " + q(archivada_h()) + " && echo igual"), "igual\n");
    EXPECT_EQ(shell("jq -e '.[-1].origen == \"T:\\\\Users\\\\Usuario\\\\Fotos viejas\"' " +
                    q(u.h("datos/archivo.json")) + " >/dev/null && echo si"),
              "si\n");
  };

  for (const auto& [op, nombre] : barrido::kOperaciones) {
    preparar();
    fs::limpiar_fallos();
    ASSERT_TRUE(std::holds_alternative<archivo::Archivado>(archive(fotos())));
    const std::uint64_t total = fs::llamadas(op);
    for (const std::uint64_t n : prueba::puntos_de_barrido(1, total)) {
      SCOPED_TRACE(testing::Message() << nombre << " call " << n << " of " << total);
      preparar();
      fs::limpiar_fallos();
      fs::fallar_en(op, n, win::kErrorDiskFull);
      archive(fotos());
      fs::limpiar_fallos();
      expect_nothing_lost(*this, u.h("antes"), u.h("Users/Usuario/Fotos viejas"), archivada_h());
      index_ok();
      second_run();
    }
  }

  preparar();
  fs::limpiar_fallos();
  ASSERT_TRUE(std::holds_alternative<archivo::Archivado>(archive(fotos())));
  const std::uint64_t total = fs::llamadas_todas();
  for (const std::uint64_t n : prueba::puntos_de_barrido(1, total + 1)) {
    SCOPED_TRACE(testing::Message() << "killed at call " << n << " of " << total);
    preparar();
    barrido::run_killed_child("ArchivarHijo.Archivar", n,
                              {{"QUORVANE_PRUEBA_ORIGEN", fotos()}, {"QUORVANE_PRUEBA_DATOS", u.w("datos")}});
    expect_nothing_lost(*this, u.h("antes"), u.h("Users/Usuario/Fotos viejas"), archivada_h());
    index_ok();
    second_run();
  }
}

// Run by the kill sweep above in a child process.
TEST(ArchivarHijo, Archivar) {
  auto matar = win::GetEnvironmentVariableW("QUORVANE_PRUEBA_MATAR");
  auto origen = win::GetEnvironmentVariableW("QUORVANE_PRUEBA_ORIGEN");
  auto datos = win::GetEnvironmentVariableW("QUORVANE_PRUEBA_DATOS");
  if (!matar || !origen || !datos) GTEST_SKIP() << "only as a child of the kill sweep";
  barrido::plenty_of_space();
  std::atomic<bool> parar{false};
  fs::limpiar_fallos();
  fs::matar_en(std::stoull(*matar));
  archivo::archive_folder(*origen, "U:", false, *datos, parar, {});
}

}  // namespace
