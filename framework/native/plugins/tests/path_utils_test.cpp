/*
 * Table and spot checks of the path text rules: what normalize collapses, and how the splitting
 * helpers treat trailing slashes, dotfiles and bare names.
 */
#include "quillbeck/plugins/path_utils.hpp"

#include <gtest/gtest.h>

namespace {

using namespace qb::plugins;

TEST(PathUtils, Normalize) {
  const std::pair<const char*, const char*> cases[] = {
      {"a/./b/../c", "a/c"}, {"/a//b/", "/a/b/"}, {"/../a", "/a"}, {"../a/..", ".."}, {"", "."},
      {"./", "./"},          {"/", "/"},          {"a/..", "."},
  };
  for (auto [in, out] : cases) EXPECT_EQ(path_utils::normalize(in), out) << in;
}

TEST(PathUtils, PartsOfAPath) {
  // The ".." cancels "b/", giving /a/c, and the empty last part adds no slash.
  EXPECT_EQ(path_utils::join({"/a", "b/", "../c", ""}), "/a/c");
  EXPECT_EQ(path_utils::basename("/a/b.tar.gz"), "b.tar.gz");
  EXPECT_EQ(path_utils::basename("/a/b/"), "b");
  EXPECT_EQ(path_utils::dirname("/a/b"), "/a");
  EXPECT_EQ(path_utils::dirname("/a"), "/");
  EXPECT_EQ(path_utils::dirname("a"), ".");
  EXPECT_EQ(path_utils::extname("/a/b.tar.gz"), "gz");
  EXPECT_EQ(path_utils::extname("/a/.bashrc"), "");
  EXPECT_EQ(path_utils::extname("/a.b/c"), "");
}

}  // namespace
