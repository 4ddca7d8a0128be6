#include "tools/stand-in-core/command_line.h"

#include "tools/stand-in-core/config_check.h"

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

std::string CommandLine::fatalLine(const std::string& message, bool colour) {
  return (colour ? std::string("\x1b[31mFATAL\x1b[0m") : std::string("FATAL")) + "[0000] " + message;
}

int CommandLine::run(const std::vector<std::string>& args, std::ostream& err, bool colour) {
  Options options;
  try {
    options = parse(args);
  } catch (const std::exception& error) {
    err << fatalLine(error.what(), colour) << "\n";
    return 1;
  }
  if (options.command == "check") {
    if (options.configs.empty()) options.configs.push_back("config.json");
    for (const auto& file : options.configs) {
      if (auto problem = ConfigCheck::checkFile(file)) {
        err << fatalLine(*problem, colour) << "\n";
        return 1;
      }
    }
    return 0;
  }
  err << fatalLine(options.command.empty() ? "missing command" : "unknown command: " + options.command, colour)
      << "\n";
  return 1;
}

}  // namespace standin
