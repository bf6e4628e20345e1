// A fresh, empty directory for one test, removed with everything in it when
// the test ends. Tests that touch files (work files, checkpoints, results.txt,
// zorv.ini) run inside one.
#pragma once

#include <string>

namespace zorv::test {

class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& content) const;
  std::string read(const std::string& name) const;  // empty when missing
  bool exists(const std::string& name) const;

 private:
  std::string path_;
};

// Changes the working directory for as long as it lives (for in-process tests
// of code that opens files by relative names).
class working_directory {
 public:
  explicit working_directory(const std::string& dir);
  ~working_directory();

 private:
  std::string previous_;
};

std::string read_file(const std::string& path);

}  // namespace zorv::test
