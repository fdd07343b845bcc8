// App links, the requested folder and screen, the run-mode table.
#include <gtest/gtest.h>

#include "app/enlaces.h"
#include "app/fake_shell.h"
#include "app/modos.h"

using namespace app;
using V = std::vector<std::string>;

TEST(EnlacesDeLaApp, PantallaNombrada) {
  const std::pair<const char*, std::optional<std::string>> casos[] = {
      {"quorvane://abrir/discos", "discos"},
      {"quorvane://abrir/discos/", "discos"},
      {"quorvane://abrir/discos///", "discos"},
      {"quorvane://abrir/DISCOS", "discos"},
      {"  \"quorvane://abrir/historial\"  ", "historial"},
      {"quorvane://abrir/", std::nullopt},
      {"quorvane://abrir///", std::nullopt},
      {"quorvane://abrir/discos?x=1", std::nullopt},
      {"quorvane://abrir/discos/otra", std::nullopt},
      {"QUORVANE://abrir/discos", std::nullopt},
      {"quorvane://abrir/ajustes", std::nullopt},
  };
  for (const auto& [a, esperado] : casos) EXPECT_EQ(handle_deep_link(a), esperado) << a;
}

TEST(EnlacesDeLaApp, CarpetaPedida) {
  const std::pair<const char*, const char*> casos[] = {{"D:", "D:\\"},   {" \"D:\" ", "D:\\"},
                                                       {"D:\\", "D:\\"}, {"C:\\Users\\ana", "C:\\Users\\ana"},
                                                       {"\"\"", ""},     {"  ", ""}};
  for (const auto& [a, e] : casos) EXPECT_EQ(normalize_requested_folder(a), e) << a;

  struct Caso {
    V args;
    std::optional<std::string> carpeta, pantalla;
  };
  const Caso pedidos[] = {
      {{"q.exe", "--analizar", "D:"}, "D:\\", std::nullopt},
      {{"q.exe", "quorvane://abrir/discos", "--analizar", "D:"}, std::nullopt, "discos"},
      {{"q.exe", "--analizar"}, std::nullopt, std::nullopt},
      {{"q.exe", "--analizar", "C:\\a", "--analizar", "C:\\b"}, "C:\\a", std::nullopt},
      {{"q.exe", "quorvane://abrir/nada", "quorvane://abrir/evolucion"}, std::nullopt, "evolucion"},
      {{"q.exe", "QUORVANE://abrir/discos", "--analizar", "E:"}, "E:\\", std::nullopt},
      {{"q.exe", "quorvane:raro", "--analizar", "E:"}, std::nullopt, std::nullopt},
  };
  for (const auto& c : pedidos) {
    Pedido p = requested_from_arguments(c.args);
    EXPECT_EQ(p.carpeta, c.carpeta) << c.args[1];
    EXPECT_EQ(p.pantalla, c.pantalla) << c.args[1];
  }
}

TEST(SegundaCopia, TraeLaVentanaYAvisaALaPagina) {
  FakeShell s;
  on_second_instance(s, {"q.exe", "--analizar", "D:"});
  EXPECT_EQ(s.pasos(), (V{"mostrar", "restaurar", "enfocar"}));
  ASSERT_EQ(s.eventos().size(), 1u);
  EXPECT_EQ(s.eventos()[0].nombre, "analizar-carpeta");
  EXPECT_EQ(s.eventos()[0].payload, "D:\\");

  FakeShell t;
  // A link with blanks inside its quotes names a screen without counting as a link.
  on_second_instance(t, {"q.exe", "--analizar", "D:", " quorvane://abrir/discos"});
  ASSERT_EQ(t.eventos().size(), 2u);
  EXPECT_EQ(t.eventos()[0].nombre, "analizar-carpeta");
  EXPECT_EQ(t.eventos()[1].nombre, "abrir-pantalla");

  FakeShell sin;
  sin.sin_ventana = true;
  on_second_instance(sin, {"q.exe", "quorvane://abrir/historial"});
  EXPECT_TRUE(sin.pasos().empty());
  ASSERT_EQ(sin.eventos().size(), 1u);
  EXPECT_EQ(sin.eventos()[0].payload, "historial");
}

TEST(ModosDeArranque, TablaDeModos) {
  struct Caso {
    V args;
    Modo modo;
  };
  const Caso casos[] = {
      {{"q"}, Modo::ventana},
      {{"q", "analizar"}, Modo::terminal},
      {{"q", "Analizar"}, Modo::ventana},
      {{"q", "--analizar"}, Modo::ventana},
      {{"q", "-V"}, Modo::terminal},
      {{"q", "--version", "x"}, Modo::terminal},
      {{"q", "--mft", "pipe"}, Modo::ventana},
      {{"q", "--mft", "pipe", "C"}, Modo::mft},
      {{"q", "--MFT", "pipe", "C"}, Modo::ventana},
      {{"q", "--prueba", "salida.json"}, Modo::ventana},
      {{"q", "--prueba", "salida.json", "C:\\"}, Modo::prueba},
      {{"q", "--superficie", "1", "p", "0"}, Modo::ventana},
      {{"q", "--superficie", "1", "p", "0", "100"}, Modo::superficie},
      {{"q", "--probar-aviso", "de", "mas"}, Modo::probar_aviso},
      {{"q", "--segundo-plano"}, Modo::segundo_plano},
      {{"q", "--salud"}, Modo::ventana},
      {{"q", "--salud", "s.json"}, Modo::salud},
      {{"q", "--salud=s.json"}, Modo::ventana},
      {{"q", "quorvane://abrir/discos"}, Modo::ventana},
  };
  for (const auto& c : casos) EXPECT_EQ(choose_run_mode(c.args), c.modo) << c.args.back();

  unsigned long long v = 0;
  EXPECT_TRUE(parse_decimal_u64("+18446744073709551615", v));
  EXPECT_EQ(v, 18446744073709551615ULL);
  for (const char* malo : {"", "+", "-1", "18446744073709551616", "1x", "++1", " 1"})
    EXPECT_FALSE(parse_decimal_u64(malo, v)) << malo;
}
