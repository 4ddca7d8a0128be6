// The stand-in core's check refuses a broken configuration of every class with the message
// the core gives, and never quotes an id, a password or the control secret.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "client/services/singbox/singbox_config_builder.h"
#include "support/env/test_env.h"
#include "tests/unit/coreconfig/config_inputs.h"
#include "tools/stand-in-core/command_line.h"
#include "tools/stand-in-core/config_check.h"

using coreconfig_test::Json;
using standin::ConfigCheck;

namespace {

// Parses the text that the builder writes for the sample inputs into a fresh tree, so a test can
// edit its copy freely. With `tun` set the document is the one the fault table edits, where
// inbounds[0] has the tun members and inbounds[1] a listen address.
Json validDocument(bool tun) {
  auto inputs = coreconfig_test::sampleInputs();
  inputs.tun = tun;
  return Json::parse(client::SingboxConfigBuilder::buildConfigForNodes(inputs));
}

// Index of an outbound in the sample document.
std::size_t outboundIndex(const Json& doc, const std::string& tag) {
  // Scans in document order and gives the first match. The position matters because the checker's
  // messages name an outbound by its index, not by its tag.
  for (std::size_t i = 0; i < doc["outbounds"].size(); ++i) {
    if (doc["outbounds"][i]["tag"] == tag) return i;
  }
  // A sample node that was renamed or dropped ends the test here, with the tag in the text.
  // Returning some index instead would make the cases edit an unrelated outbound.
  throw std::runtime_error("no outbound " + tag);
}

// One row of the fault table: a single edit to a valid document and the message it must lead to.
// `what` goes into the assertion output, since the rows share one loop and a line number would not
// tell them apart.
struct BrokenConfigCase {
  const char* what;
  // Runs on a private copy of the base document. Many of the lambdas capture the outbound indexes
  // by reference, so a row must not outlive the test body that holds them.
  std::function<void(Json&)> breakIt;
  // Decode rows put the prefix in themselves through `at`. A text that ends in a blank is compared
  // as a prefix; one that ends in another character must match in full.
  std::string message;  // after "decode config at config.json: " for decode errors
};

}  // namespace

// This is the ground the refusal tests stand on: they edit these same documents, so a refusal
// there proves something only while the unedited text gives nullopt, with and without tun.
TEST(StandinCheck, AcceptsWhatTheBuilderWrites) {
  EXPECT_EQ(ConfigCheck::checkText(validDocument(false).dump(2), "config.json"), std::nullopt);
  EXPECT_EQ(ConfigCheck::checkText(validDocument(true).dump(2), "config.json"), std::nullopt);
}

