// A node exporter serving only its textfile collector, as the stats tests read the exporter output through.
#pragma once
#include <string>
#include <vector>

#include "support/loopback_server.h"

// Starts it on a free loopback port over TEXTFILE_DIR, with the EXTRA collector flags too; true once it
// answers.
bool start_node_exporter(LoopbackServer& server, const std::string& binary, const std::string& textfile_dir,
                         const std::vector<std::string>& extra = {});
