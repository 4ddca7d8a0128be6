#pragma once
// The two build-time keys the node sources read.
#include <string>

namespace client {

class NodeSourceConfig {
 public:
  // Panel flavour; only the exact text "XBoard" selects the XBoard record layout.
  static std::string backendType();
  static bool xboardRecords() { return backendType() == "XBoard"; }
  // Pattern of the subscription's information rows; empty means no filtering.
  static std::string nodeFilter();
};

}  // namespace client