// Takes a valid document, breaks one thing per row and compares the checker's message. Besides the
// named nodes the rows use fixed places, such as outbounds[0] to [2], route.rules[4] and
// dns.servers[10], so a change in the order of what the builder writes has to be followed here.
TEST(StandinCheck, RefusesEachClassOfFault) {
  // The tun variant is needed: rows edit auto_route and address in inbounds[0] and expect the
  // listen address in inbounds[1]. The rule set row edits the last route rule and expects it to be
  // rule[8], which means nine rules.
  const Json base = validDocument(true);
  // Nodes are looked up by tag, so adding one to the sample inputs does not shift these rows. The
  // tag must still name a node with the members edited below; this one needs a uuid, a flow, and
  // TLS with reality and uTLS.
  const std::size_t vless = outboundIndex(base, "HK 01");
  const std::size_t vmess = outboundIndex(base, "Tokyo JP 02");
  const std::size_t hy2 = outboundIndex(base, "美国 03");
  const std::size_t ss = outboundIndex(base, "Plain 04");
  const std::size_t chain = outboundIndex(base, "Office");
  // Faults found while decoding carry the file name handed to checkText. Those found later, such
  // as missing references, start with the part being initialized and have no file name.
  const std::string at = "decode config at config.json: ";
  // Builds the member path used in decode errors: for index 3 it gives "outbounds[3]", to which a
  // row adds the member, as in "outbounds[3].server_port".
  auto out = [](std::size_t i) { return "outbounds[" + std::to_string(i) + "]"; };
  // Builds the start of an error found after decoding: for index 3 it gives "initialize
  // outbound[3]". The same node is thus named in two ways, depending on the stage that refuses it.
  auto init = [](std::size_t i) { return "initialize outbound[" + std::to_string(i) + "]"; };
  // Order is free, because each row starts from its own copy. Values are quoted in some messages
  // and left out in others: port 70000, above the uint16 limit of 65535, is repeated, while a
  // numeric password is reported just as "number".
  const std::vector<BrokenConfigCase> cases = {
      // Members and types.
      {"unknown top-level member", [](Json& d) { d["extra"] = 1; }, at + "extra: json: unknown field \"extra\""},
      {"unknown outbound member", [&](Json& d) { d["outbounds"][vless]["alter_id"] = 0; },
       at + out(vless) + ".alter_id: json: unknown field \"alter_id\""},
      {"unknown tls member", [&](Json& d) { d["outbounds"][vless]["tls"]["utls"]["fp"] = "x"; },
       at + out(vless) + ".tls.utls.fp: json: unknown field \"fp\""},
      {"port as text", [&](Json& d) { d["outbounds"][ss]["server_port"] = "8388"; },
       at + out(ss) + ".server_port: json: cannot unmarshal string into Go value of type uint16"},
      {"port out of range", [&](Json& d) { d["outbounds"][ss]["server_port"] = 70000; },
       at + out(ss) + ".server_port: json: cannot unmarshal number 70000 into Go value of type uint16"},
      {"alter_id as text", [&](Json& d) { d["outbounds"][vmess]["alter_id"] = "0"; },
       at + out(vmess) + ".alter_id: json: cannot unmarshal string into Go value of type int"},
      {"password as number: the value is not repeated", [&](Json& d) { d["outbounds"][ss]["password"] = 987654; },
       at + out(ss) + ".password: json: cannot unmarshal number into Go value of type string"},
      {"flow as number", [&](Json& d) { d["outbounds"][vless]["flow"] = 1; },
       at + out(vless) + ".flow: json: cannot unmarshal number 1 into Go value of type string"},
      {"bool as text", [](Json& d) { d["inbounds"][0]["auto_route"] = "true"; },
       at + "inbounds[0].auto_route: json: cannot unmarshal string into Go value of type bool"},
      {"list member of the wrong type", [](Json& d) { d["route"]["rules"][4]["domain_suffix"][1] = 5; },
       at + "route.rules[4].domain_suffix[1]: json: cannot unmarshal number 5 into Go value of type string"},
      {"unknown rule field", [](Json& d) { d["route"]["rules"][4]["geosite"] = "cn"; },
       at + "route.rules[4].geosite: json: unknown field \"geosite\""},
      {"unknown outbound type", [&](Json& d) { d["outbounds"][ss]["type"] = "wireguard"; },
       at + out(ss) + ": unknown outbound type: wireguard"},
      {"unknown transport type", [&](Json& d) { d["outbounds"][vmess]["transport"]["type"] = "kcp"; },
       at + out(vmess) + ".transport: unknown transport type: kcp"},
      // Tags and references.
      {"duplicate outbound tag", [&](Json& d) { d["outbounds"][ss]["tag"] = "HK 01"; },
       "duplicate outbound/endpoint tag: HK 01"},
      {"selector member missing", [](Json& d) { d["outbounds"][0]["outbounds"].push_back("Ghost"); },
       "initialize outbound[0]: outbound not found: Ghost"},
      {"empty group", [](Json& d) { d["outbounds"][2]["outbounds"] = Json::array(); }, "initialize outbound[2]: missing tags"},
      {"detour missing", [&](Json& d) { d["outbounds"][chain]["detour"] = "Ghost"; },
       init(chain) + ": detour not found: Ghost"},
      {"detour loop", [&](Json& d) { d["outbounds"][chain]["detour"] = "节点选择"; },
       init(chain) + ": circular dependency: Office"},
      {"route final missing", [](Json& d) { d["route"]["final"] = "Ghost"; },
       "initialize router: default outbound not found: Ghost"},
      {"rule outbound missing", [](Json& d) { d["route"]["rules"][4]["outbound"] = "proxy"; },
       "initialize rule[4]: outbound not found: proxy"},
      {"rule without outbound", [](Json& d) { d["route"]["rules"][4].erase("outbound"); },
       "initialize rule[4]: missing outbound"},
      {"unknown rule action", [](Json& d) { d["route"]["rules"][0]["action"] = "sniff-all"; },
       "initialize rule[0]: unknown rule action: sniff-all"},
      {"rule set missing", [](Json& d) { d["route"]["rules"].back()["rule_set"] = "geoip-us"; },
       "initialize rule[8]: rule-set not found: geoip-us"},
      {"dns server missing", [](Json& d) { d["dns"]["rules"][0]["server"] = "dns-x"; },
       "initialize DNS rule[0]: DNS server not found: dns-x"},
      {"dns group member missing", [](Json& d) { d["dns"]["servers"][1]["servers"][0] = "dns-x"; },
       "initialize DNS server[1]: DNS server not found: dns-x"},
      {"host-name server without resolver", [](Json& d) { d["dns"]["servers"][4].erase("domain_resolver"); },
       "initialize DNS server[4]: missing domain_resolver for server name: doh.360.cn"},
      {"node resolver missing", [&](Json& d) { d["outbounds"][ss]["domain_resolver"] = "dns-x"; },
       init(ss) + ": domain resolver not found: dns-x"},
      {"duplicate dns tag", [](Json& d) { d["dns"]["servers"][3]["tag"] = "dns-doh-ten"; },
       "duplicate DNS server tag: dns-doh-ten"},
      // Ids, methods and keys: never quoted.
      {"bad uuid", [&](Json& d) { d["outbounds"][vless]["uuid"] = "not-a-uuid-secret"; },
       init(vless) + ": parse uuid: invalid UUID"},
      {"unknown method", [&](Json& d) { d["outbounds"][ss]["method"] = "aes-512-gcm"; },
       init(ss) + ": unknown method: aes-512-gcm"},
      {"2022 key not base64", [&](Json& d) {
         // The method has to change along with the password: 2022 methods take the password as a
         // base64 key, and that decoding is what this row is about.
         d["outbounds"][ss]["method"] = "2022-blake3-aes-128-gcm";
         // The blank and the exclamation mark are outside the base64 alphabet, so decoding fails
         // before the key length matters. The text is also in the list of secrets that the loop
         // looks for in the messages.
         d["outbounds"][ss]["password"] = "pass word!";
       }, init(ss) + ": decode psk: illegal base64 data"},
      {"2022 key of the wrong length", [&](Json& d) {
         // AES-256 takes a 256-bit key, which is the 32 bytes named in the expected message. This
         // row is about the length check that follows a successful decoding.
         d["outbounds"][ss]["method"] = "2022-blake3-aes-256-gcm";
         d["outbounds"][ss]["password"] = "AAAAAAAAAAAAAAAAAAAAAA==";
       }, init(ss) + ": bad key: need 32 bytes"},
      {"vmess security", [&](Json& d) { d["outbounds"][vmess]["security"] = "aes-256-cfb"; },
       init(vmess) + ": unknown security type: aes-256-cfb"},
      {"reality public key", [&](Json& d) { d["outbounds"][vless]["tls"]["reality"]["public_key"] = "short"; },
       init(vless) + ": decode public_key: invalid key"},
      {"reality short id", [&](Json& d) { d["outbounds"][vless]["tls"]["reality"]["short_id"] = "xyz"; },
       init(vless) + ": decode short_id: invalid short id"},
      {"utls fingerprint", [&](Json& d) { d["outbounds"][vless]["tls"]["utls"]["fingerprint"] = "netscape"; },
       init(vless) + ": unknown uTLS fingerprint: netscape"},
      {"reality without utls", [&](Json& d) { d["outbounds"][vless]["tls"]["utls"]["enabled"] = false; },
       init(vless) + ": uTLS is required by reality client"},
      {"flow", [&](Json& d) { d["outbounds"][vless]["flow"] = "xtls-rprx-direct"; },
       init(vless) + ": unsupported flow: xtls-rprx-direct"},
      {"hysteria2 port range", [&](Json& d) { d["outbounds"][hy2]["server_ports"][0] = "30000:20000"; },
       init(hy2) + ": parse server_ports: invalid port range: 30000:20000"},
      {"hysteria2 obfs", [&](Json& d) { d["outbounds"][hy2]["obfs"]["type"] = "xor"; },
       init(hy2) + ": unknown obfs type: xor"},
      {"trojan without tls", [&](Json& d) {
         // Turns the vless node into a trojan one in place, which keeps its index and the rest of
         // its TLS settings.
         d["outbounds"][vless]["type"] = "trojan";
         // This member and the next two belong to the former type. Left in, they could be refused
         // as unknown fields while decoding, and the TLS rule would not be reached.
         d["outbounds"][vless].erase("uuid");
         d["outbounds"][vless].erase("packet_encoding");
         d["outbounds"][vless].erase("flow");
         // The tls object stays and is merely switched off, so the row shows that the rule goes by
         // `enabled` and not by the presence of the object.
         d["outbounds"][vless]["tls"]["enabled"] = false;
       }, init(vless) + ": TLS required"},
      // Address ranges, patterns and other values.
      {"user cidr", [](Json& d) { d["route"]["rules"][4] = Json{{"ip_cidr", {"10.0.0.0/33"}}, {"outbound", "direct"}}; },
       "initialize rule[4]: parse ip_cidr: invalid prefix: 10.0.0.0/33"},
      {"tun address", [](Json& d) { d["inbounds"][0]["address"][0] = "172.19.0.1"; },
       "initialize inbound[0]: parse address: invalid prefix: 172.19.0.1"},
      {"fake range", [](Json& d) { d["dns"]["servers"][10]["inet4_range"] = "198.18.0.0/x"; },
       "initialize DNS server[10]: parse inet4_range: invalid prefix: 198.18.0.0/x"},
      {"regex", [](Json& d) { d["dns"]["rules"][2]["domain_regex"][0] = "^stun\\.(.+"; },
       "initialize DNS rule[2]: parse domain_regex: error parsing regexp: "},
      {"query type", [](Json& d) { d["dns"]["rules"][3]["query_type"][0] = "HTTP"; },
       "initialize DNS rule[3]: unknown DNS query type: HTTP"},
      {"dns strategy", [](Json& d) { d["dns"]["strategy"] = "ipv4_first"; },
       "initialize DNS router: unknown domain strategy: ipv4_first"},
      {"listen address", [](Json& d) { d["inbounds"][1]["listen"] = "localhost"; },
       "initialize inbound[1]: parse listen address: invalid address: localhost"},
      {"duration", [](Json& d) { d["outbounds"][1]["interval"] = "10 minutes"; },
       "initialize outbound[1]: parse interval: time: invalid duration \"10 minutes\""},
      {"interval above idle timeout", [](Json& d) { d["outbounds"][1]["interval"] = "1h"; },
       "initialize outbound[1]: interval must be less or equal than idle_timeout"},
      {"log level", [](Json& d) { d["log"]["level"] = "verbose"; }, "parse log options: unknown log level: verbose"},
      {"controller address", [](Json& d) { d["experimental"]["clash_api"]["external_controller"] = "127.0.0.1"; },
       "create clash-server: parse external_controller: invalid address: 127.0.0.1"},
  };
  for (const auto& c : cases) {
    // A fresh copy per row keeps one fault from hiding or causing the next.
    Json doc = base;
    c.breakIt(doc);
    // Goes through text instead of handing over the tree, so parsing is covered as well and the
    // edits reach the checker as a file's content would.
    auto message = ConfigCheck::checkText(doc.dump(2), "config.json");
    // Must be fatal, since the next lines dereference the optional. An accepted document therefore
    // ends the whole test, and later rows are not tried.
    ASSERT_TRUE(message) << c.what;
    // Cuts the message to the expected length, so this comparison serves full texts and prefixes
    // alike. If the message is shorter, substr gives what there is and the comparison fails.
    EXPECT_EQ(message->substr(0, c.message.size()), c.message) << c.what;
    // The regex row ends in "error parsing regexp: " because what follows is the regex library's
    // own wording. For rows without the final blank, nothing may follow the expected text.
    if (c.message.back() != ' ') {
      EXPECT_EQ(*message, c.message) << c.what;
    }
    // Every message is searched for the whole list, not just for the value its own row put in. A
    // new row with a secret of its own should add that value here.
    for (const char* secret : {"not-a-uuid-secret", "pass word!", "3f2504e0", "hy-secret", "0123456789abcdef", "987654"})
      EXPECT_EQ(message->find(secret), std::string::npos) << c.what;
  }
}

