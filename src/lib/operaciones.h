#pragma once
// The exclusive-operation guard: at most one changing operation at a time,
// and none at all in an elevated process.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lib {

// What an operation that may proceed holds; its title stays listed until the
// guard is released or destroyed (every exit of the body, exceptions included).
class OperationGuard {
 public:
  OperationGuard(OperationGuard&& otro) noexcept;
  OperationGuard& operator=(OperationGuard&& otro) noexcept;
  OperationGuard(const OperationGuard&) = delete;
  OperationGuard& operator=(const OperationGuard&) = delete;
  ~OperationGuard();

  const std::string& titulo() const { return titulo_; }
  bool activa() const { return activa_; }
  void release();  // idempotent

 private:
  friend struct AccesoGuardia;
  explicit OperationGuard(std::string titulo) : titulo_(std::move(titulo)), activa_(true) {}
  std::string titulo_;
  bool activa_ = false;
};

// A guard, or the refusal text in the user's language.
struct PermisoOperacion {
  std::optional<OperationGuard> guardia;
  std::string rechazo;
  explicit operator bool() const { return guardia.has_value(); }
};

// The title comes already in the user's language (pick_language_text).
PermisoOperacion begin_exclusive_operation(std::string titulo);
// The surface test's own check: same list and lock, no elevation refusal.
PermisoOperacion begin_surface_test_operation(std::string titulo);
// The start-up settling's: same list and lock, no elevation refusal (it
// finishes what an earlier run began, as that run would have).
PermisoOperacion begin_settling_operation(std::string titulo);
// Removes the first listed title equal to this one, byte for byte.
void end_exclusive_operation(std::string_view titulo);
void release_operation_guard(OperationGuard guardia);

// RunningOperations, in list order (operacion_en_curso, close request, tray).
std::vector<std::string> running_operations();
bool operation_running();

}  // namespace lib
