// A scratch directory for a test: made fresh under /tmp, entered if asked (and left again), with
// files written into it, and removed with everything in it at the end.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

class ScratchDir {
 public:
  enum Mode { Stay, Enter };

  explicit ScratchDir(Mode mode = Stay) {
    std::string pattern = "/tmp/tarnlx-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch directory");
    Dir = pattern;
    if (mode == Enter) {
      Left = std::filesystem::current_path();
      std::filesystem::current_path(Dir);
    }
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!Left.empty()) std::filesystem::current_path(Left, ignored);
    std::filesystem::remove_all(Dir, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The directory, or a name inside it ("a/b" for one in a subdirectory).
  const std::filesystem::path& Path() const { return Dir; }
  std::string Path(std::string_view name) const { return (Dir / name).string(); }

  // Writes the bytes as a file of the directory (making its subdirectories); its full path.
  std::string Put(std::string_view name, std::string_view bytes) const {
    std::filesystem::path path = Dir / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path.string();
  }

  // Removes everything in it; the directory stays.
  void Empty() const {
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(Dir))
      std::filesystem::remove_all(entry.path());
  }

 private:
  std::filesystem::path Dir, Left;
};