// The counterpart of the "utls fingerprint" row above: these names have to pass, so that the check
// does not refuse configurations the core would take.
TEST(StandinCheck, AcceptsTheCoresFingerprintsAndHttpUpgrade) {
  const Json base = validDocument(false);
  const std::size_t vless = outboundIndex(base, "HK 01");
  for (const char* fingerprint : {"chrome", "firefox", "edge", "safari", "360", "qq", "ios", "android", "random",
                                  "randomized", "chrome_psk", "chrome_psk_shuffle", "chrome_padding_psk_shuffle",
                                  "chrome_pq", "chrome_pq_psk"}) {
    Json doc = base;
    doc["outbounds"][vless]["tls"]["utls"]["fingerprint"] = fingerprint;
    EXPECT_EQ(ConfigCheck::checkText(doc.dump(2), "config.json"), std::nullopt) << fingerprint;
  }
  Json doc = base;
  // Replaces the whole transport object, because members left from another transport type could be
  // refused as unknown fields.
  doc["outbounds"][vless]["transport"] = Json{{"type", "httpupgrade"}, {"path", "/u"}, {"host", "h.example"}};
  EXPECT_EQ(ConfigCheck::checkText(doc.dump(2), "config.json"), std::nullopt);
  // Same host name, now inside a list. The type alone makes the difference here, as the document
  // one step earlier was accepted.
  doc["outbounds"][vless]["transport"]["host"] = Json::array({"h.example"});
  EXPECT_NE(ConfigCheck::checkText(doc.dump(2), "config.json"), std::nullopt) << "one host, as the core reads it";
}

