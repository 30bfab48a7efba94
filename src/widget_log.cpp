// The widget's log: opened once the record is known, with the start line first.
#include "widget_log.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log_folder.hpp"
#include "webshell/log.hpp"
#include "webshell/version.hpp"

namespace tovarin {

// A log that cannot be opened does not stop the start: the reason goes to standard error and
// nothing is installed.
void open_log(const webshell::Context& context, const std::vector<std::string>& args) {
    namespace log = webshell::log;
    const char* level = std::getenv("TOVARIN_LOG");
    // Exact match: unset, "DEBUG" or "1" all leave debug lines off.
    const bool debug = level && std::strcmp(level, "debug") == 0;
    auto folder = log_folder(context.config.identifier);
    // A folder error is carried over into the file's result type, so the one check below covers
    // both failures.
    auto file = folder ? log::RotatingFile::open(*folder, "tovarin.log")
                       : webshell::Result<std::unique_ptr<log::RotatingFile>>(std::unexpected(folder.error()));
    if (!file) {
        std::fprintf(stderr, "no log is kept: %s\n", file.error().message.c_str());
        return;
    }
    // Installed before the write below, so that the start line goes to this file.
    log::install(std::shared_ptr<log::RotatingFile>(std::move(*file)), debug);
    std::string line = context.config.product_name + " " + context.config.version + " starts (shell " +
                       std::string(webshell::kShellVersion) + ")";
    line += args.size() > 1 ? "; arguments:" : "; no arguments";
    // Index 0 is the program path, so {"widget", "--autostart"} gives "; arguments: --autostart".
    for (std::size_t i = 1; i < args.size(); ++i) line += " " + args[i];
    if (debug) line += "; debug lines on";
    log::write(log::Level::Info, line);
}

}  // namespace tovarin
