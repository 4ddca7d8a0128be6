#pragma once
// What the home controller asks of the panel client, the session and offline services, the
// offline cache and the exit-IP lookup. The real one forwards to those services; tests give
// fakes.
#include <chrono>
#include <exception>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "client/controllers/home/home_page_state.h"
#include "client/services/ip_location.h"
#include "client/services/offline_cache.h"
#include "client/services/panel_client.h"
#include "client/services/singbox/node_record.h"
#include "client/services/update_checker.h"
#include "platform/async/task.h"

namespace client {

struct HomeSnapshot {
  nlohmann::json subscribe;
  NodeList nodes;
  HomePageState::SavedTime savedAt;
};

class HomePanel {
 public:
  virtual ~HomePanel() = default;

  // GET "user/getSubscribe": the answer's "data" member, or none when the answer holds none.
  virtual async::Task<std::optional<nlohmann::json>> getSubscribe() = 0;
  // GET "user/notice/fetch": the answer's "data" member, or none when the answer holds none.
  virtual async::Task<std::optional<nlohmann::json>> fetchNotices() = 0;
  // The user's nodes from the panel's server list or the subscription URL.
  virtual async::Task<NodeList> fetchNodes(std::string subscribeUrl, std::string uuid) = 0;

  virtual bool offlineMode() const = 0;
  virtual void enterOfflineMode() = 0;
  // A forced route search; leaves offline mode when one answers.
  virtual async::Task<std::optional<std::string>> initApi() = 0;
  virtual async::Task<LoginStatus> checkLoginStatus() = 0;
  virtual void notifySessionExpired() = 0;
  virtual bool isSessionExpiredError(std::exception_ptr error) = 0;
  virtual bool isServerUnreachable(std::exception_ptr error) = 0;
  // The user-facing text of a failure, `fallback` when it has none.
  virtual std::string errorMessage(std::exception_ptr error, const std::string& fallback) = 0;

  // Offline cache; none of these fail. A load gives only the signed-in account's snapshot; a
  // save is the owner's, taken when its fetch began, and is dropped once that session ended.
  virtual SnapshotOwner snapshotOwner() = 0;
  virtual async::Task<std::optional<HomeSnapshot>> loadSnapshot() = 0;
  virtual async::Task<void> saveSnapshot(NodeList nodes, nlohmann::json subscribe, SnapshotOwner owner) = 0;
  virtual async::Task<void> clearSnapshot() = 0;
  virtual std::string formatSavedTime(HomePageState::SavedTime time) = 0;

  // Exit-IP location through the local proxy port; none when unknown. Never fails.
  virtual async::Task<std::optional<IpLocation>> fetchIpLocation(int port) = 0;
  // The once-per-run update check, given the subscription's token.
  virtual async::Task<void> checkForUpdate(std::string token) = 0;
};

// The real panel client and the services around it, all of which outlive it.
class PanelHomeServices : public HomePanel {
 public:
  // The offline snapshot is the panel client's own (PanelClient::offlineCache).
  PanelHomeServices(PanelClient& panel, const IpLocationService& ipLocation, UpdateChecker& updates)
      : _panel(panel), _ipLocation(ipLocation), _updates(updates) {}

  async::Task<std::optional<nlohmann::json>> getSubscribe() override;
  async::Task<std::optional<nlohmann::json>> fetchNotices() override;
  async::Task<NodeList> fetchNodes(std::string subscribeUrl, std::string uuid) override;
  bool offlineMode() const override;
  void enterOfflineMode() override;
  async::Task<std::optional<std::string>> initApi() override;
  async::Task<LoginStatus> checkLoginStatus() override;
  void notifySessionExpired() override;
  bool isSessionExpiredError(std::exception_ptr error) override;
  bool isServerUnreachable(std::exception_ptr error) override;
  std::string errorMessage(std::exception_ptr error, const std::string& fallback) override;
  async::Task<std::optional<HomeSnapshot>> loadSnapshot() override;
  SnapshotOwner snapshotOwner() override;
  async::Task<void> saveSnapshot(NodeList nodes, nlohmann::json subscribe, SnapshotOwner owner) override;
  async::Task<void> clearSnapshot() override;
  std::string formatSavedTime(HomePageState::SavedTime time) override;
  async::Task<std::optional<IpLocation>> fetchIpLocation(int port) override;
  async::Task<void> checkForUpdate(std::string token) override;

 private:
  PanelClient& _panel;
  const IpLocationService& _ipLocation;
  UpdateChecker& _updates;
};

}  // namespace client
