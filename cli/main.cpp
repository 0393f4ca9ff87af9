/*
 * Gathers the subcommands that each command file registers during static initialisation, builds
 * one CLI11 app from them, parses the arguments and returns the exit code the chosen command's
 * callback stored. Registration objects add their registrars to a shared list, and Run calls each
 * registrar with the app and a reference to its local exit code before parsing. The chosen
 * callback runs inside parse and writes that code. Fail and CommandGroup are helpers the command
 * files use, and main turns any exception that escapes into one line on standard error and exit
 * status 1.
 */
#include <cstdio>
#include <exception>
#include <vector>

#include "cli.h"

namespace qirano::cli {

// A function-local static is built on first use. Registration objects in other files, constructed
// before main, therefore find the list ready whatever the static initialisation order is.
static std::vector<Registrar>& Registrars() {
    static std::vector<Registrar> list;
    return list;
}

Registration::Registration(Registrar registrar) {
    Registrars().push_back(std::move(registrar));
}

// Returns the existing subcommand of that name, so several files can add commands to one group; a
// later caller's description is ignored. A new group demands exactly one command below it.
CLI::App* CommandGroup(CLI::App& app, const std::string& name, const std::string& description) {
    const auto found = app.get_subcommands([&](CLI::App* s) { return s->get_name() == name; });
    if (!found.empty()) return found.front();
    CLI::App* group = app.add_subcommand(name, description);
    group->require_subcommand(1);
    return group;
}

// Always returns 1, so callers can write return Fail(...).
int Fail(const std::string& message) {
    std::fprintf(stderr, "qirano-cli: %s\n", message.c_str());
    return 1;
}

}  // namespace qirano::cli

namespace {

int Run(int argc, char** argv) {
    CLI::App app{"Qirano PC Viewer on the command line: recordings, exports and the camera."};
    app.set_version_flag("--version", QIRANO_VERSION);
    app.require_subcommand(1);
    int exitCode = 0;
    // Across files, registrars run in static initialisation order, which the language leaves
    // unspecified.
    for (auto& r : qirano::cli::Registrars())
        r(app, exitCode);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help, version or error text and returns its code, which is 0 for
        // --help and --version.
        return app.exit(e);
    }
    // This stays 0 when the chosen command's callback did not set it.
    return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    // A failure nobody expected (out of memory, a broken standard stream)
    // still ends with a line that says what, not with an abort.
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qirano-cli: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "qirano-cli: unexpected failure\n");
    }
    return 1;
}
