#pragma once
// A GlusterFS client's active graph of translators, as the client shows it
// under its mount's root: .meta/graphs/active holds one folder a translator,
// with its type (performance/md-cache, ...) in the file "type" and each
// option the graph was built with as a file of "options".
#include <optional>
#include <string>

/// What a look at a client's active graph found of its metadata cache.
struct GlusterGraph {
  std::string folder;                     ///< the graph looked at: ROOT/.meta/graphs/active
  std::optional<std::string> md_cache;    ///< the md-cache translator's name; nothing when none
  std::optional<std::string> md_timeout;  ///< its md-cache-timeout, as set; nothing when unset
};

/// The active graph of the GlusterFS client mounted at `mount_root`;
/// nothing where it cannot be read (no client mounted there, or a host
/// without them).  The options are those the graph was built with: a
/// client that took a volume's new option in place, without a new graph,
/// shows it once it is mounted again.
std::optional<GlusterGraph> LookAtGlusterGraph(const std::string& mount_root);
