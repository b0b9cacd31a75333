// Micro-benchmarks of the file list: the patterns of a command line read
// into the list and sorted, for 256 names and for 20,000, by name and by
// extension, as a shell hands them over (one pattern a file) and as one
// pattern a folder; and the sort alone. The folders are made once, in a
// temporary directory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "files/file_list.h"

namespace {

// Names as a source tree has them: a few extensions, no order; the folders
// of the "across folders" shape hold the same names each.
struct NameFolders {
  std::string root;
  std::vector<std::string> one_per_file;    // what "flat*/*" or "tree/*/*" expands to
  std::vector<std::string> one_per_folder;  // "flat*/*" or "tree/*/*" unexpanded, per folder
};

void touch(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) std::abort();
  close(fd);
}

std::string bench_root() {
  static const std::string root = [] {
    char name[] = "/tmp/formprnt-bench-XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    std::atexit([] { std::filesystem::remove_all(bench_root()); });
    return std::string(name);
  }();
  return root;
}

// files names in folders folders (the same names in each).
const NameFolders& folders_of(int files, int folders) {
  static std::vector<std::pair<std::pair<int, int>, NameFolders>> made;
  for (const auto& [key, value] : made) {
    if (key == std::make_pair(files, folders)) return value;
  }
  NameFolders result;
  char text[64];
  std::snprintf(text, sizeof text, "/%dx%d", files, folders);
  result.root = bench_root() + text;
  std::filesystem::create_directories(result.root);
  const char* extensions[] = {".c", ".h", ".cc", ".txt", ".asm", ""};
  std::mt19937 random(static_cast<unsigned>(files));
  std::vector<std::string> names;
  for (int i = 0; i < files / folders; ++i) {
    std::snprintf(text, sizeof text, "n%u_%d%s", static_cast<unsigned>(random() % 100000), i,
                  extensions[random() % 6]);
    names.emplace_back(text);
  }
  for (int f = 0; f < folders; ++f) {
    std::snprintf(text, sizeof text, "/d%d/", f);
    const std::string folder = result.root + text;
    std::filesystem::create_directories(folder);
    for (const std::string& name : names) {
      touch(folder + name);
      result.one_per_file.push_back(folder + name);
    }
    result.one_per_folder.push_back(folder + "*");
  }
  made.emplace_back(std::make_pair(files, folders), result);
  return made.back().second;
}

// Arguments: files, folders, 1 for one pattern a file (as a shell expands
// them) or 0 for one a folder, and the sort order (1 name, 2 extension).
void list_and_sort(benchmark::State& state) {
  const NameFolders& names = folders_of(static_cast<int>(state.range(0)),
                                        static_cast<int>(state.range(1)));
  const std::vector<std::string>& patterns =
      state.range(2) == 1 ? names.one_per_file : names.one_per_folder;
  const bool by_name = state.range(3) == 1;
  for (auto _ : state) {
    auto list = std::make_unique<FileList>();
    reset_file_list(*list);
    for (const std::string& pattern : patterns) {
      if (add_file_pattern(*list, pattern) != PatternResult::added) {
        state.SkipWithError("a pattern found nothing");
        return;
      }
    }
    if (by_name) {
      sort_by_name(list->files);
    } else {
      sort_by_extension(list->files);
    }
    benchmark::DoNotOptimize(list->files.entries.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
}
BENCHMARK(list_and_sort)
    ->ArgNames({"files", "folders", "expanded", "order"})
    ->ArgsProduct({{256, 20000}, {1}, {1, 0}, {1, 2}})
    ->Args({20000, 200, 1, 1})  // src/*/*.c: the same 100 names in 200 folders
    ->Args({20000, 200, 1, 2})
    ->Unit(benchmark::kMillisecond);

// The sort alone, on a copy of the list the patterns made.
void sort_only(benchmark::State& state) {
  const NameFolders& names = folders_of(static_cast<int>(state.range(0)),
                                        static_cast<int>(state.range(1)));
  auto list = std::make_unique<FileList>();
  reset_file_list(*list);
  for (const std::string& pattern : names.one_per_folder) {
    if (add_file_pattern(*list, pattern) != PatternResult::added) std::abort();
  }
  const bool by_name = state.range(2) == 1;
  for (auto _ : state) {
    state.PauseTiming();
    FileTable table = list->files;
    state.ResumeTiming();
    if (by_name) {
      sort_by_name(table);
    } else {
      sort_by_extension(table);
    }
    benchmark::DoNotOptimize(table.entries.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
}
BENCHMARK(sort_only)
    ->ArgNames({"files", "folders", "order"})
    ->ArgsProduct({{256, 20000}, {1}, {1, 2}})
    ->Args({20000, 200, 1})
    ->Args({20000, 200, 2})
    ->Unit(benchmark::kMillisecond);

}  // namespace
