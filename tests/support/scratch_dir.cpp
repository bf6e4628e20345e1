/*
 * Gives a test a directory of its own and, through working_directory, moves the process into it
 * and back. The current directory belongs to the whole process, so threads share the change.
 * Declare the working_directory after its scratch_dir: destruction in reverse order then leaves
 * the directory before it is deleted.
 */
#include "tests/support/scratch_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zorv::test {

scratch_dir::scratch_dir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/zorv-test-XXXXXX";
  // mkdtemp replaces the six X characters in place, so templ holds the real path afterwards.
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

scratch_dir::~scratch_dir() {
  // Filesystem errors go into ec because an exception leaving a destructor would end the test
  // program.
  std::error_code ec;
  // make read-only subfolders of a test removable again
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void scratch_dir::write(const std::string& name, const std::string& content) const {
  // Replaces existing content and writes the bytes unchanged, with no line-ending conversion.
  std::ofstream f(file(name), std::ios::binary | std::ios::trunc);
  f << content;
}

std::string scratch_dir::read(const std::string& name) const { return read_file(file(name)); }

bool scratch_dir::exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

std::string read_file(const std::string& path) {
  // A missing file and an empty one both give an empty string; scratch_dir::exists tells them
  // apart.
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

working_directory::working_directory(const std::string& dir) {
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(dir);
}

working_directory::~working_directory() {
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
}

}  // namespace zorv::test
