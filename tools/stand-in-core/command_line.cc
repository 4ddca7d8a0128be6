/*
 * Turns the arguments into one command and a list of configuration files, then hands "check" to
 * validate for each file or "run" to CoreProcess. Each failure found here becomes one fatal line
 * on err and exit code 1.
 */
#include "tools/stand-in-core/command_line.h"

#include <cstdio>

#include "tools/stand-in-core/config_check.h"
#include "tools/stand-in-core/core_process.h"

namespace standin {

namespace {

struct Options {
  std::string command;
  std::vector<std::string> configs;
};

// Throws the usage error text.
Options parse(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-c" || arg == "--config" || arg == "-D" || arg == "--directory") {
      if (i + 1 >= args.size()) throw std::runtime_error("flag needs an argument: " + arg);
      if (arg == "-c" || arg == "--config") options.configs.push_back(args[i + 1]);
      // Steps over the flag's value; for -D and --directory that is all that happens, so the value
      // is dropped.
      ++i;
    } else if (!arg.empty() && arg.front() == '-') {
      throw std::runtime_error("unknown flag: " + arg);
    } else if (options.command.empty()) {
      options.command = arg;
    } else {
      throw std::runtime_error("unexpected argument: " + arg);
    }
  }
  return options;
}

}  // namespace

std::string CommandLine::logLine(std::string_view level, int seconds, const std::string& message, bool colour) {
  char stamp[16];
  // The modulo keeps the stamp at four digits and within the buffer: 7 gives [0007] and 12345
  // gives [2345].
  std::snprintf(stamp, sizeof stamp, "[%04d] ", seconds % 10000);
  std::string name(level);
  if (colour) {
    const char* code = level == "FATAL" || level == "ERROR" ? "31" : level == "WARN" ? "33" : "36";
    name = std::string("\x1b[") + code + "m" + name + "\x1b[0m";
  }
  return name + stamp + message;
}

std::string CommandLine::fatalLine(const std::string& message, bool colour) { return logLine("FATAL", 0, message, colour); }

std::optional<std::string> CommandLine::validate(const std::string& path, const ControlFile& control) {
  // A forced refusal wins before the file is even opened; nullopt means the file is accepted.
  if (control.checkError) return control.checkError;
  return ConfigCheck::checkFile(path, control.refusedOutbounds);
}

int CommandLine::run(const std::vector<std::string>& args, std::ostream& err, bool colour) {
  Options options;
  try {
    options = parse(args);
  } catch (const std::exception& error) {
    err << fatalLine(error.what(), colour) << "\n";
    return 1;
  }
  if (options.configs.empty()) options.configs.push_back("config.json");
  if (options.command == "check") {
    ControlFile control = ControlFile::load();
    for (const auto& file : options.configs) {
      // Files are checked in order and the first refused one ends the command, so later files are
      // neither checked nor logged.
      auto problem = validate(file, control);
      EventLog::write("check", nlohmann::ordered_json{{"config", file}, {"ok", !problem}});
      if (problem) {
        err << fatalLine(*problem, colour) << "\n";
        return 1;
      }
    }
    return 0;
  }
  // Only the first -c counts here, whereas check goes through the whole list.
  if (options.command == "run") return CoreProcess::run(options.configs.front(), err, colour);
  err << fatalLine(options.command.empty() ? "missing command" : "unknown command: " + options.command, colour)
      << "\n";
  return 1;
}

}  // namespace standin
