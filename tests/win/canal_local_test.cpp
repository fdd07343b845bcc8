// The per-user channel of the single-instance hand-over, on either system.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <algorithm>
#include <thread>
#include <string>
#include <vector>

#include "win/entorno.h"
#include "win/tuberia_local.h"

namespace {

// A name of this test run alone, so parallel runs never meet.
std::string nombre(const char* caso) {
  return std::string("prueba-") + caso + "-" + std::to_string(win::GetCurrentProcessId());
}

struct Recibidos {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> mensajes;
  void poner(std::string s) {
    std::lock_guard l(m);
    mensajes.push_back(std::move(s));
    cv.notify_all();
  }
  std::vector<std::string> esperar(std::size_t n) {
    std::unique_lock l(m);
    cv.wait(l, [&] { return mensajes.size() >= n; });
    return mensajes;
  }
};

TEST(CanalLocal, OneHolderHearsWholeMessagesInOrder) {
  const std::string n = nombre("uno");
  EXPECT_EQ(win::enviar_a_canal(n, "nadie"), win::kErrorFileNotFound);
  auto canal = win::CanalLocal::escuchar(n);
  ASSERT_TRUE(canal) << canal.error();
  // A second launch finds the name taken while the first lives.
  auto otro = win::CanalLocal::escuchar(n);
  ASSERT_FALSE(otro);
  EXPECT_EQ(otro.error(), win::kErrorAlreadyExists);

  Recibidos r;
  canal->atender([&](std::string m) { r.poner(std::move(m)); });
  // Longer than any pipe or socket buffer: it arrives whole, bytes as sent.
  std::string grande(700000, '\0');
  for (std::size_t i = 0; i < grande.size(); ++i) grande[i] = static_cast<char>(i * 7 + i / 251);
  const std::vector<std::string> enviados = {"--abrir C:\\Users\\ana\\Fotos", "", grande, "ñandú ✓"};
  for (const auto& m : enviados) EXPECT_EQ(win::enviar_a_canal(n, m), win::kErrorSuccess);
  EXPECT_EQ(r.esperar(enviados.size()), enviados);

  // Gone with its holder: nobody listens, and the name is free again.
  canal = win::CanalLocal::escuchar(nombre("otro"));
  ASSERT_TRUE(canal);
  EXPECT_EQ(win::enviar_a_canal(n, "tarde"), win::kErrorFileNotFound);
  auto de_nuevo = win::CanalLocal::escuchar(n);
  EXPECT_TRUE(de_nuevo) << de_nuevo.error();
}

// Launches at the same moment: each message is heard once, none lost.
TEST(CanalLocal, SendersAtOnceAreEachHeard) {
  const std::string n = nombre("varios");
  auto canal = win::CanalLocal::escuchar(n);
  ASSERT_TRUE(canal) << canal.error();
  Recibidos r;
  canal->atender([&](std::string m) { r.poner(std::move(m)); });
  std::vector<std::string> enviados;
  for (int h = 0; h < 4; ++h)
    for (int k = 0; k < 5; ++k) enviados.push_back("hilo " + std::to_string(h) + " mensaje " + std::to_string(k));
  std::vector<std::thread> hilos;
  std::vector<win::CodigoError> codigos(enviados.size(), 1);
  for (int h = 0; h < 4; ++h)
    hilos.emplace_back([&, h] {
      for (int k = 0; k < 5; ++k) codigos[h * 5 + k] = win::enviar_a_canal(n, enviados[h * 5 + k]);
    });
  for (auto& h : hilos) h.join();
  for (auto c : codigos) EXPECT_EQ(c, win::kErrorSuccess);
  auto oidos = r.esperar(enviados.size());
  std::sort(oidos.begin(), oidos.end());
  std::sort(enviados.begin(), enviados.end());
  EXPECT_EQ(oidos, enviados);
}

}  // namespace
