// A node exporter serving only its textfile collector, as the stats tests read the exporter output through.
#pragma once
#include <string>

#include "support/loopback_server.h"

// Starts it on a free loopback port over TEXTFILE_DIR; true once it answers.
bool start_node_exporter(LoopbackServer& server, const std::string& binary, const std::string& textfile_dir);
