// The layering of the source tree, held by a check instead of by discipline: every target sees the
// project root, so any file could include any header. Two rules:
//   - a layer includes only its own headers and those of the layers below it
//     (platform < service_api/resilience < service_api < base < plugin, as the CMake targets link);
//   - no two units include each other, directly or through others, where a unit is a header and
//     its source (Foo.hpp and Foo.cpp).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The layers, lowest first; a path belongs to the longest root it starts with.
const std::vector<std::pair<std::string, int>> kLayers = {
    {"platform/", 0}, {"service_api/resilience/", 1}, {"service_api/", 2}, {"base/", 3}, {"plugin/", 4}};

struct SourceFile {
  std::string path;                   // relative to the project root, with '/'
  std::vector<std::string> includes;  // as written between the quotes or angle brackets
};

std::optional<std::pair<std::string, int>> LayerOf(const std::string& path) {
  std::optional<std::pair<std::string, int>> best;
  for (const auto& layer : kLayers)
    if (path.starts_with(layer.first) && (!best || layer.first.size() > best->first.size())) best = layer;
  return best;
}

std::string UnitOf(const std::string& path) { return fs::path(path).replace_extension().generic_string(); }

// The project file an include names: a path from the project root, or one next to the including
// file. Anything else (the standard library, outside libraries, generated headers) is outside.
std::optional<std::string> Resolve(const SourceFile& file, const std::string& include, const std::set<std::string>& paths) {
  if (paths.contains(include)) return include;
  std::string sibling = (fs::path(file.path).parent_path() / include).lexically_normal().generic_string();
  if (paths.contains(sibling)) return sibling;
  return std::nullopt;
}

std::set<std::string> PathsOf(const std::vector<SourceFile>& files) {
  std::set<std::string> paths;
  for (const auto& f : files) paths.insert(f.path);
  return paths;
}

// "<file> includes <header>" for every include of a higher layer.
std::vector<std::string> UpwardIncludes(const std::vector<SourceFile>& files) {
  std::vector<std::string> found;
  const auto paths = PathsOf(files);
  for (const auto& file : files) {
    auto from = LayerOf(file.path);
    if (!from) continue;
    for (const auto& include : file.includes) {
      auto target = Resolve(file, include, paths);
      auto to = target ? LayerOf(*target) : std::nullopt;
      if (to && to->second > from->second) found.push_back(file.path + " includes " + *target);
    }
  }
  return found;
}

// The sets of units that include each other (strongly connected components of more than one
// unit), each sorted, in the order of their first unit.
std::vector<std::vector<std::string>> UnitCycles(const std::vector<SourceFile>& files) {
  const auto paths = PathsOf(files);
  std::map<std::string, std::set<std::string>> edges;
  for (const auto& file : files) {
    auto& out = edges[UnitOf(file.path)];
    for (const auto& include : file.includes)
      if (auto target = Resolve(file, include, paths); target && UnitOf(*target) != UnitOf(file.path))
        out.insert(UnitOf(*target));
  }
  // Tarjan's algorithm; the depth is bounded by the number of units.
  std::map<std::string, int> index, low;
  std::vector<std::string> stack;
  std::set<std::string> onStack;
  std::vector<std::vector<std::string>> cycles;
  int next = 0;
  std::function<void(const std::string&)> visit = [&](const std::string& unit) {
    index[unit] = low[unit] = next++;
    stack.push_back(unit);
    onStack.insert(unit);
    for (const auto& target : edges[unit]) {
      if (!index.contains(target)) {
        visit(target);
        low[unit] = std::min(low[unit], low[target]);
      } else if (onStack.contains(target)) {
        low[unit] = std::min(low[unit], index[target]);
      }
    }
    if (low[unit] != index[unit]) return;
    std::vector<std::string> component;
    std::string member;
    do {
      member = stack.back();
      stack.pop_back();
      onStack.erase(member);
      component.push_back(member);
    } while (member != unit);
    if (component.size() > 1) {
      std::sort(component.begin(), component.end());
      cycles.push_back(std::move(component));
    }
  };
  std::vector<std::string> units;
  for (const auto& [unit, unused] : edges) units.push_back(unit);
  for (const auto& unit : units)
    if (!index.contains(unit)) visit(unit);
  std::sort(cycles.begin(), cycles.end());
  return cycles;
}

