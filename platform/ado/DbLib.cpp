#include "DbLib.h"

#include <dlfcn.h>

#include <string>

#include "ComError.h"

namespace {

// The library stays loaded for the life of the process, as a linked one would: its handle is
// never closed.
class Loader {
 public:
  Loader() : handle_(dlopen(CORVAN_SYBDB_SONAME, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr)
      Fail(dlerror());
  }

  template <typename Function>
  void Resolve(Function& entry, const char* name) {
    entry = reinterpret_cast<Function>(dlsym(handle_, name));
    if (entry == nullptr)
      Fail(std::string("no ") + name);
  }

 private:
  [[noreturn]] static void Fail(const std::string& why) {
    RaiseOleError("The client library " CORVAN_SYBDB_SONAME " could not be loaded: " + why, E_FAIL);
  }

  void* handle_;
};

DbLib Open() {
  Loader loader;
  DbLib lib{};
#define CORVAN_RESOLVE(name) loader.Resolve(lib.name, #name);
  CORVAN_DBLIB_ENTRY_POINTS(CORVAN_RESOLVE)
#undef CORVAN_RESOLVE
  return lib;
}

}  // namespace

const DbLib& DbLib::Load() {
  // A static whose initialisation raised is initialised again on the next call.
  static const DbLib lib = Open();
  return lib;
}
