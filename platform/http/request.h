#pragma once
// What one HTTP exchange is made of: the request as interceptors see and change it, and the
// answer. Bodies are JSON values: a JSON text value stands for a plain text body.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace http {

class CancelToken;

// Header names compare without regard to case; order is kept as set.
class Headers {
 public:
  void set(const std::string& name, std::string value);
  void remove(const std::string& name);
  std::optional<std::string> get(const std::string& name) const;
  bool contains(const std::string& name) const { return get(name).has_value(); }
  const std::vector<std::pair<std::string, std::string>>& entries() const { return _entries; }

 private:
  std::vector<std::pair<std::string, std::string>> _entries;
};

// JSON: decode bodies whose content type is JSON, keep the others as text. text: never decode.
// bytes: the body exactly as it came, which may be no UTF-8 at all (a binary download); such a
// body is never dumped as JSON.
enum class ResponseType { json, text, bytes };

// Per-request options: travel with the request to its answer or its failure, untouched by the
// transport. Interceptors use them to pass notes to their own later steps.
using Options = std::map<std::string, nlohmann::json>;

// "http://", "https://", "ws://" or "wss://" in front: a URL that ignores any base URL.
bool isAbsoluteUrl(const std::string& path);

struct Request {
  std::string method = "GET";
  // Absolute ("https://host/x"), or relative to baseUrl.
  std::string path;
  std::string baseUrl;
  std::vector<std::pair<std::string, std::string>> query;
  Headers headers;
  std::optional<nlohmann::json> body;
  std::optional<ResponseType> responseType;  // the client's choice when unset
  Options options;
  std::shared_ptr<CancelToken> cancelToken;

  // The URL the request goes to: base and path joined, the query parameters appended.
  std::string url() const;
  // What failure texts may name: the path as the caller gave it when it is relative to the base
  // URL (whose own path may be a deployment's secret API prefix), else the URL's path; never a
  // scheme, host or query.
  std::string pathOnly() const;
  bool option(const std::string& key) const;  // an option that is true
};

struct Response {
  int status = 0;
  Headers headers;
  // Decoded JSON (object, list, ...) or a JSON text value holding the raw body.
  nlohmann::json body = "";
  // The text a decoded JSON body was read from (empty otherwise): the decoded value keeps its
  // members sorted by name, and a reader that shows them in the peer's order reads this again.
  std::string jsonText;
  // The URL the answer came from: another than the request's when redirects were followed.
  std::string url;
  Request request;
};

}  // namespace http
