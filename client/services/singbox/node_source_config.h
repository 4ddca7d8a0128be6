#pragma once
// The two build-time keys the node sources read.
#include <string>

namespace client {

class NodeSourceConfig {
 public:
  // Panel flavour; only the exact text "XBoard" selects the XBoard record layout.
  static std::string backendType();
  static bool xboardRecords() { return xboardRecords(backendType()); }
  // Exactly "XBoard": "xboard", "V2Board" and "XiaoV2Board" all use the V2Board layout.
  static bool xboardRecords(const std::string& backendType) { return backendType == "XBoard"; }
  // Pattern of the subscription's information rows; empty means no filtering.
  static std::string nodeFilter();
};

}  // namespace client
