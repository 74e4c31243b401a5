#include <fnmatch.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_target.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path Fixtures = TARNLX_FIXTURES;
const fs::path Repository = Fixtures.parent_path().parent_path();

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The files of one seed glob, as the fuzz runner reads it: a path from the repository whose last
// part may hold wildcards, matched without regard to case; "**/" before it means at any depth.
std::vector<fs::path> GlobFiles(const std::string& glob) {
  size_t deep = glob.find("**/");
  fs::path base = deep != std::string::npos ? Repository / glob.substr(0, deep)
                                            : (Repository / glob).parent_path();
  std::string pattern = fs::path(glob).filename().string();
  std::vector<fs::path> files;
  auto take = [&](const fs::directory_entry& entry) {
    if (entry.is_regular_file() &&
        fnmatch(pattern.c_str(), entry.path().filename().c_str(), FNM_CASEFOLD) == 0)
      files.push_back(entry.path());
  };
  if (!fs::is_directory(base)) return files;
  if (deep != std::string::npos)
    for (const auto& entry : fs::recursive_directory_iterator(base)) take(entry);
  else
    for (const auto& entry : fs::directory_iterator(base)) take(entry);
  return files;
}

// A target's seed files (its source's "// Seeds:" line) and the inputs kept for it.
std::vector<fs::path> Inputs(const FuzzTarget& target) {
  std::ifstream source(Repository / "tests/fuzz" / ("fuzz_" + target.Name + ".cpp"));
  std::vector<fs::path> inputs;
  for (std::string line; std::getline(source, line);) {
    if (line.rfind("// Seeds:", 0) != 0) continue;
    std::istringstream globs(line.substr(9));
    for (std::string glob; globs >> glob;)
      for (const fs::path& file : GlobFiles(glob)) inputs.push_back(file);
    break;
  }
  for (const fs::path& file : GlobFiles("tests/fixtures/fuzz/" + target.Name + "/*"))
    if (file.filename() != "README.md") inputs.push_back(file);
  return inputs;
}

// Every target runs its seeds and every input that once crashed, hung or broke one of its checks;
// under the sanitizer build an out-of-bounds read fails here too.
TEST(FuzzRegressions, SeedsAndKeptInputsRunCleanly) {
  ASSERT_FALSE(FuzzTargets().empty());
  for (const FuzzTarget& target : FuzzTargets()) {
    std::vector<fs::path> inputs = Inputs(target);
    EXPECT_FALSE(inputs.empty()) << target.Name << " has no seed";
    for (const fs::path& input : inputs) {
      try {
        RunFuzzInput(target, Bytes(input));
      } catch (const FuzzCheckFailed& failed) {
        ADD_FAILURE() << target.Name << " on " << input << ": " << failed.What;
      }
    }
  }
}

// A folder of kept inputs names its target: one that names none would never be run.
TEST(FuzzRegressions, EveryKeptFolderNamesATarget) {
  std::set<std::string> names;
  for (const FuzzTarget& target : FuzzTargets()) names.insert(target.Name);
  EXPECT_EQ(names.size(), FuzzTargets().size()) << "two targets share a name";
  for (const fs::directory_entry& entry : fs::directory_iterator(Fixtures / "fuzz")) {
    if (!entry.is_directory()) continue;
    EXPECT_TRUE(names.count(entry.path().filename().string())) << entry.path();
  }
}

}  // namespace
