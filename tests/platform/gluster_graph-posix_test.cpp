// The look at a GlusterFS client's active graph, on a .meta tree laid out in
// a folder of the test's own as a client shows it (its layout measured on a
// GlusterFS 10.3 client): one folder a translator with its "type" and its
// "options", "top" a link to the top one, "active" a link to the graph.
#include "platform/gluster_graph.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "tests/platform/scripted_calls-posix.h"

namespace {

/// A mount's root with a .meta tree in it, removed at the end.
struct MetaTree {
  std::string root;
  std::string graph;
  MetaTree() {
    char pattern[] = "/tmp/oskiver-meta-XXXXXX";
    root = mkdtemp(pattern);
    for (const char* folder : {"/.meta", "/.meta/graphs", "/.meta/graphs/vm-1-2027"}) {
      ::mkdir((root + folder).c_str(), 0755);
    }
    graph = root + "/.meta/graphs/vm-1-2027";
    (void)!::symlink("vm-1-2027", (root + "/.meta/graphs/active").c_str());
    Write("volfile", "volume games-md-cache\n    type performance/md-cache\nend-volume\n");
  }
  void Write(const std::string& path, const std::string& text) const {
    std::ofstream(graph + "/" + path) << text;
  }
  /// A translator of `type`, with the options given as name and value.
  void Translator(const std::string& name, const std::string& type,
                  const std::vector<std::pair<std::string, std::string>>& options = {}) const {
    ::mkdir((graph + "/" + name).c_str(), 0555 | 0200);
    ::mkdir((graph + "/" + name + "/options").c_str(), 0555 | 0200);
    Write(name + "/type", type + "\n");
    for (const auto& [option, value] : options) Write(name + "/options/" + option, value + "\n");
  }
  ~MetaTree() {
    const std::string command = "rm -rf '" + root + "'";
    (void)!::system(command.c_str());
  }
};

TEST(GlusterGraph, TheMetadataCacheAndItsTimeoutInTheActiveGraph) {
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> options;
    bool cache;
    std::optional<std::string> timeout;
  } cases[] = {
      {"the volume's defaults: md-cache, no timeout set", {}, true, std::nullopt},
      {"md-cache-timeout 0", {{"md-cache-timeout", "0"}, {"cache-posix-acl", "true"}}, true, "0"},
      {"md-cache-timeout 600", {{"md-cache-timeout", "600"}}, true, "600"},
      {"stat-prefetch off: no md-cache", {}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MetaTree tree;
    tree.Translator("games-client-0", "protocol/client", {{"remote-host", "10.77.0.1"}});
    tree.Translator("games-write-behind", "performance/write-behind");
    if (c.cache) tree.Translator("games-md-cache", "performance/md-cache", c.options);
    tree.Translator("games", "debug/io-stats", {{"log-level", "INFO"}});
    (void)!::symlink("games", (tree.graph + "/top").c_str());
    const std::optional<GlusterGraph> graph = LookAtGlusterGraph(tree.root);
    ASSERT_TRUE(graph.has_value());
    EXPECT_EQ(graph->folder, tree.root + "/.meta/graphs/active");
    EXPECT_EQ(graph->md_cache, c.cache ? std::optional<std::string>("games-md-cache")
                                       : std::nullopt);
    EXPECT_EQ(graph->md_timeout, c.timeout);
  }
}

TEST(GlusterGraph, NothingWhereNoGraphCanBeRead) {
  MetaTree tree;
  tree.Translator("games-md-cache", "performance/md-cache", {{"md-cache-timeout", "0"}});
  // No client here: no .meta at all.
  EXPECT_FALSE(LookAtGlusterGraph(tree.graph).has_value());
  {
    // A listing of the graph that fails part way.
    scripted::ScriptedCalls table;
    table.script.faults.push_back({"readdir", 2, "", EIO});
    EXPECT_FALSE(LookAtGlusterGraph(tree.root).has_value());
  }
  // A type that is not a regular file is not read.
  MetaTree odd;
  ::mkdir((odd.graph + "/games-md-cache").c_str(), 0755);
  ::mkfifo((odd.graph + "/games-md-cache/type").c_str(), 0644);
  const std::optional<GlusterGraph> graph = LookAtGlusterGraph(odd.root);
  ASSERT_TRUE(graph.has_value());
  EXPECT_FALSE(graph->md_cache.has_value());
}

}  // namespace
