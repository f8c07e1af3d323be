#include "node_exporter.h"

bool start_node_exporter(LoopbackServer& server, const std::string& binary, const std::string& textfile_dir) {
    const auto command = [&](int port) {
        return std::vector<std::string>{binary,
                                        "--web.listen-address=127.0.0.1:" + std::to_string(port),
                                        "--collector.disable-defaults",
                                        "--collector.textfile",
                                        "--collector.textfile.directory=" + textfile_dir,
                                        "--web.disable-exporter-metrics"};
    };
    return server.start(command, "/metrics", base_env(textfile_dir));
}
