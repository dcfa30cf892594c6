// Private HOME, XDG folders and TMPDIR for a benchmark run and every program
// it starts, removed after the run; D-Bus addresses where nothing listens, so
// the window never reaches the user's own buses.
#pragma once

#include <string>

namespace bench {

class PrivateFolders {
 public:
  PrivateFolders() = default;
  PrivateFolders(const PrivateFolders&) = delete;
  PrivateFolders& operator=(const PrivateFolders&) = delete;
  ~PrivateFolders();

  // Makes the folders under TMPDIR (named after the benchmark) and points the
  // environment at them.
  bool Make(const std::string& name);

  const std::string& root() const { return root_; }
  std::string home() const { return root_ + "/home"; }

 private:
  std::string root_;
};

}  // namespace bench
