#pragma once
// Each cmd_*.cpp registers its subcommands with a static Registration, so
// command groups live in their own files and main.cpp never changes.

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "zvex/zvexudat.h"

namespace qirano::cli {

// Adds subcommands to the application. A subcommand's callback stores the
// process exit status in `exitCode` (0 success, non-zero failure).
using Registrar = std::function<void(CLI::App& app, int& exitCode)>;

struct Registration {
    explicit Registration(Registrar registrar);
};

// The subcommand `name` of the application, made on first use, so that
// several files can add commands to one group whatever order they register in.
CLI::App* CommandGroup(CLI::App& app, const std::string& name, const std::string& description);
inline constexpr const char* kCameraGroupHelp =
    "Talk to the camera (QIRANO_CAMERA=unix:PATH or USB)";

// Prints a one-line error to standard error and returns the failure status.
int Fail(const std::string& message);
// The same for a camera exchange, with the link's cause of the failure
// ("camera: the file list could not be read: reading the reply of 0x13: timed out").
int FailLink(const std::string& message);

// Reads and parses one recording; on failure returns a one-line reason.
std::optional<std::string> LoadRecording(const std::string& path, RecordingMetadata& meta,
                                         UdatTrack& track);

}  // namespace qirano::cli
