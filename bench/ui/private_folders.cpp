/*
 * Makes a throwaway folder tree under TMPDIR and points HOME, the XDG variables, TMPDIR and the
 * D-Bus addresses into it; the destructor deletes the tree, so one PrivateFolders must outlive
 * every program started with that environment.
 */
#include "bench/ui/private_folders.h"

#include <stdlib.h>

#include "platform/files.h"

namespace bench {

// root_ is set only once mkdtemp succeeded, so a Make that failed before that leaves nothing to
// remove, while one that failed later still has its tree removed here.
PrivateFolders::~PrivateFolders() {
  if (!root_.empty()) platform::RemoveTree(root_);
}

bool PrivateFolders::Make(const std::string& name) {
  const char* t = getenv("TMPDIR");
  // A TMPDIR that is unset, empty or not absolute falls back to /tmp; e.g. name "x" gives
  // /tmp/x-XXXXXX.
  std::string pattern = std::string(t && t[0] == '/' ? t : "/tmp") + "/" + name + "-XXXXXX";
  // mkdtemp fills in the six X's of pattern in place, so pattern then holds the real folder's
  // path.
  if (!mkdtemp(pattern.data())) return false;
  root_ = pattern;
  const std::string data = home() + "/.local/share";
  for (const std::string& dir : {home(), data + "/PelmarVideoConverter", home() + "/.config",
                                 home() + "/.cache", home() + "/Documents", root_ + "/tmp",
                                 root_ + "/etc"})
    if (!platform::CreateFolders(dir)) return false;
  // The runtime folder gets mode 0700, unlike the folders made just above.
  if (!platform::CreateFolders(root_ + "/run", 0700)) return false;
  // No help page at the first start.
  if (!platform::WriteFileAtomic(data + "/PelmarVideoConverter/Config.ini",
                                 "[Setting]\nOpenTutorial=0\n"))
    return false;
  // The environment is changed only after every folder and the settings file exist, so a failed
  // Make leaves it as it was.
  setenv("HOME", home().c_str(), 1);
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home() + "/.config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home() + "/.cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
  setenv("TMPDIR", (root_ + "/tmp").c_str(), 1);
  setenv("PELMAR_MACHINE_REGISTRY", (root_ + "/etc/registry.ini").c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + root_ + "/no-session-bus").c_str(), 1);
  setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + root_ + "/no-system-bus").c_str(), 1);
  return true;
}

}  // namespace bench
