#pragma once
// Application folder walks: a measuring walk sums the file sizes below a
// folder, a quick one (two levels down) only looks for programs, both
// bounded in time; eight workers share one job list.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "apps/ultimo_uso.h"
#include "win/reloj.h"

namespace apps {

struct FolderSizeJob {
  std::string folder;
  std::uint64_t app_index = 0;
  bool size_wanted = false;
};

struct FolderWalkResult {
  std::optional<std::int64_t> latest_use;
  std::uint64_t bytes = 0;
  bool complete = true;
};

struct FolderSizeResult {
  std::uint64_t app_index = 0;
  bool measured = false;
  FolderWalkResult walk;
};

inline constexpr unsigned kTrabajadores = 8;
inline constexpr auto kPlazoPasada = std::chrono::seconds(15);
inline constexpr auto kPlazoMedida = std::chrono::seconds(4);
inline constexpr auto kPlazoRapido = std::chrono::milliseconds(300);
// Past the pass deadline by this much no walk starts at all, so a long job
// list cannot hold the answer for minutes.
inline constexpr auto kGraciaPasada = std::chrono::seconds(5);

// What the workers of one pass share.
struct SizePass {
  const std::vector<FolderSizeJob>* jobs = nullptr;
  std::atomic<std::size_t> next{0};
  win::Monotono::time_point deadline;
  const AppLastUse* uso = nullptr;
  std::mutex m;
  std::vector<FolderSizeResult> results;
};

// Size-wanted jobs first, order kept within each group.
void sort_size_jobs(std::vector<FolderSizeJob>& jobs);
// One worker: takes jobs until none is left.
void measure_app_folders(SizePass& pass);
// Walks one folder (depth first, reparse points skipped).
FolderWalkResult walk_app_folder(const std::string& folder, bool medir, win::Monotono::time_point deadline,
                                 const std::map<std::string, std::int64_t>& by_program_name);
// The whole pass: deadline 15 s from now, eight workers (a worker that
// cannot be started runs on the calling thread), all joined.
std::vector<FolderSizeResult> run_size_pass(const std::vector<FolderSizeJob>& jobs, const AppLastUse& uso);

}  // namespace apps
