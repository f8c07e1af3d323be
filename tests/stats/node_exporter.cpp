/*
 * Runs a node exporter with its default collectors and its own metrics switched off, so that a
 * scrape holds little beyond the textfile figures.
 */
#include "node_exporter.h"

bool start_node_exporter(LoopbackServer& server, const std::string& binary, const std::string& textfile_dir,
                         const std::vector<std::string>& extra) {
    // The command is built from a port because LoopbackServer supplies that number when it starts
    // the program.
    const auto command = [&](int port) {
        std::vector<std::string> argv{binary,
                                      "--web.listen-address=127.0.0.1:" + std::to_string(port),
                                      "--collector.disable-defaults",
                                      "--collector.textfile",
                                      "--collector.textfile.directory=" + textfile_dir,
                                      "--web.disable-exporter-metrics"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    };
    return server.start(command, "/metrics", base_env(textfile_dir));
}
