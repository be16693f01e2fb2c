#include "platform/gluster_graph.h"

// Windows has no GlusterFS client of its own: a volume reaches it as a
// network drive, whose notes are the share's.
std::optional<GlusterGraph> LookAtGlusterGraph(const std::string&) { return std::nullopt; }
