#pragma once
// A per-user local channel by name, for the single-instance hand-over. On
// Windows a named pipe whose name holds the user's SID, open to this user
// alone and to local clients; on Linux a Unix domain socket in a private
// folder (mode 0700, owned by this user) below /run/user/<uid>, else /tmp,
// whatever the process's environment names, so every launch of the user
// finds it. Only a peer of the same user is heard (its process's user on
// Windows, its uid on Linux), and a message is at most 1 MiB.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "win/resultado.h"

namespace win {

class CanalLocal {
 public:
  CanalLocal(CanalLocal&&) noexcept;
  CanalLocal& operator=(CanalLocal&&) noexcept;
  CanalLocal(const CanalLocal&) = delete;
  CanalLocal& operator=(const CanalLocal&) = delete;
  ~CanalLocal();  // stops listening and removes the socket

  // Claims the name. ERROR_ALREADY_EXISTS when another live process holds it
  // (a socket left by a dead one is taken over).
  static Resultado<CanalLocal> escuchar(std::string_view nombre);

  // Serves on a thread of its own: each whole message (the sender's bytes up
  // to its end) goes to the handler, on that thread.
  void atender(std::function<void(std::string mensaje)> manejador);

 private:
  CanalLocal() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Sends one message to the holder of the name and waits for it to be taken.
// ERROR_FILE_NOT_FOUND when nobody listens.
CodigoError enviar_a_canal(std::string_view nombre, std::string_view mensaje);

}  // namespace win
