// Which folders may leave the Google Drive backup, where they go, the
// junction at the old place and the half-done copies that may be thrown
// away, on trees made by hand on a mapped drive T: with Drive's database
// filled by the sqlite3 tool.
#include "plataforma/pruebas.h"
#include "respaldo_drive/mover.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "comun/orden.h"
#include "idioma/idioma.h"
#include "plataforma/rutas_protegidas.h"
#include "win/entorno.h"
#include "win/unidad_de_prueba.h"

namespace {

using namespace respaldo_drive;

// Returns what the command printed and does not look at its exit status, so a failed command shows
// only in the checks that follow.
std::string sh(const std::string& orden) { return externo::salida_entera(orden); }
// Single quotes keep the shell from splitting "Quorvane - movido" at its blanks and from expanding
// the $ of $RECYCLE.BIN. The text itself must hold no single quote.
std::string q(const std::string& t) { return "'" + t + "'"; }

// Trees are built with host paths from t_.h(), while the functions under test get the same places
// spelled as T: paths.
class Mover : public ::testing::Test {
 protected:
  void SetUp() override {
    t_.hogar_privado();
    // The refusals are compared as Spanish text, and a test may have left the process in another
    // language.
    idioma::set_language("es");
    ::mkdir(t_.h("tmp").c_str(), 0777);
    win::SetEnvironmentVariableW("TMPDIR", t_.h("tmp"));
    // sqlite3 creates a missing database file but not its folder, so the folder has to be there
    // before roots() runs.
    sh("mkdir -p " + q(t_.h("home/.local/share/Google/DriveFS")));
    // Must come after the move to the private home, so that no list of user folders from the
    // former home is used.
    plataforma::reset_user_folder_list_for_test();
  }
  // The backed-up roots, as Drive's database lists them.
  void roots(const std::vector<std::string>& lista) {
    const auto base = t_.h("home/.local/share/Google/DriveFS/root_preference_sqlite.db");
    // The table is dropped first, so calling roots() again replaces the list instead of adding to
    // it.
    std::string sql =
        "drop table if exists roots; create table roots (id integer primary key, root_path, "
        "last_seen_absolute_path);";
    for (const auto& r : lista) sql += "insert into roots (root_path) values ('" + r + "');";
    // The script reaches sqlite3 as standard input from a file, so the SQL and its backslashes
    // never pass through the shell's quoting.
    t_.escribir("guion.sql", sql);
    ASSERT_EQ(0, std::system(("sqlite3 " + q(base) + " < " + q(t_.h("guion.sql"))).c_str()));
  }
  void folder(const std::string& rel) { sh("mkdir -p " + q(t_.h(rel))); }
  // Folds both outcomes into one text, the refusal itself or "ok " and the path that the check
  // gives back, so a table can also test how that path is spelled.
  std::string movable(const std::string& ruta) {
    auto r = is_movable_backed_up_folder(ruta);
    return r.rechazo.empty() ? "ok " + r.ruta : r.rechazo;
  }
  prueba::UnidadDePrueba t_;
};

TEST(Destino, DriveLetterTable) {
  idioma::set_language("es");
  // One letter in either case, with only colons and backslashes after it, comes back as the
  // upper-case letter alone.
  for (const char* bien : {"d", "D", "D:", "D:\\", "d:\\\\", "d::"})
    EXPECT_EQ(destination_drive_letter(bien), "D") << bien;
  // Refused are texts with no letter in front, with a second letter, or with something after the
  // colon, such as the path in "D:\x". "é" is not a drive letter either.
  for (const char* mal : {"", "DD", "1", "D:\\x", ":", "\\", "é", "D:x"})
    EXPECT_EQ(destination_drive_letter(mal), std::nullopt) << mal;
  EXPECT_EQ(destination_drive_refusal(), "Elige un disco de destino.");
  idioma::set_language("en");
  EXPECT_EQ(destination_drive_refusal(), "Choose a destination drive.");
  // The language belongs to the whole process, so it is set back for the tests that follow.
  idioma::set_language("es");
}

TEST(Destino, MovedFolderShape) {
  const std::pair<const char*, bool> casos[] = {
      {"D:\\Quorvane - movido\\Fotos", true},
      {"d:\\QUORVANE - MOVIDO\\Fotos", true},
      {"\\\\?\\D:\\Quorvane - movido\\Fotos", true},
      {"D:\\Quorvane - movido\\Fotos\\", true},
      {"D:\\Quorvane - movido\\Fotos\\Dentro", false},
      {"D:\\Quorvane - movido", false},
      {"D:\\Fotos", false},
      {"D:Quorvane - movido\\Fotos", false},
      {"\\\\servidor\\share\\Quorvane - movido\\Fotos", false},
      {"D:\\Quorvane - movido\\..\\Fotos", false},
      {"D:\\Quorvane - movido\\Fotos\\..", false},
      {"D:\\.\\Quorvane - movido\\Fotos", false},
      {"D:\\Quorvane - movída\\Fotos", false},
      {"Quorvane - movido\\Fotos", false},
      {"", false},
  };
  for (const auto& [ruta, esperado] : casos) EXPECT_EQ(is_moved_folder_path(ruta), esperado) << ruta;
}

TEST_F(Mover, RefusalsInTheirOrder) {
  roots({"T:\\Respaldo", "T:\\home"});
  folder("Respaldo/Fotos/2019");
  folder("Fuera/Fotos");
  folder("home/Documents/Trabajo");
  folder("home/Proyectos");
  folder("home/.local/share/Programa");
  folder("$RECYCLE.BIN");
  folder("Respaldo/Datos/OneDrive/Trabajo");
  // Places OneDrive inside the backed-up Respaldo, which makes Datos a folder that holds it and
  // Trabajo a folder within it.
  win::SetEnvironmentVariableW("OneDrive", "T:\\Respaldo\\Datos\\OneDrive");
  t_.escribir("Respaldo/archivo.txt", "x");
  ASSERT_EQ(::symlink(t_.h("Respaldo/Fotos").c_str(), t_.h("Respaldo/enlace").c_str()), 0);
  // SetUp reset the list before these folders and the OneDrive variable existed, so it has to be
  // dropped again.
  plataforma::reset_user_folder_list_for_test();
  const std::string solo_respaldadas = "Sólo se pueden mover carpetas que Google Drive está respaldando.";
  const std::string personal =
      "Esa carpeta es del sistema o del usuario (Escritorio, Documentos, AppData…): no se "
      "mueve entera. Elige una carpeta de adentro.";
  // The rows fix which refusal wins when several apply. $RECYCLE.BIN lies outside the backup but
  // is refused as protected, and home\Documents is refused as protected although its root is
  // backed up. A backed-up root itself cannot be moved, only folders below it. Accepted paths come
  // back in the spelling of the disk: t:\respaldo\fotos\2019 gives T:\Respaldo\Fotos\2019.
  const std::pair<std::string, std::string> casos[] = {
      {"T:\\Respaldo\\NoEsta", "Esa carpeta ya no existe."},
      {"T:\\Respaldo\\archivo.txt", "Sólo se pueden mover carpetas."},
      {"T:\\Respaldo\\enlace", "Sólo se pueden mover carpetas."},
      {"T:\\$RECYCLE.BIN", "Esa carpeta no se puede mover."},
      {"T:\\home\\Documents", "Esa carpeta no se puede mover."},  // a known folder is protected first
      {"T:\\Respaldo", solo_respaldadas},
      {"T:\\Respaldo\\", solo_respaldadas},
      {"T:\\Fuera\\Fotos", solo_respaldadas},
      {"T:\\Respaldo\\Datos", personal},  // holds OneDrive
      {"T:\\Respaldo\\Datos\\OneDrive\\Trabajo",
       "Esa carpeta es de un programa (AppData) o de OneDrive: no se mueve desde aquí."},
      {"T:\\home\\.local", personal},  // holds LOCALAPPDATA
      {"T:\\home\\.local\\share\\Programa",
       "Esa carpeta es de un programa (AppData) o de OneDrive: no se mueve desde aquí."},
      {"T:\\Respaldo\\Fotos", "ok T:\\Respaldo\\Fotos"},
      {"t:\\respaldo\\fotos\\2019", "ok T:\\Respaldo\\Fotos\\2019"},
      {"\\\\?\\T:\\Respaldo\\Fotos", "ok T:\\Respaldo\\Fotos"},
      {"T:\\home\\Documents\\Trabajo", "ok T:\\home\\Documents\\Trabajo"},
      {"T:\\home\\Proyectos", "ok T:\\home\\Proyectos"},
  };
  for (const auto& [ruta, esperado] : casos) EXPECT_EQ(movable(ruta), esperado) << ruta;
  // Google Drive absent: nothing is movable.
  sh("rm -rf " + q(t_.h("home/.local/share/Google")));
  // This folder was accepted in the table above. Without Drive's database no folder counts as
  // backed up, and the refusal is the ordinary one.
  EXPECT_EQ(movable("T:\\Respaldo\\Fotos"), solo_respaldadas);
  idioma::set_language("en");
  EXPECT_EQ(movable("T:\\Respaldo\\Fotos"), "Only folders that Google Drive is backing up can be moved.");
}

// A protected place reached through a link in a parent: the text given
// looks harmless, the place it resolves to is not.
TEST_F(Mover, ProtectionIsAlsoJudgedOnTheResolvedPath) {
  // With the whole drive backed up, the path cannot be refused for lying outside the backup.
  roots({"T:\\"});
  // `sub` is a real folder, so the path asked about does not itself end in a link, which would
  // bring the refusal for things that are not folders.
  folder("$RECYCLE.BIN/S-1-5-21/sub");
  folder("Respaldo");
  ASSERT_EQ(::symlink(t_.h("$RECYCLE.BIN/S-1-5-21").c_str(), t_.h("Respaldo/papelera").c_str()), 0);
  EXPECT_EQ(movable("T:\\Respaldo\\papelera\\sub"), "Esa carpeta no se puede mover.");
}

// The question is whether the base folder "Quorvane - movido" on that drive would itself be backed
// up, because folders moved there would then still be in the backup. The drive's root or the base
// folder as a backup root covers it; a sibling such as Respaldo does not.
TEST_F(Mover, ADrivesBaseFolderCoveredByTheBackup) {
  roots({"T:\\Respaldo"});
  folder("Respaldo");
  EXPECT_FALSE(backup_covers_drive("T"));
  roots({"T:\\"});
  EXPECT_TRUE(backup_covers_drive("T"));
  folder("Quorvane - movido");
  roots({"T:\\Quorvane - movido"});
  EXPECT_TRUE(backup_covers_drive("T"));
  roots({"T:\\Quorvane - movido\\Fotos"});  // below it: the base folder itself is not backed up
  folder("Quorvane - movido/Fotos");
  EXPECT_FALSE(backup_covers_drive("T"));
}

TEST_F(Mover, DestinationNamesAndTheUnfinishedCopyFound) {
  const std::string fuente = "T:\\Respaldo\\Fotos";
  EXPECT_EQ(plan_drive_move_destination(fuente, "Q")->destino, "Q:\\Quorvane - movido\\Fotos");  // no such drive
  EXPECT_FALSE(plan_drive_move_destination(fuente, "Q")->a_medias);
  // A drive's root has no last component to take a name from, so "carpeta" is used.
  EXPECT_EQ(plan_drive_move_destination("T:\\", "T")->destino, "T:\\Quorvane - movido\\carpeta");
  folder("Quorvane - movido/Fotos");
  auto p = plan_drive_move_destination(fuente, "T");
  // The plain name is taken by a folder that is not recognised as a copy of this source, so
  // numbering starts at (2).
  EXPECT_EQ(p->destino, "T:\\Quorvane - movido\\Fotos (2)");
  EXPECT_FALSE(p->a_medias);
  // Its own unfinished copy, named in other case with blanks and CR LF, wins over a free name.
  folder("Quorvane - movido/Fotos (3)");
  // Only the first line of the marker counts. It is compared without its surrounding blanks and
  // without regard to case, and the text after it is ignored.
  t_.escribir("Quorvane - movido/Fotos (3)/Quorvane - copia a medias.txt", "  t:\\RESPALDO\\fotos \r\n\r\nresto");
  // Frees the plain name, so that choosing "Fotos (3)" can only come from its marker.
  sh("rmdir " + q(t_.h("Quorvane - movido/Fotos")));
  p = plan_drive_move_destination(fuente, "T");
  EXPECT_EQ(p->destino, "T:\\Quorvane - movido\\Fotos (3)");
  EXPECT_TRUE(p->a_medias);
  // Markers that do not count: an empty first line, invalid text, a folder, another source, a link.
  const std::pair<std::string, std::string> no_cuentan[] = {
      {"\r\nT:\\Respaldo\\Fotos", "empty first line"},
      {"T:\\Respaldo\\Fotos\xff\r\n", "not UTF-8"},
      {"T:\\Respaldo\\Fotos\\Otra\r\n", "another source"},
      {"Respaldo\\Fotos\r\n", "relative"},
  };
  for (const auto& [datos, nombre] : no_cuentan) {
    // Each round overwrites the marker of the same folder. Once it no longer counts, the plan
    // falls back to the free plain name and leaves "Fotos (3)" alone.
    t_.escribir("Quorvane - movido/Fotos (3)/Quorvane - copia a medias.txt", datos);
    p = plan_drive_move_destination(fuente, "T");
    EXPECT_EQ(p->destino, "T:\\Quorvane - movido\\Fotos") << nombre;
    EXPECT_FALSE(p->a_medias) << nombre;
  }
  // The marker has to go first, because symlink() fails when the name already exists.
  sh("rm " + q(t_.h("Quorvane - movido/Fotos (3)/Quorvane - copia a medias.txt")));
  // The linked file holds the right source path, so being a link is the one reason left to ignore
  // it.
  t_.escribir("fuera.txt", "T:\\Respaldo\\Fotos\r\n");
  ASSERT_EQ(
      ::symlink(t_.h("fuera.txt").c_str(), t_.h("Quorvane - movido/Fotos (3)/Quorvane - copia a medias.txt").c_str()),
      0);
  EXPECT_FALSE(plan_drive_move_destination(fuente, "T")->a_medias) << "a link as marker";
  // A name that only begins like the folder's is no candidate.
  folder("Quorvane - movido/Fotosviejas");
  t_.escribir("Quorvane - movido/Fotosviejas/Quorvane - copia a medias.txt", "T:\\Respaldo\\Fotos\r\n");
  EXPECT_FALSE(plan_drive_move_destination(fuente, "T")->a_medias);
}

// What runs stopped at other points leave is taken up again: a copy without
// a marker (stopped in its delete phase) when it holds every file still at the
// source with its size and time, and a folder holding only a marker cut short.
TEST_F(Mover, CopiesLeftByRunsStoppedShortAreTakenUp) {
  const std::string fuente = "T:\\Respaldo\\Fotos";
  const std::string copia = t_.h("Quorvane - movido/Fotos");
  sh("mkdir -p " + q(t_.h("Respaldo/Fotos/sub")) + " " + q(t_.h("Quorvane - movido")) + " && echo uno > " +
     q(t_.h("Respaldo/Fotos/a.txt")) + " && echo dos > " + q(t_.h("Respaldo/Fotos/sub/b.txt")));
  // `estropear` spoils a fresh copy that also holds an original already deleted.
  const auto plan_with = [&](const std::string& estropear) {
    // Every call starts from a fresh copy, and `aparte` is removed too because the last row of the
    // table moves the copy there. cp -a keeps the file times, which the comparison with the source
    // needs. ya.txt exists only in the copy and plays the original that was already deleted.
    sh("rm -rf " + q(copia) + " " + q(t_.h("aparte")) + " && cp -a " + q(t_.h("Respaldo/Fotos")) + " " + q(copia) +
       " && echo tres > " + q(copia + "/ya.txt") + (estropear.empty() ? "" : " && " + estropear));
    return plan_drive_move_destination(fuente, "T");
  };
  auto p = plan_with("");
  EXPECT_EQ(p->destino, "T:\\Quorvane - movido\\Fotos");
  EXPECT_TRUE(p->a_medias);
  // `terminada` sets a complete copy, with only deletions left to do, apart from one whose copying
  // has to go on. `a_medias` is true for both.
  EXPECT_TRUE(p->terminada);
  // Each row breaks one condition while the name Fotos stays taken, so the plan must move on to
  // "Fotos (2)" as if the folder belonged to something else.
  const std::pair<std::string, const char*> no_cuentan[] = {
      {"rm " + q(copia + "/sub/b.txt"), "a file still at the source missing"},
      {"echo x >> " + q(copia + "/a.txt"), "another size"},
      {"touch -d 2001-01-01 " + q(copia + "/a.txt"), "another time"},
      {"echo x > " + q(copia + "/Quorvane - copia a medias.txt"), "another source's marker"},
      {"mv " + q(copia) + " " + q(t_.h("aparte")) + " && ln -s " + q(t_.h("aparte")) + " " + q(copia), "a link"},
  };
  for (const auto& [estropear, nombre] : no_cuentan) {
    p = plan_with(estropear);
    EXPECT_EQ(p->destino, "T:\\Quorvane - movido\\Fotos (2)") << nombre;
    EXPECT_FALSE(p->a_medias) << nombre;
  }
  // Only a marker, cut short: as much of this source's as reached the disk.
  sh("mkdir -p " + q(t_.h("Quorvane - movido/Fotos (4)")));
  // Both texts are beginnings of "T:\Respaldo\Fotos", the empty one included. That is enough here
  // because the folder holds nothing but the marker.
  for (const char* corto : {"", "T:\\Resp"}) {
    t_.escribir("Quorvane - movido/Fotos (4)/Quorvane - copia a medias.txt", corto);
    // Spoils the unmarked copy in Fotos, which would otherwise be a candidate as well.
    p = plan_with("rm " + q(copia + "/a.txt"));
    EXPECT_EQ(p->destino, "T:\\Quorvane - movido\\Fotos (4)") << corto;
    EXPECT_TRUE(p->a_medias) << corto;
    EXPECT_FALSE(p->terminada) << corto;
  }
  // "T:\Otra" is not a beginning of this source's path, so the folder may belong to another move
  // and is left alone.
  t_.escribir("Quorvane - movido/Fotos (4)/Quorvane - copia a medias.txt", "T:\\Otra");
  EXPECT_FALSE(plan_with("rm " + q(copia + "/a.txt"))->a_medias);
}

TEST_F(Mover, TheFreeNameSearchEnds) {
  // seq and sed make the names "Fotos (2)" to "Fotos (9999)", and xargs splits only at line breaks
  // because the names hold blanks. With the plain Fotos that makes 9999 taken names.
  sh("mkdir -p " + q(t_.h("Quorvane - movido/Fotos")) + " && cd " + q(t_.h("Quorvane - movido")) +
     " && seq 2 9999 | sed 's/.*/Fotos (&)/' | xargs -d '\\n' mkdir");
  // The search stops at 9999 and gives no plan, although "Fotos (10000)" would be free. Removing
  // the last folder makes that very name the answer.
  EXPECT_EQ(plan_drive_move_destination("T:\\Respaldo\\Fotos", "T"), std::nullopt);
  sh("rmdir " + q(t_.h("Quorvane - movido/Fotos (9999)")));
  EXPECT_EQ(plan_drive_move_destination("T:\\Respaldo\\Fotos", "T")->destino, "T:\\Quorvane - movido\\Fotos (9999)");
  EXPECT_EQ(no_free_name_refusal("T"), "No queda un nombre libre en T:\\Quorvane - movido.");
}

TEST_F(Mover, LinkingTheOldPlace) {
  folder("Quorvane - movido/Fotos");
  t_.escribir("Quorvane - movido/Fotos/a.jpg", "foto");
  // Written in another case than on disk: the base folder's name is recognised regardless of case.
  const std::string movida = "T:\\QUORVANE - MOVIDO\\Fotos";
  const std::string incompleta = "La carpeta movida no está completa: no se puede dejar el acceso.";
  // Refused before anything is touched.
  EXPECT_EQ(link_old_place("Respaldo\\Fotos", movida), "Ahí no se puede dejar un acceso.");
  EXPECT_EQ(link_old_place("T:\\Respaldo\\..\\Fotos", movida), "Ahí no se puede dejar un acceso.");
  EXPECT_EQ(link_old_place("T:\\$Recycle.Bin\\Fotos", movida), "Ahí no se puede dejar un acceso.");
  folder("Quorvane - movido/Fotos/Dentro");
  // The folder exists but lies one level too deep to be a moved folder. The next call names one
  // that does not exist, and both get the same refusal.
  EXPECT_EQ(link_old_place("T:\\Respaldo\\Fotos", "T:\\Quorvane - movido\\Fotos\\Dentro"), incompleta);
  EXPECT_EQ(link_old_place("T:\\Respaldo\\Fotos", "T:\\Quorvane - movido\\Nada"), incompleta);
  // A marker inside means that the copying never ended, so linking to the folder could hide
  // missing files.
  t_.escribir("Quorvane - movido/Fotos/Quorvane - copia a medias.txt", "T:\\Respaldo\\Fotos\r\n");
  EXPECT_EQ(link_old_place("T:\\Respaldo\\Fotos", movida), incompleta);
  sh("rm " + q(t_.h("Quorvane - movido/Fotos/Quorvane - copia a medias.txt")));
  // The old place recreated with a file in it.
  folder("Respaldo/Fotos");
  t_.escribir("Respaldo/Fotos/nuevo.txt", "n");
  EXPECT_EQ(link_old_place("T:\\Respaldo\\Fotos", movida),
            "En T:\\Respaldo\\Fotos ya hay archivos nuevos: muévelos primero o bórralos, y prueba de nuevo.");
  // The refusal must leave the new file as it was.
  EXPECT_EQ(t_.leer("Respaldo/Fotos/nuevo.txt"), "n");
  // Present, empty and read-only: removed, then the junction.
  sh("rm " + q(t_.h("Respaldo/Fotos/nuevo.txt")));
  // Windows does not remove a folder that has the read-only attribute, so the attribute has to be
  // dealt with before the link can take its place.
  win::SetFileAttributesW("T:\\Respaldo\\Fotos", win::kFileAttributeReadonly | win::kFileAttributeDirectory);
  EXPECT_EQ(link_old_place("T:\\Respaldo\\Fotos", movida), std::nullopt);
  // The slash at the end makes ls list what the link leads to. "Dentro" is the subfolder made
  // earlier in this test.
  EXPECT_EQ(sh("ls " + q(t_.h("Respaldo/Fotos/"))), "Dentro\na.jpg\n");
  // Again: the junction's listing shows the moved files.
  EXPECT_EQ(link_old_place("T:\\Respaldo\\Fotos", movida),
            "En T:\\Respaldo\\Fotos ya hay archivos nuevos: muévelos primero o bórralos, y prueba de nuevo.");
  // The old place gone: the junction is made directly.
  folder("Respaldo/Otra");
  sh("rmdir " + q(t_.h("Respaldo/Otra")));
  EXPECT_EQ(link_old_place("T:\\Respaldo\\Otra", movida), std::nullopt);
  struct stat st;
  // lstat looks at the link itself, where stat would follow it and report a folder. On the host
  // side the junction is a symbolic link.
  ASSERT_EQ(::lstat(t_.h("Respaldo/Otra").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(Mover, WhichHalfDoneCopiesMayGo) {
  const std::string no_es = "Esa carpeta no es una copia a medias de Quorvane.";
  const std::string unica = "El original ya no está: esta copia puede ser la única. No se borra.";
  folder("Respaldo/Fotos");
  t_.escribir("Respaldo/Fotos/a.jpg", "a");
  // A source that exists but holds no files, for the DeVacia row below.
  folder("Respaldo/Vacia");
  // Every copy made here also holds a.jpg, so the markers that are empty or unreadable stand
  // beside real data and do not make the folder discardable.
  const auto copia = [&](const std::string& nombre, const std::string& marcador) {
    folder("Quorvane - movido/" + nombre);
    t_.escribir("Quorvane - movido/" + nombre + "/a.jpg", "a");
    t_.escribir("Quorvane - movido/" + nombre + "/Quorvane - copia a medias.txt", marcador);
  };
  copia("Bien", " t:\\respaldo\\FOTOS \r\nresto");
  copia("Relativa", "Respaldo\\Fotos\r\n");
  copia("Vacio", "");
  copia("NoUtf8", "T:\\Respaldo\\Fotos\xfe\r\n");
  copia("Perdida", "T:\\Respaldo\\YaNoEsta\r\n");
  copia("DeVacia", "T:\\Respaldo\\Vacia\r\n");
  folder("Quorvane - movido/Completa");
  folder("Quorvane - movido/Carpeta/Quorvane - copia a medias.txt");
  folder("Quorvane - movido/Bien/Dentro");
  // A valid marker two levels below the base folder: the depth alone must refuse it.
  t_.escribir("Quorvane - movido/Bien/Dentro/Quorvane - copia a medias.txt", "T:\\Respaldo\\Fotos\r\n");
  // Leads to Bien, which may be discarded, so only its being a link refuses it.
  ASSERT_EQ(::symlink(t_.h("Quorvane - movido/Bien").c_str(), t_.h("Quorvane - movido/Enlace").c_str()), 0);
  // nullopt means that the copy may be thrown away. That needs a real folder directly below the
  // base folder, a marker naming a full path, and a source that still holds something. If the
  // source is gone, or is there but empty as in DeVacia, the copy may be the last one and is kept.
  // Unlike is_moved_folder_path(), this check wants the base folder's name in its exact case.
  const std::pair<std::string, std::optional<std::string>> casos[] = {
      {"T:\\Quorvane - movido\\Bien", std::nullopt},
      {"T:\\QUORVANE - MOVIDO\\Bien", no_es},  // names are exact, as on disk
      {"T:\\Quorvane - movido\\Bien\\Dentro", no_es},
      {"T:\\Quorvane - movido\\..\\Quorvane - movido\\Bien", no_es},
      {"\\\\servidor\\share\\Quorvane - movido\\Bien", no_es},
      {"T:\\Quorvane - movido\\Relativa", no_es},
      {"T:\\Quorvane - movido\\Vacio", no_es},
      {"T:\\Quorvane - movido\\NoUtf8", no_es},
      {"T:\\Quorvane - movido\\Completa", no_es},
      {"T:\\Quorvane - movido\\Carpeta", no_es},
      {"T:\\Quorvane - movido\\Enlace", no_es},
      {"T:\\Quorvane - movido\\Perdida", unica},
      {"T:\\Quorvane - movido\\DeVacia", unica},
  };
  for (const auto& [ruta, esperado] : casos) EXPECT_EQ(check_discardable_copy(ruta), esperado) << ruta;
}

}  // namespace
