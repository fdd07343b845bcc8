/*
 * Walks application folders to sum file sizes and to find the latest use of the programs inside,
 * within time limits. run_size_pass starts workers that draw jobs from a shared counter and append
 * results under a lock. Jobs should be sorted first, because those reached after the pass deadline
 * are no longer measured.
 */
#include "apps/tamanos.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "apps/rutas.h"
#include "win/archivos.h"
#include "lib/ascii.h"

namespace apps {

void sort_size_jobs(std::vector<FolderSizeJob>& jobs) {
  std::stable_sort(jobs.begin(), jobs.end(),
                   [](const FolderSizeJob& a, const FolderSizeJob& b) { return a.size_wanted && !b.size_wanted; });
}

FolderWalkResult walk_app_folder(const std::string& folder, bool medir, win::Monotono::time_point deadline,
                                 const std::map<std::string, std::int64_t>& by_program_name) {
  FolderWalkResult r;
  std::vector<std::pair<std::string, unsigned>> pila{{folder, 0}};
  while (!pila.empty()) {
    auto [carpeta, nivel] = std::move(pila.back());
    pila.pop_back();
    // The clock is read once per folder taken from the stack, so listing one very large folder can
    // overrun the deadline.
    if (win::monotono() > deadline) {
      r.complete = false;
      return r;
    }
    auto h = win::FindFirstFileExW(carpeta, win::DatosListado::tamanos);
    if (!h) continue;
    win::WIN32_FIND_DATAW e;
    while (h->FindNextFileW(e)) {
      // Following links could loop or count files that lie outside the folder.
      if (e.dwFileAttributes & win::kFileAttributeReparsePoint) continue;
      if (e.dwFileAttributes & win::kFileAttributeDirectory) {
        // A quick walk lists levels 0, 1 and 2, the start folder being level 0.
        if (medir || nivel < 2) pila.emplace_back(carpeta + "\\" + e.cFileName, nivel + 1);
        continue;
      }
      r.bytes += e.nFileSize;
      if (by_program_name.empty()) continue;
      const std::string n = lib::ascii_upper(e.cFileName);
      // Running an uninstaller or updater does not count as using the application.
      if (n.size() < 4 || n.compare(n.size() - 4, 4, ".EXE") != 0 || is_installer_program_name(n)) continue;
      if (auto it = by_program_name.find(n); it != by_program_name.end())
        r.latest_use = later(r.latest_use, it->second);
    }
  }
  return r;
}

void measure_app_folders(SizePass& pass) {
  const auto& jobs = *pass.jobs;
  for (;;) {
    // The atomic increment gives each job to exactly one worker.
    const std::size_t i = pass.next.fetch_add(1);
    if (i >= jobs.size()) return;
    const auto ahora = win::monotono();
    if (ahora > pass.deadline + kGraciaPasada) continue;
    const auto& job = jobs[i];
    FolderSizeResult r;
    r.app_index = job.app_index;
    if (job.size_wanted && ahora < pass.deadline) {
      r.measured = true;
      r.walk =
          walk_app_folder(job.folder, true, std::min(ahora + kPlazoMedida, pass.deadline), pass.uso->by_program_name);
    } else if (pass.uso->by_program_name.empty()) {
      continue;
    } else {
      // Also reached by jobs that wanted a size but came too late; measured stays false, so the
      // caller ignores their bytes.
      r.walk = walk_app_folder(job.folder, false, ahora + kPlazoRapido, pass.uso->by_program_name);
    }
    std::lock_guard<std::mutex> g(pass.m);
    pass.results.push_back(std::move(r));
  }
}

std::vector<FolderSizeResult> run_size_pass(const std::vector<FolderSizeJob>& jobs, const AppLastUse& uso) {
  SizePass pass;
  pass.jobs = &jobs;
  pass.uso = &uso;
  pass.deadline = win::monotono() + kPlazoPasada;
  std::vector<std::thread> hilos;
  for (unsigned i = 0; i < kTrabajadores; ++i) {
    // If a thread cannot start, those already running still empty the whole list.
    try {
      hilos.emplace_back([&pass] { measure_app_folders(pass); });
    } catch (const std::system_error&) {
      break;
    }
  }
  // Without any worker the calling thread does the work.
  if (hilos.empty()) measure_app_folders(pass);
  // The workers use pass, a local variable, so all must end before results is moved out.
  for (auto& h : hilos) h.join();
  return std::move(pass.results);
}

}  // namespace apps
