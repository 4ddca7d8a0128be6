#pragma once
// The record of every request the demo panel received, for tests to read. It stays in memory and
// is never printed; members whose names hold "password" are masked before they are kept.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/demo-panel/panel_records.h"

namespace demo {

struct JournalEntry {
  uint64_t seq = 0;
  std::string method;
  std::string path;   // the whole path
  std::string route;  // below the API prefix, empty outside it
  std::map<std::string, std::string> query;
  Json body;  // the decoded (and decrypted) body, null without one
  bool encryptedBody = false;
  std::string authorization;  // the header as sent, empty when absent
  std::string userAgent;
  std::string contentType;
  int status = 0;     // 0 when the connection was dropped
  std::string fault;  // the injected fault that shaped the answer, empty for none
};

class Journal {
 public:
  void add(JournalEntry entry);
  const std::vector<JournalEntry>& entries() const { return _entries; }
  std::vector<JournalEntry> forRoute(const std::string& route) const;
  void clear() { _entries.clear(); }
  Json toJson() const;

  static Json masked(const Json& body);

 private:
  std::vector<JournalEntry> _entries;
  uint64_t _nextSeq = 1;
};

}  // namespace demo
