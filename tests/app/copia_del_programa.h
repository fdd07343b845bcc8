#pragma once
// One started copy of the built program, its output piped and its error
// output read back whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "comun/guardia.h"
#include "mundo.h"

namespace prueba {

class CopiaDelPrograma {
 public:
  using Entorno = std::vector<std::pair<std::string, std::string>>;

  // No browser is ever opened; `entorno` comes on top of that.
  // `programa`: a program of the build's bin folder, or a host path.
  CopiaDelPrograma(const std::vector<std::string>& argumentos, const Entorno& entorno = {},
                   const std::string& programa = "quorvane") {
    win::InicioProceso i;
    i.programa =
        std::filesystem::path(programa).is_absolute() ? *win::windows_path(programa) : programa_del_build(programa);
    i.argumentos = argumentos;
    i.errores = win::Manejador::tuberia;
    i.entorno = entorno;
    i.entorno.emplace_back("QUORVANE_NAVEGADOR", "ninguno");
    auto p = win::Proceso::CreateProcessW(i);
    EXPECT_TRUE(p) << p.error();
    if (!p) return;
    proceso_ = *p;
    // Reads of its output end by five minutes, whatever the copy does.
    guardia_ = std::make_unique<Guardia>(*p, std::chrono::seconds(300), "the program");
    salida_ = proceso_->take_stdout();
    auto e = proceso_->take_stderr();
    lector_ = std::thread([this, t = std::move(e)]() mutable {
      if (t)
        if (auto r = t->read_to_end()) errores_ = *r;
    });
  }
  CopiaDelPrograma(const CopiaDelPrograma&) = delete;
  CopiaDelPrograma& operator=(const CopiaDelPrograma&) = delete;
  ~CopiaDelPrograma() {
    if (proceso_ && proceso_->WaitForSingleObject(0) != win::kWaitObject0) proceso_->TerminateProcess(9);
    if (lector_.joinable()) lector_.join();
  }

  // One line of its output; empty at its end.
  std::string linea() {
    std::string r;
    char c;
    while (salida_ && salida_->ReadFile(&c, 1).valor_o(0) == 1 && c != '\n') r += c;
#ifdef _WIN32
    // The console's text mode ends each line with "\r\n".
    if (!r.empty() && r.back() == '\r') r.pop_back();
#endif
    return r;
  }
  // The rest of its output.
  std::string todo() { return salida_ ? salida_->read_to_end().valor_o("") : ""; }
  // The exit code; a copy still running after two minutes is ended and fails the test.
  int fin() {
    if (!proceso_) return -1;
    if (proceso_->WaitForSingleObject(120000) != win::kWaitObject0) {
      ADD_FAILURE() << "the program did not end";
      proceso_->TerminateProcess(9);
    }
    if (lector_.joinable()) lector_.join();
    return static_cast<int>(proceso_->GetExitCodeProcess().valor_o(999));
  }
  const std::string& errores() const { return errores_; }
  win::Proceso* proceso() { return proceso_ ? &*proceso_ : nullptr; }

 private:
  std::optional<win::Proceso> proceso_;
  std::unique_ptr<Guardia> guardia_;
  std::optional<win::Tuberia> salida_;
  std::thread lector_;
  std::string errores_;
};

}  // namespace prueba
