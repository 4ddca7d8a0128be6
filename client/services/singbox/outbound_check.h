#pragma once
// What the proxy core refuses in one outbound that the client writes. The core judges the whole
// document at once, so a single node it would refuse stops every node: each node's outbound and
// each chain proxy is judged here first and, when it fails, left out of the document alone.
// The accepted values are the core's own.
//
// A node's outbound is judged from its values as they are written, with no JSON tree of it: the
// writer keeps the few dozen members the core reads in fixed slots. A chain proxy, made as a
// JSON value, is read into the same slots.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/services/singbox/config_writer.h"

namespace client {

class OutboundCheck {
 public:
  // The reason the core would refuse the outbound, or none. Names values, never credentials.
  static std::optional<std::string> problem(const nlohmann::ordered_json& outbound);

  // An IP address or a host name: what the core takes as a server.
  static bool isServerAddress(std::string_view text);
};

// The values of one outbound that the core judges, kept as they are written. Texts are copied
// into buffers that stay from one outbound to the next, so judging a long list allocates nothing
// per node.
class OutboundValues final : public ConfigWriter {
 public:
  // Forgets the outbound written: the next value written begins another.
  void clear();
  // The reason the core would refuse the outbound written since clear(), or none.
  std::optional<std::string> problem() const;

  void key(std::string_view k) override { _key = k; }
  void beginObject() override { _arrive(Kind::object); }
  void beginArray() override { _arrive(Kind::array); }
  void end() override { _frames.pop_back(); }
  void text(std::string_view value) override { _arrive(Kind::text, value); }
  void number(std::int64_t value) override { _arrive(Kind::integer, {}, value); }
  void flag(bool value) override { _arrive(Kind::flag, {}, 0, value); }
  // Read member by member, as if written so.
  void copy(const Json& value) override;

  // The members the core reads, each object's members after it; the order of the table in
  // outbound_check.cc.
  enum class Slot : std::uint8_t {
    type, tag, domainResolver, server, serverPorts, serverPort, password, uuid, flow, packetEncoding, alterId,
    security, method, plugin, pluginOpts, username, version, tls, transport, obfs,
    tlsEnabled, tlsServerName, tlsInsecure, tlsAlpn, utls, reality,
    utlsEnabled, utlsFingerprint,
    realityEnabled, realityPublicKey, realityShortId,
    transportType, transportPath, transportServiceName, transportHost, transportHeaders,
    obfsType, obfsPassword,
    none
  };

 private:
  // Absent stands for a null too: the core reads a null member as a missing one.
  enum class Kind : std::uint8_t { absent, text, integer, flag, object, array, other };
  struct Value {
    Kind kind = Kind::absent;
    bool flag = false;
    // A list whose items are all texts.
    bool allTexts = true;
    std::int64_t integer = 0;
    std::string text;
  };
  // What the values inside an open object or list are to the check.
  enum class Role : std::uint8_t { members, headers, items, headerItems, ignored };
  struct Frame {
    Role role;
    Slot slot;
  };

  void _arrive(Kind kind, std::string_view text = {}, std::int64_t integer = 0, bool flag = false);
  void _member(Slot slot, Kind kind, std::string_view text, std::int64_t integer, bool flag);
  void _badHeader(std::string_view name);

  const Value& _value(Slot slot) const { return _values[static_cast<std::size_t>(slot)]; }
  bool _present(Slot slot) const { return _value(slot).kind != Kind::absent; }
  // Readers that refuse a value of the wrong kind, naming it.
  std::string_view _text(Slot slot) const;
  void _texts(Slot slot) const;
  bool _flag(Slot slot) const;
  bool _object(Slot slot) const;

  void _judge() const;
  void _checkServer() const;
  void _checkTls(bool required) const;
  void _checkPath() const;
  void _checkTransport() const;

  std::array<Value, static_cast<std::size_t>(Slot::none)> _values;
  // The items of server_ports, in order; only the first _rangeCount are this outbound's.
  std::vector<std::string> _ranges;
  std::size_t _rangeCount = 0;
  // The first header that is neither a text nor a list of texts.
  bool _headerRefused = false;
  std::string _refusedHeader;
  std::string _headerKey;
  std::vector<Frame> _frames;
  std::string_view _key;
  bool _written = false;
  bool _isObject = false;
};

// Writes outbounds to a text writer and keeps their values for the check at the same time: each
// is judged once written, and taken back out of the text when it fails.
class CheckedOutboundWriter final : public ConfigWriter {
 public:
  explicit CheckedOutboundWriter(PrettyJsonWriter& out) : _out(out) {}

  // Begins the next outbound.
  void next() {
    _values.clear();
    _mark = _out.mark();
  }
  // Why the core would refuse the outbound written since next(), or none.
  std::optional<std::string> problem() const { return _values.problem(); }
  // Takes what was written since next() back out of the text.
  void takeBack() { _out.rollback(_mark); }

  void key(std::string_view k) override {
    _out.key(k);
    _values.key(k);
  }
  void beginObject() override {
    _out.beginObject();
    _values.beginObject();
  }
  void beginArray() override {
    _out.beginArray();
    _values.beginArray();
  }
  void end() override {
    _out.end();
    _values.end();
  }
  void text(std::string_view value) override {
    _out.text(value);
    _values.text(value);
  }
  void number(std::int64_t value) override {
    _out.number(value);
    _values.number(value);
  }
  void flag(bool value) override {
    _out.flag(value);
    _values.flag(value);
  }
  void copy(const Json& value) override {
    _out.copy(value);
    _values.copy(value);
  }

 private:
  PrettyJsonWriter& _out;
  OutboundValues _values;
  PrettyJsonWriter::Mark _mark{};
};

}  // namespace client
