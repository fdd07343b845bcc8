/*
 * Keeps a process-wide list of the operation under way and refuses to start another while it holds
 * a title. The begin functions go through one shared check that either lists the title and hands
 * back a guard owning that entry, or answers a refusal naming the title already listed. The guard
 * takes its title off the list when released or destroyed, which lets the next operation in. One
 * mutex covers each access to the list.
 */
#include "lib/operaciones.h"

#include <mutex>

#include "idioma/idioma.h"
#include "win/token.h"

namespace lib {
namespace {

std::mutex mutex_operaciones;
// Holds at most one title, since the only append happens after finding it empty.
std::vector<std::string> operaciones_en_curso;  // RunningOperations

// Fills the first "{}" only and returns a template without one unchanged; braces inside the value
// are not expanded again.
std::string replace_braces(std::string plantilla, std::string_view valor) {
  auto p = plantilla.find("{}");
  if (p != std::string::npos) plantilla.replace(p, 2, valor);
  return plantilla;
}

}  // namespace

// Stays outside the unnamed namespace because the guard's friend declaration names
// lib::AccesoGuardia; a type in there would be a different one, without access to the private
// constructor.
struct AccesoGuardia {
  static OperationGuard make(std::string titulo) { return OperationGuard(std::move(titulo)); }
};

// The source becomes inactive, so its destructor leaves the entry to the new owner.
OperationGuard::OperationGuard(OperationGuard&& otro) noexcept
    : titulo_(std::move(otro.titulo_)), activa_(std::exchange(otro.activa_, false)) {}

OperationGuard& OperationGuard::operator=(OperationGuard&& otro) noexcept {
  if (this != &otro) {
    // Gives up its own entry before taking the other's; otherwise the overwritten title would stay
    // listed and block later operations.
    release();
    titulo_ = std::move(otro.titulo_);
    activa_ = std::exchange(otro.activa_, false);
  }
  return *this;
}

OperationGuard::~OperationGuard() { release(); }

void OperationGuard::release() {
  if (!activa_) return;
  activa_ = false;
  end_exclusive_operation(titulo_);
}

// The test-and-append under the lock; the refusal text is built outside it.
template <class Rechazo>
PermisoOperacion list_if_free(std::string titulo, Rechazo rechazo) {
  std::unique_lock<std::mutex> g(mutex_operaciones);
  if (!operaciones_en_curso.empty()) {
    // Copied because the entry may be erased once the lock is dropped.
    std::string primera = operaciones_en_curso.front();
    g.unlock();
    return {std::nullopt, rechazo(primera)};
  }
  operaciones_en_curso.push_back(titulo);
  return {AccesoGuardia::make(std::move(titulo)), {}};
}

PermisoOperacion begin_exclusive_operation(std::string titulo) {
  // A failed token query counts as not elevated.
  if (win::token_is_elevated().value_or(false)) {
    // Refused before anything is listed, so there is no entry to remove.
    return {std::nullopt,
            idioma::pick_language_text(
                "Quorvane está abierta como administrador: por seguridad, así no borra ni mueve nada. "
                "Ciérrala y ábrela de la forma normal.",
                "Quorvane is running as administrator: for safety it doesn't delete or move anything that way. "
                "Close it and open it normally.")};
  }
  return list_if_free(std::move(titulo), [](const std::string& primera) {
    return replace_braces(idioma::pick_language_text("Espera a que termine lo que se está haciendo (\"{}\").",
                                                     "Wait for the current task to finish (\"{}\")."),
                          primera);
  });
}

static std::string wait_for_other(const std::string& primera) {
  return idioma::fill_text_placeholders("Espera a que termine lo que se está haciendo (\"{otra}\").",
                                        "Wait for the current task to finish (\"{otra}\").", {{"otra", primera}});
}

PermisoOperacion begin_surface_test_operation(std::string titulo) {
  return list_if_free(std::move(titulo), wait_for_other);
}

PermisoOperacion begin_settling_operation(std::string titulo) {
  return list_if_free(std::move(titulo), wait_for_other);
}

void end_exclusive_operation(std::string_view titulo) {
  // The mutex is not recursive: calling this, or releasing an active guard, with it held would
  // deadlock.
  std::lock_guard<std::mutex> g(mutex_operaciones);
  for (auto it = operaciones_en_curso.begin(); it != operaciones_en_curso.end(); ++it) {
    if (*it == titulo) {
      operaciones_en_curso.erase(it);
      return;
    }
  }
}

void release_operation_guard(OperationGuard guardia) { guardia.release(); }

std::vector<std::string> running_operations() {
  std::lock_guard<std::mutex> g(mutex_operaciones);
  return operaciones_en_curso;
}

bool operation_running() {
  // Only a snapshot; to start work, rely on a begin function, which checks and lists under one
  // lock.
  std::lock_guard<std::mutex> g(mutex_operaciones);
  return !operaciones_en_curso.empty();
}

}  // namespace lib
