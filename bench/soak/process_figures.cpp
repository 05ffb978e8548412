#include "process_figures.h"

#include <dirent.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace zelvaro::bench {

namespace {

struct Field {
  const char* key;  // "Pss:"
  long long* into;
};

// Reads the number after each field's key in a /proc file of "Key:   value" lines; fields not found stay as they are.
void readFields(const char* path, std::initializer_list<Field> fields) {
  std::FILE* file = std::fopen(path, "r");
  if (!file)
    return;
  char line[256];
  while (std::fgets(line, sizeof line, file))
    for (const Field& field : fields)
      if (std::strncmp(line, field.key, std::strlen(field.key)) == 0)
        std::sscanf(line + std::strlen(field.key), "%lld", field.into);
  std::fclose(file);
}

int countFds() {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir)
    return -1;
  int count = 0;
  while (const dirent* entry = readdir(dir))
    count += entry->d_name[0] != '.';
  closedir(dir);
  return count - 1;  // the directory's own descriptor
}

}  // namespace

ProcessFigures readProcessFigures() {
  ProcessFigures figures;
  readFields("/proc/self/smaps_rollup",
             {{"Rss:", &figures.rssKb}, {"Pss:", &figures.pssKb}, {"Anonymous:", &figures.anonKb}});
  long long threads = -1;
  readFields("/proc/self/status", {{"Threads:", &threads}});
  figures.threads = int(threads);
  figures.fds = countFds();
  const struct mallinfo2 heap = mallinfo2();
  figures.heapInUseKb = static_cast<long long>((heap.uordblks + heap.hblkhd) / 1024);
  figures.heapHeldKb = static_cast<long long>((heap.arena + heap.hblkhd) / 1024);
  return figures;
}

}  // namespace zelvaro::bench
