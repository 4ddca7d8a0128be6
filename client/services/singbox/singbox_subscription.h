#pragma once
// The user's proxy nodes from the two sources (the panel's server list first, the subscription
// URL when that fails or yields nothing), every node read by the same share-link parsers.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "client/services/input_limits.h"
#include "client/services/singbox/node_record.h"
#include "platform/async/task.h"
#include "client/services/singbox/protocols/proto_utils.h"

namespace client {

class PanelClient;

class SingboxSubscription {
 public:
  // The panel's server list through `panel` first; the subscription URL only when that fails or
  // yields no node. Fails only when the subscription download runs and fails. Either takes at
  // most the node count of `panel`'s limits.
  static async::Task<NodeList> fetchNodes(PanelClient& panel, std::string subscribeUrl, std::string uuid);
  // Downloads the subscription URL directly (its own HTTP client, the User-Agent `panel` has
  // built for its requests, 15 s to connect, 20 s to receive, and the download limits of
  // `panel`'s) and reads its text. Fails on an empty URL and on any download failure, with a
  // text that never holds the URL.
  static async::Task<NodeList> fetchNodesFromSubscription(PanelClient& panel, std::string url);

  // Plain or base64 text with one node link per line, read up to `maxNodes` nodes; never fails.
  static NodeList parseNodesFromSubscriptionText(std::string_view text, std::size_t maxNodes = InputLimits{}.maxNodes);

  // The panel's server list, every record written as a link and read back; the panel's order.
  static async::Task<NodeList> _fetchNativeNodes(PanelClient& panel, std::string uuid);
  static std::optional<NodeRecord> _parseNodeUri(std::string_view line);
  // Drops the nodes whose name the build-time node_filter pattern matches.
  static NodeList _applyNameFilter(NodeList nodes);
  static NodeList _applyNameFilter(NodeList nodes, const std::string& pattern);
  static std::optional<std::string> _decodeBase64Flex(std::string_view text);
  static std::optional<std::string> _nativeToUri(const std::string& uuid,
                                                 const PanelServerRecord& record);

  // The start of a text no line of which was a node link, fit for a log line: user information
  // and long base64 runs (credentials, keys, whole encoded links) are masked before it is cut,
  // and the length of the whole text is given.
  static std::string _unrecognisedPreview(std::string_view text);

};

}  // namespace client