// The third argument lists tags to refuse although the document is valid. One message comes back
// even when two listed tags are present, and it names the outbound's index, not its tag.
TEST(StandinCheck, RefusesTheOutboundItIsToldToByItsPlace) {
  const Json doc = validDocument(false);
  EXPECT_EQ(ConfigCheck::checkText(doc.dump(2), "config.json", {"Tokyo JP 02", "Plain 04"}),
            "initialize outbound[" + std::to_string(outboundIndex(doc, "Tokyo JP 02")) +
                "]: create client: not supported by this build")
      << "the first of them in the document";
  // A listed tag that the document does not contain has no effect: the result is still acceptance,
  // not a complaint about the list.
  EXPECT_EQ(ConfigCheck::checkText(doc.dump(2), "config.json", {"Ghost"}), std::nullopt);
}

// Rows and columns count from 1. In the second row two blanks, "log" in quotes, the colon, a blank
// and the brace fill columns 1 to 10, so the stray comma stands in column 11. The second text is
// valid JSON of the wrong shape, and as the fault is at the root, no member path precedes "json:".
TEST(StandinCheck, RefusesTextThatIsNotJson) {
  EXPECT_EQ(ConfigCheck::checkText("{\n  \"log\": {,\n}", "c.json"),
            "decode config at c.json: row 2, column 11: invalid JSON");
  EXPECT_EQ(ConfigCheck::checkText("[]", "c.json"),
            "decode config at c.json: json: cannot unmarshal array into Go value of type option.Options");
}