std::vector<SourceFile> ReadTree(const fs::path& root) {
  static const std::regex kInclude(R"(^\s*#\s*include\s*[<"]([^">]+)[">])");
  std::vector<SourceFile> files;
  for (const auto& layer : kLayers) {
    if (layer.first.find('/') != layer.first.size() - 1) continue;  // nested roots are walked with their parent
    for (const auto& entry : fs::recursive_directory_iterator(root / layer.first)) {
      const auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".hpp" && ext != ".cpp" && ext != ".h" && ext != ".c")) continue;
      SourceFile file{fs::relative(entry.path(), root).generic_string(), {}};
      std::ifstream in(entry.path());
      std::string line;
      std::smatch match;
      while (std::getline(in, line))
        if (std::regex_search(line, match, kInclude)) file.includes.push_back(match[1]);
      files.push_back(std::move(file));
    }
  }
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return files;
}

std::string Join(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  for (const auto& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

TEST(IncludeLayeringTest, FindsEveryIncludeOfAHigherLayer) {
  struct Case {
    const char* name;
    std::vector<SourceFile> files;
    std::vector<std::string> upward;
  };
  const std::vector<Case> cases = {
      {"downward and sideways includes",
       {{"plugin/A.cpp", {"plugin/A.hpp", "base/B.hpp", "service_api/C.hpp", "platform/D.hpp", "vector", "BuildInfo.hpp"}},
        {"plugin/A.hpp", {}}, {"base/B.hpp", {"service_api/resilience/E.hpp"}}, {"service_api/C.hpp", {}},
        {"service_api/resilience/E.hpp", {"platform/D.hpp"}}, {"platform/D.hpp", {}}},
       {}},
      {"each step up",
       {{"platform/A.cpp", {"service_api/resilience/B.hpp"}}, {"service_api/resilience/B.hpp", {"service_api/C.hpp"}},
        {"service_api/C.hpp", {"base/D.hpp"}}, {"base/D.hpp", {"plugin/E.hpp"}}, {"plugin/E.hpp", {}}},
       {"base/D.hpp includes plugin/E.hpp", "platform/A.cpp includes service_api/resilience/B.hpp",
        "service_api/C.hpp includes base/D.hpp", "service_api/resilience/B.hpp includes service_api/C.hpp"}},
      {"a path next to the including file", {{"base/x/A.cpp", {"../../plugin/B.hpp"}}, {"plugin/B.hpp", {}}},
       {"base/x/A.cpp includes plugin/B.hpp"}},
      {"an include that names no project file", {{"platform/A.cpp", {"plugin/Missing.hpp"}}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto upward = UpwardIncludes(c.files);
    std::sort(upward.begin(), upward.end());
    EXPECT_EQ(upward, c.upward);
  }
}

TEST(IncludeLayeringTest, FindsUnitsThatIncludeEachOther) {
  struct Case {
    const char* name;
    std::vector<SourceFile> files;
    std::vector<std::vector<std::string>> cycles;
  };
  const std::vector<Case> cases = {
      {"a header and its source are one unit",
       {{"base/A.hpp", {"base/B.hpp"}}, {"base/A.cpp", {"base/A.hpp"}}, {"base/B.hpp", {}}},
       {}},
      {"through the source",
       {{"base/A.hpp", {}}, {"base/A.cpp", {"base/A.hpp", "base/B.hpp"}}, {"base/B.hpp", {}}, {"base/B.cpp", {"base/A.hpp"}}},
       {{"base/A", "base/B"}}},
      {"through a third unit, beside an unrelated pair",
       {{"plugin/A.hpp", {"plugin/B.hpp"}}, {"plugin/B.hpp", {"plugin/C.hpp"}}, {"plugin/C.hpp", {}}, {"plugin/C.cpp", {"plugin/A.hpp"}},
        {"plugin/D.hpp", {"plugin/E.hpp"}}, {"plugin/E.hpp", {}}},
       {{"plugin/A", "plugin/B", "plugin/C"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UnitCycles(c.files), c.cycles);
  }
}

TEST(IncludeLayeringTest, NoLayerIncludesAHigherOne) {
  ASSERT_TRUE(fs::is_regular_file(fs::path(TREVASKO_SOURCE_DIR) / "plugin/main.cpp")) << TREVASKO_SOURCE_DIR;
  const auto files = ReadTree(TREVASKO_SOURCE_DIR);
  const auto upward = UpwardIncludes(files);
  EXPECT_TRUE(upward.empty()) << Join(upward, "\n");
}

TEST(IncludeLayeringTest, NoUnitsIncludeEachOther) {
  std::vector<std::string> found;
  for (const auto& cycle : UnitCycles(ReadTree(TREVASKO_SOURCE_DIR))) found.push_back(Join(cycle, " <-> "));
  EXPECT_TRUE(found.empty()) << Join(found, "\n");
}

}  // namespace
