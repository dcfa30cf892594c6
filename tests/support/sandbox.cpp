/*
 * Gives each test a fresh temporary folder tree and points HOME, the XDG folders, TMPDIR, the
 * machine registry and both D-Bus addresses into it. The first sandbox of a process also puts a
 * folder of scripts that just exit 0, named after the shutdown commands, first in PATH.
 * SandboxTest builds one Sandbox in SetUp and drops it in TearDown, so every test sets these
 * variables afresh. The destructor removes the tree unless PELMAR_KEEP_TEST_DIRS starts with '1'.
 * WriteText, ReadText and FolderEntries are small file helpers the tests share.
 */
#include "tests/support/sandbox.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/files.h"

namespace testsupport {
namespace {

// The folder the test process was started with, taken before any sandbox
// replaces TMPDIR.
const std::string& BaseTemp() {
  // Computed once, on the first call, which the constructor makes before it overwrites TMPDIR;
  // later sandboxes therefore sit beside the first one, not inside it. A relative or unset TMPDIR
  // falls back to /tmp.
  static const std::string base = [] {
    const char* t = getenv("TMPDIR");
    return std::string(t && t[0] == '/' ? t : "/tmp");
  }();
  return base;
}

}  // namespace

Sandbox::Sandbox() {
  std::string pattern = BaseTemp() + "/pelmar-test-XXXXXX";
  // mkdtemp rewrites the six X's in place, so it needs a writable, NUL-terminated copy of the
  // pattern.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) {
    ADD_FAILURE() << "cannot make a sandbox under " << BaseTemp();
    // root_ stays empty here, so the destructor removes nothing.
    return;
  }
  root_ = name.data();
  for (const std::string& dir : {home(), dataHome(), configHome(), tmp(), installDir(),
                                 root_ + "/etc", root_ + "/home/Documents"})
    platform::CreateFolders(dir);
  setenv("HOME", home().c_str(), 1);
  setenv("XDG_DATA_HOME", dataHome().c_str(), 1);
  setenv("XDG_CONFIG_HOME", configHome().c_str(), 1);
  setenv("XDG_CACHE_HOME", (home() + "/.cache").c_str(), 1);
  setenv("TMPDIR", tmp().c_str(), 1);
  setenv("PELMAR_MACHINE_REGISTRY", machineRegistry().c_str(), 1);
  // No test reaches the user's or the machine's D-Bus: both addresses name
  // sockets nobody listens on. A test that needs a bus starts its own.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + root_ + "/no-session-bus").c_str(), 1);
  setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + root_ + "/no-system-bus").c_str(), 1);

  // Commands that could power the machine off answer harmlessly here.
  static bool shimmed = false;
  // Runs only in the first sandbox of the process; the PATH set below stays in effect for the rest
  // of the run.
  if (!shimmed) {
    shimmed = true;
    std::string bin = root_ + "/harmless-bin";
    platform::CreateFolders(bin);
    for (const char* name : {"systemctl", "shutdown", "poweroff", "halt", "reboot"}) {
      std::string file = bin + "/" + name;
      std::ofstream(file) << "#!/bin/sh\nexit 0\n";
      chmod(file.c_str(), 0755);
    }
    const char* path = getenv("PATH");
    // With PATH unset, the shims are put in front of "/usr/bin:/bin".
    setenv("PATH", (bin + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
  }
}

Sandbox::~Sandbox() {
  const char* keep = getenv("PELMAR_KEEP_TEST_DIRS");
  // Only a leading '1' keeps the tree: "1" and "10" keep it, while "0" and "yes" remove it.
  if (!root_.empty() && !(keep && *keep == '1')) platform::RemoveTree(root_);
}

// Building the sandbox in SetUp means an ADD_FAILURE from the constructor is reported against the
// running test.
void SandboxTest::SetUp() { sandbox_ = std::make_unique<Sandbox>(); }
void SandboxTest::TearDown() { sandbox_.reset(); }

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // ASSERT_TRUE returns only from this helper; the calling test goes on, marked failed.
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened inserts nothing, so missing files read as an empty string; IsDead
  // relies on this.
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> FolderEntries(const std::string& dir) {
  std::vector<std::string> names = platform::ListFolder(dir);
  // Sorted so a test can compare the result with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testsupport