// Calls the command line in this process: the return value stands for the exit code and the stream
// for stderr. The last argument switches colour on.
TEST(StandinCheck, CommandLineGivesTheCoresExitCodesAndLines) {
  const std::string dir = test_env::freshDir("check");
  const std::string good = dir + "/good.json";
  const std::string bad = dir + "/bad.json";
  // The temporary stream is closed at the end of the statement, so the file is complete before
  // `run` reads it.
  std::ofstream(good) << validDocument(false).dump(2);
  Json broken = validDocument(false);
  broken["route"]["final"] = "Ghost";
  std::ofstream(bad) << broken.dump(2);

  // One stream serves all the calls and collects their output. It must be emptied after a call
  // that writes, or the next comparison would see both lines; the first call writes nothing and
  // needs no reset.
  std::ostringstream err;
  EXPECT_EQ(standin::CommandLine::run({"check", "-c", good}, err, false), 0);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(standin::CommandLine::run({"check", "-c", bad}, err, false), 1);
  EXPECT_EQ(err.str(), "FATAL[0000] initialize router: default outbound not found: Ghost\n");
  err.str("");
  EXPECT_EQ(standin::CommandLine::run({"check", "-c", bad}, err, true), 1);
  // Colour surrounds the level word alone: the reset code comes before "[0000]", and the message
  // is the same as without colour.
  EXPECT_EQ(err.str(), "\x1b[31mFATAL\x1b[0m[0000] initialize router: default outbound not found: Ghost\n");
  err.str("");
  EXPECT_EQ(standin::CommandLine::run({"check", "-c", dir + "/missing.json"}, err, false), 1);
  // The path appears twice, once from the reading step and once from the failed open, followed by
  // the system's text for the error.
  EXPECT_EQ(err.str(), "FATAL[0000] read config at " + dir + "/missing.json: open " + dir +
                           "/missing.json: No such file or directory\n");
  err.str("");
  // An option without its value is reported through the same FATAL line and exit code 1 as a
  // refused configuration.
  EXPECT_EQ(standin::CommandLine::run({"check", "-c"}, err, false), 1);
  EXPECT_EQ(err.str(), "FATAL[0000] flag needs an argument: -c\n");
}
