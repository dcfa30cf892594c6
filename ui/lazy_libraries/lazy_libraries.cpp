// The binder of the entry points make_stubs.sh writes: the first call of a
// function of FFmpeg or SDL opens its library and binds the function, so the
// window shows before those libraries (and the hundred more they need) are
// loaded. A library that cannot be opened ends the program as the loader
// would have at its start.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

extern "C" {
extern void* pelmar_lazy_slots[];
extern const char* const pelmar_lazy_names[];
extern const char* const pelmar_lazy_libraries[];
extern const unsigned char pelmar_lazy_library_of[];
extern const int pelmar_lazy_library_count;
void* PelmarLazyResolve(long index);
}

namespace {

constexpr int kMaxLibraries = 32;
std::once_flag g_opened[kMaxLibraries];
void* g_handles[kMaxLibraries];  // written once under g_opened

[[noreturn]] void Fail(const char* what, const char* name) {
  const char* why = dlerror();
  fprintf(stderr, "pelmar-video-converter: %s %s: %s\n", what, name, why ? why : "not found");
  _exit(127);
}

}  // namespace

void* PelmarLazyResolve(long index) {
  const int library = pelmar_lazy_library_of[index];
  if (library >= kMaxLibraries || library >= pelmar_lazy_library_count)
    Fail("no library is known for", pelmar_lazy_names[index]);
  std::call_once(g_opened[library], [library] {
    g_handles[library] = dlopen(pelmar_lazy_libraries[library], RTLD_LAZY | RTLD_LOCAL);
  });
  if (!g_handles[library]) Fail("cannot load the library", pelmar_lazy_libraries[library]);
  void* function = dlsym(g_handles[library], pelmar_lazy_names[index]);
  if (!function) Fail("cannot find the function", pelmar_lazy_names[index]);
  __atomic_store_n(&pelmar_lazy_slots[index], function, __ATOMIC_RELEASE);
  return function;
}
