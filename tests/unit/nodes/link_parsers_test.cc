/*
 * Checks how share links of six protocols become node records, and the decoding helpers
 * underneath. The link tables send their text through SingboxSubscription::_parseNodeUri, so the
 * choice by scheme is tested along with the protocol's own parser, and the resulting node is
 * compared with a JSON text of expected members. Later tests call helpers directly where a whole
 * link would hide the path taken: the flat reader for vmess bodies, the base64 decoders,
 * user-information decoding, the reading of flags and the port ranges of Hysteria2. The protocols
 * differ in small ways over defaults, flags and broken escapes, and the tables hold those
 * differences in place.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include "client/services/base64.h"

#include "client/services/singbox/protocols/any_tls.h"
#include "client/services/singbox/protocols/hysteria2.h"
#include "client/services/singbox/protocols/proto_utils.h"
#include "client/services/singbox/protocols/shadowsocks.h"
#include "client/services/singbox/protocols/trojan.h"
#include "client/services/singbox/protocols/vless.h"
#include "client/services/singbox/protocols/vmess.h"
#include "client/services/singbox/singbox_subscription.h"
#include "node_expect.h"
#include "platform/json/bounded_json.h"

using client::ProtoUtils;
using json = nlohmann::ordered_json;

namespace {

// One row of a link table. The expected text need not name the whole node: many rows state just
// the member they are about. It tells a member that is null from one that must be missing, which
// is written "<absent>".
struct LinkCase {
  const char* what;
  std::string link;
  const char* expected;  // members the node must have, or nullptr for none
};

// The message joins the row's description and its link, since a failure is reported from this one
// loop and would not show which row it came from.
void runTable(const std::vector<LinkCase>& cases) {
  for (const auto& c : cases) {
    // Through the scheme dispatch, as the node sources read every line.
    node_expect::check(client::SingboxSubscription::_parseNodeUri(c.link), c.expected,
                       std::string(c.what) + ": " + c.link);
  }
}

// The body is encoded without being checked, so rows can also wrap an array, cut-off JSON or other
// text that the parser has to refuse.
std::string vmessLink(const std::string& body) { return "vmess://" + ProtoUtils::base64(body); }

}  // namespace

// A port that is missing or empty becomes 443; one that is given must be a number from 1 to 65535,
// or the link gives no node. User id and host are both required, and an IPv6 host must be well
// formed and closed by its bracket. A stray "%" in the name is kept as text, but escapes that
// decode to broken UTF-8 lose the whole link.
TEST(VlessLinks, Table) {
  // Query values are form-decoded: "/a+b%2Bc" becomes "/a b+c", because "+" is a space and %2B a
  // plus. A repeated name keeps its last value, and a name without "=" has the value "". The alpn
  // list is split at commas and nothing else, so "h2,%20h3," gives "h2", " h3" and "". The
  // allowInsecure and insecure parameters are joined by or, and here capitals count as true.
  runTable({
      {"every parameter",
       "vless://0b1c-uuid@example.com:8443?type=ws&security=tls&sni=sni.example&host=h.example"
       "&path=%2Fws%3Fed%3D2048&fp=chrome&pbk=PBK&sid=ab&flow=xtls-rprx-vision&alpn=h2,http/1.1"
       "&serviceName=svc#%F0%9F%87%AD%F0%9F%87%B0%20HK%2001",
       R"({"protocol":"vless","name":"🇭🇰 HK 01","address":"example.com","port":8443,
           "uuid":"0b1c-uuid","rawConfig":{"type":"ws","security":"tls","sni":"sni.example",
           "host":"h.example","path":"/ws?ed=2048","fp":"chrome","pbk":"PBK","sid":"ab",
           "flow":"xtls-rprx-vision","alpn":["h2","http/1.1"],"serviceName":"svc",
           "allowInsecure":false}})"},
      {"bare link: defaults and nulls", "vless://u@h.example",
       R"({"name":"","port":443,"rawConfig":{"type":"tcp","security":null,"sni":null,"alpn":null,
           "flow":null,"allowInsecure":false}})"},
      {"empty port means none given", "vless://u@h.example:#n", R"({"port":443,"name":"n"})"},
      {"highest port", "vless://u@h.example:65535", R"({"port":65535})"},
      {"port 0 is unusable", "vless://u@h.example:0", nullptr},
      {"port above 65535 is unusable", "vless://u@h.example:65536", nullptr},
      {"port not a number", "vless://u@h.example:44a", nullptr},
      {"no user information", "vless://@h.example:443", nullptr},
      {"no @ at all", "vless://h.example:443", nullptr},
      {"no host", "vless://u@:443", nullptr},
      {"IPv6 literal loses its brackets", "vless://u@[2001:db8::1]:8443",
       R"({"address":"2001:db8::1","port":8443})"},
      {"broken IPv6 literal", "vless://u@[2001:zz::1]:443", nullptr},
      {"unclosed IPv6 literal", "vless://u@[2001:db8::1:443", nullptr},
      {"space in the host", "vless://u@h example:443", nullptr},
      {"escaped user id", "vless://a%40b@h.example", R"({"uuid":"a@b"})"},
      {"raw CJK and spaces in the name", "vless://u@h.example#香港 01 高速",
       R"({"name":"香港 01 高速"})"},
      {"a stray % in the name stands for itself", "vless://u@h.example#100%好",
       R"({"name":"100%好"})"},
      {"escapes decoding to broken UTF-8", "vless://u@h.example#%FF%FE", nullptr},
      {"raw bytes that are not UTF-8", std::string("vless://u@h.example#\xC3\x28"), nullptr},
      {"allowInsecure 0 but insecure 1", "vless://u@h.example?allowInsecure=0&insecure=1",
       R"({"rawConfig":{"allowInsecure":true}})"},
      {"allowInsecure TRUE in capitals", "vless://u@h.example?allowInsecure=TRUE",
       R"({"rawConfig":{"allowInsecure":true}})"},
      {"a name given twice keeps the last", "vless://u@h.example?type=ws&type=grpc",
       R"({"rawConfig":{"type":"grpc"}})"},
      {"form decoding and a name without =", "vless://u@h.example?path=/a+b%2Bc&sni",
       R"({"rawConfig":{"path":"/a b+c","sni":""}})"},
      {"alpn pieces are not trimmed", "vless://u@h.example?alpn=h2,%20h3,",
       R"({"rawConfig":{"alpn":["h2"," h3",""]}})"},
      {"a path after the authority", "vless://u@h.example:443/?type=grpc",
       R"({"port":443,"rawConfig":{"type":"grpc"}})"},
      {"scheme in capitals is not read", "VLESS://u@h.example", nullptr},
  });
}

// The secret goes into rawConfig as password, and the node has no uuid. Flags are narrower than
// for vless: "1" and "true" turn allowInsecure on, "TRUE" does not, and a lone insecure parameter
// is ignored.
TEST(TrojanLinks, Table) {
  // In "p%zzw" the two characters after "%" are no hexadecimal digits, so the password is kept
  // whole as written instead of being refused. Host and port are not forgiven in this way: a
  // missing host or port 99999 gives no node.
  runTable({
      {"every parameter",
       "trojan://p%40ss%20word@t.example:443?sni=s.example&type=grpc&host=h&path=/p"
       "&serviceName=g&allowInsecure=1#Trojan",
       R"({"protocol":"trojan","name":"Trojan","address":"t.example","port":443,"uuid":"<absent>",
           "rawConfig":{"password":"p@ss word","sni":"s.example","type":"grpc","host":"h",
           "path":"/p","serviceName":"g","allowInsecure":true}})"},
      {"defaults", "trojan://pw@t.example",
       R"({"port":443,"rawConfig":{"type":"tcp","sni":null,"allowInsecure":false}})"},
      {"allowInsecure=true", "trojan://pw@t.example?allowInsecure=true",
       R"({"rawConfig":{"allowInsecure":true}})"},
      {"allowInsecure TRUE in capitals is not insecure", "trojan://pw@t.example?allowInsecure=TRUE",
       R"({"rawConfig":{"allowInsecure":false}})"},
      {"insecure alone is not read", "trojan://pw@t.example?insecure=1",
       R"({"rawConfig":{"allowInsecure":false}})"},
      {"a password with a bad escape stays as written", "trojan://p%zzw@t.example",
       R"({"rawConfig":{"password":"p%zzw"}})"},
      {"no host", "trojan://pw@:443", nullptr},
      {"no password", "trojan://t.example:443", nullptr},
      {"port out of range", "trojan://pw@t.example:99999", nullptr},
  });
}

// Both schemes, hysteria2 and hy2, yield the protocol name "hysteria2". sni and mport are trimmed,
// and when nothing remains the member is left out, whereas a missing obfs-password is present as
// null.
TEST(Hysteria2Links, Table) {
  // mport is carried as text without judging it, so even the backward range 30000-20000 stays in
  // the node. The authority is stricter: it takes a single port, and "443-445" there loses the
  // link.
  runTable({
      {"every parameter",
       "hysteria2://pw@h.example:443/?insecure=1&sni=%20s.example%20&obfs=salamander"
       "&obfs-password=op&mport=%2020000-30000%20#H2",
       R"({"protocol":"hysteria2","name":"H2","address":"h.example","port":443,
           "uuid":"<absent>","rawConfig":{"password":"pw","sni":"s.example","insecure":true,
           "obfs":"salamander","obfs_password":"op","mport":"20000-30000"}})"},
      {"hy2 scheme, empty sni, no obfs", "hy2://pw@h.example?sni=",
       R"({"protocol":"hysteria2","port":443,"rawConfig":{"sni":"<absent>","obfs":"<absent>",
           "obfs_password":null,"mport":"<absent>","insecure":false}})"},
      {"insecure TRUE in capitals is not insecure", "hy2://pw@h.example?insecure=TRUE",
       R"({"rawConfig":{"insecure":false}})"},
      {"insecure=true", "hy2://pw@h.example?insecure=true", R"({"rawConfig":{"insecure":true}})"},
      {"blank mport is left out", "hy2://pw@h.example?mport=%20%20",
       R"({"rawConfig":{"mport":"<absent>"}})"},
      {"a port list", "hy2://pw@h.example?mport=443,8443-8450",
       R"({"rawConfig":{"mport":"443,8443-8450"}})"},
      {"a hop range the core refuses is kept for the conversion to judge", "hy2://pw@h.example?mport=30000-20000",
       R"({"rawConfig":{"mport":"30000-20000"}})"},
      {"a port range in the authority", "hysteria2://pw@h.example:443-445", nullptr},
      {"no password", "hy2://@h.example", nullptr},
  });
}

// Security and transport parameters are taken over under their own names. With none given, the
// type is tcp, the port 443, insecure false and sni null; the password alone is not enough, a host
// must follow the "@".
TEST(AnyTlsLinks, Table) {
  runTable({
      {"every parameter",
       "anytls://pw@a.example:8443/?sni=s&fp=firefox&security=reality&pbk=K&sid=01&type=ws"
       "&host=h&path=/p&serviceName=g&insecure=1#A",
       R"({"protocol":"anytls","name":"A","address":"a.example","port":8443,"uuid":"<absent>",
           "rawConfig":{"password":"pw","sni":"s","fp":"firefox","security":"reality","pbk":"K",
           "sid":"01","type":"ws","host":"h","path":"/p","serviceName":"g","insecure":true}})"},
      {"defaults", "anytls://pw@a.example",
       R"({"port":443,"rawConfig":{"type":"tcp","insecure":false,"sni":null}})"},
      {"insecure 0", "anytls://pw@a.example?insecure=0", R"({"rawConfig":{"insecure":false}})"},
      {"no host", "anytls://pw@", nullptr},
  });
}

// The port is looked for in port, then server_port, then add_port, and a null counts as not given.
// Text that is no number falls back to 443, but a number outside the range, such as 70000 or "-1",
// gives no node. An aid that is no number becomes 0, and host stands in for a missing add. The
// decoded body must be a JSON object in valid UTF-8.
TEST(VmessLinks, Table) {
  const std::string full = R"({"v":"2","ps":"日本 01","add":"v.example","port":"8443",
      "id":"uuid-1","aid":"2","scy":"aes-128-gcm","net":"ws","type":"none","host":"h.example",
      "path":"/ws","tls":"tls","sni":"s.example","alpn":"h2","fp":"chrome"})";
  // Derives the URL-safe form from the standard one: "=" is dropped, "+" becomes "-" and "/"
  // becomes "_".
  auto urlSafeNoPad = [](std::string text) {
    std::string out;
    for (char c : ProtoUtils::base64(text)) {
      if (c == '=') continue;
      out.push_back(c == '+' ? '-' : c == '/' ? '_' : c);
    }
    return "vmess://" + out;
  };
  runTable({
      {"every member", vmessLink(full),
       R"({"protocol":"vmess","name":"日本 01","address":"v.example","port":8443,"uuid":"uuid-1",
           "rawConfig":{"aid":2,"scy":"aes-128-gcm","net":"ws","type":"none","host":"h.example",
           "path":"/ws","tls":"tls","sni":"s.example","alpn":"h2","fp":"chrome",
           "allowInsecure":false}})"},
      // "?>" makes "+" and "/" in standard base64, "-" and "_" in the URL-safe alphabet.
      {"URL-safe base64 without padding", urlSafeNoPad(R"({"ps":"a?>b","add":"v","port":1})"),
       R"({"name":"a?>b","port":1})"},
      {"defaults", vmessLink(R"({"add":"v.example"})"),
       R"({"name":"","port":443,"uuid":"","rawConfig":{"aid":0,"scy":"auto","net":"tcp",
           "tls":null,"allowInsecure":false}})"},
      {"integer port", vmessLink(R"({"add":"v","port":2053})"), R"({"port":2053})"},
      {"port text not a number", vmessLink(R"({"add":"v","port":"abc"})"), R"({"port":443})"},
      {"server_port when port is absent", vmessLink(R"({"add":"v","server_port":9000})"),
       R"({"port":9000})"},
      {"null port falls through to add_port", vmessLink(R"({"add":"v","port":null,"add_port":"7"})"),
       R"({"port":7})"},
      {"port out of range", vmessLink(R"({"add":"v","port":70000})"), nullptr},
      {"negative port", vmessLink(R"({"add":"v","port":"-1"})"), nullptr},
      {"aid not a number", vmessLink(R"({"add":"v","aid":"x"})"), R"({"rawConfig":{"aid":0}})"},
      {"host when add is absent", vmessLink(R"({"host":"hh"})"), R"({"address":"hh"})"},
      {"skip-cert-verify", vmessLink(R"({"add":"v","skip-cert-verify":true})"),
       R"({"rawConfig":{"allowInsecure":true}})"},
      {"allowInsecure 0 but insecure \"true\"",
       vmessLink(R"({"add":"v","allowInsecure":0,"insecure":"true"})"),
       R"({"rawConfig":{"allowInsecure":true}})"},
      {"a JSON array", vmessLink(R"([{"add":"v"}])"), nullptr},
      {"JSON that does not parse", vmessLink(R"({"add":)"), nullptr},
      {"the URI form is not read", "vmess://uuid@v.example:443?type=ws#x", nullptr},
      {"empty body", "vmess://", nullptr},
      {"base64 of broken UTF-8", "vmess://" + ProtoUtils::base64("{\"ps\":\"\xFF\"}"), nullptr},
  });
}

namespace {

// Same members in the same order, each of the same JSON type: dump() alone writes an unsigned
// and a signed 5 alike, and the fingerprint and the outbounds tell them apart.
::testing::AssertionResult sameTypedMembers(const json& a, const json& b) {
  // Equal text means the same members in the same order, so the loop below can step both iterators
  // together without running past the end of b.
  if (a.dump() != b.dump()) return ::testing::AssertionFailure() << a.dump() << " vs " << b.dump();
  // Other values have no members to walk through; equal text is enough for them.
  if (!a.is_object()) return ::testing::AssertionSuccess();
  for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
    // Looks at the top level only. That suffices here, since the flat reader hands on bodies that
    // contain arrays or objects.
    if (ia->type() != ib->type()) return ::testing::AssertionFailure() << ia.key() << " differs in type";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace

// The common body is read by a small flat reader; everything it leaves goes to the full JSON
// parse. On both sides of that switch the body must come out as the full parse makes it.
TEST(VmessLinks, FlatBodiesReadAsTheFullParseReadsThem) {
  struct Case {
    std::string body;
    bool flat;  // read by the flat reader rather than the full parse
  };
  // The flat reader keeps up to 24 members; a longer body goes to the full parse.
  auto members = [](int count) {
    // members(3) gives {"k0":0,"k1":1,"k2":2}: distinct keys, because a repeated key would itself
    // send the body to the full parse.
    std::string body = "{";
    for (int i = 0; i < count; ++i) {
      if (i) body += ',';
      body.append("\"k").append(std::to_string(i)).append("\":").append(std::to_string(i));
    }
    return body + "}";
  };
  // An empty result means that the flat reader leaves the body to the full parse, not that the
  // body is bad: escapes, negative numbers and fractions are valid JSON and still stand beside
  // cut-off texts. Among the runs of nines, the accepted one fits a signed 64-bit integer and the
  // longer ones do not. The raw byte 0x7F may stay in a string, since JSON forbids raw control
  // characters only below 0x20.
  const std::vector<Case> cases = {
      {members(24), true},
      {members(25), false},
      {R"({"v":"2","ps":"日本 01","add":"v.example","port":"443","id":"u","aid":"0","net":"ws"})", true},
      {" \t\r\n{ \"ps\" : \"a\" ,\n\"port\":443 } \n", true},
      {"{}", true},
      {R"({"port":0,"aid":18,"big":999999999999999999})", true},
      {"{\"tls\":true,\"insecure\":false,\"sni\":null,\"alpn\":\"h2,http/1.1\",\"del\":\"\x7f\"}", true},
      {R"({"x":"\u00e9"})", false},
      {R"({"ps":"a\"b"})", false},
      {R"({"ps":"tab\there"})", false},
      {"{\"ps\":\"raw\ttab\"}", false},
      {R"({"port":-1})", false},
      {R"({"port":4.5})", false},
      {R"({"port":1e3})", false},
      {R"({"port":0443})", false},
      {R"({"big":9999999999999999999})", false},
      {R"({"big":99999999999999999999999})", false},
      {R"({"alpn":["h2"]})", false},
      {R"({"o":{"a":1}})", false},
      {R"({"ps":"a","ps":"b"})", false},
      {R"({"ps":"a",})", false},
      {R"({"ps":"a"} x)", false},
      {R"({"ps":"a"}{})", false},
      {R"({"ps" "a"})", false},
      {R"({"ok":truex})", false},
      {R"({"ok":tru})", false},
      {R"({"ps":"unclosed})", false},
      {R"(["ps"])", false},
      {"\xEF\xBB\xBF{\"ps\":\"after a byte-order mark\"}", false},
      {R"("text")", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Called directly because a link would hide the switch: both readers are meant to produce the
    // same node.
    const auto flat = client::Vmess::_flatBody(c.body);
    EXPECT_EQ(flat.has_value(), c.flat);
    if (flat) {
      // Compared only when the flat reader answered; this is the guarantee that taking the short
      // path changes neither a value nor its JSON type.
      EXPECT_TRUE(sameTypedMembers(*flat, bounded_json::parseOrdered(c.body)));
    }
  }
}

TEST(ShadowsocksLinks, Table) {
  // Five spellings of one link must give this record. The password "ab?~>" is useful because its
  // base64, YWI/fj4=, contains both a "/" and padding, so the standard and URL-safe forms really
  // differ.
  const char* sameRecord =
      R"({"protocol":"shadowsocks","name":"SS 1","address":"h.example","port":8388,
          "uuid":"<absent>","rawConfig":{"method":"aes-128-gcm","password":"ab?~>",
          "plugin":null,"plugin_opts":null}})";
  // The method ends at the first ":", so "pa:ss@word" and the two-part key of the 2022 method stay
  // whole; a fully encoded link is split from its host at the last "@". Plain credentials are
  // percent-decoded once: "p%2541ss" gives "p%41ss", where a second pass would give "pAss". The
  // plug-in's name ends at its first ";", and the rest becomes plugin_opts. The default port is
  // 8388, and unlike vless a stray "%" in the name loses the link.
  runTable({
      {"plain user information", "ss://aes-128-gcm:ab%3F~%3E@h.example:8388#SS%201", sameRecord},
      {"base64 user information, standard with =",
       "ss://YWVzLTEyOC1nY206YWI/fj4=@h.example:8388#SS%201", sameRecord},
      {"base64 user information, URL-safe without =",
       "ss://YWVzLTEyOC1nY206YWI_fj4@h.example:8388#SS%201", sameRecord},
      {"whole link in base64",
       "ss://YWVzLTEyOC1nY206YWI/fj5AaC5leGFtcGxlOjgzODg=#SS%201", sameRecord},
      {"whole link in URL-safe base64 without =",
       "ss://YWVzLTEyOC1nY206YWI_fj5AaC5leGFtcGxlOjgzODg#SS%201", sameRecord},
      // "p%41ss" in all three forms: base64 forms carry the password as it is.
      {"percent sign in a base64 password", "ss://YWVzLTI1Ni1nY206cCU0MXNz@h.example:8388",
       R"({"rawConfig":{"password":"p%41ss"}})"},
      {"percent sign in a whole-base64 password", "ss://YWVzLTI1Ni1nY206cCU0MXNzQGguZXhhbXBsZTo4Mzg4",
       R"({"rawConfig":{"password":"p%41ss"},"address":"h.example"})"},
      {"percent sign in a plain password", "ss://aes-256-gcm:p%2541ss@h.example:8388",
       R"({"rawConfig":{"password":"p%41ss"}})"},
      {"password with : and @ (split at the last @)",
       "ss://Y2hhY2hhMjAtaWV0Zi1wb2x5MTMwNTpwYTpzc0B3b3JkQGguZXhhbXBsZTo4Mzg5",
       R"({"port":8389,"rawConfig":{"method":"chacha20-ietf-poly1305","password":"pa:ss@word"}})"},
      {"SS-2022 key pair survives whole",
       "ss://2022-blake3-aes-128-gcm:MjQ5MjBkZWNmODNmNjk2MA%3D%3D:OWYxYzJkM2UtNGI1YS02Nw%3D%3D"
       "@h.example:443",
       R"({"rawConfig":{"method":"2022-blake3-aes-128-gcm",
           "password":"MjQ5MjBkZWNmODNmNjk2MA==:OWYxYzJkM2UtNGI1YS02Nw=="}})"},
      {"no port", "ss://aes-256-gcm:pw@h.example", R"({"port":8388,"name":""})"},
      {"plug-in with options",
       "ss://aes-256-gcm:pw@h.example:8388/?plugin=obfs-local%3Bobfs%3Dhttp%3Bobfs-host%3Da.com#x",
       R"({"rawConfig":{"plugin":"obfs-local","plugin_opts":"obfs=http;obfs-host=a.com"}})"},
      {"plug-in without options", "ss://aes-256-gcm:pw@h.example:8388?plugin=v2ray-plugin",
       R"({"rawConfig":{"plugin":"v2ray-plugin","plugin_opts":null}})"},
      {"IPv6 server", "ss://aes-256-gcm:pw@[2001:db8::2]:8388", R"({"address":"2001:db8::2"})"},
      {"credentials without :", "ss://YWVzLTI1Ni1nY20@h.example:8388", nullptr},
      {"undecodable base64 credentials", "ss://!!!@h.example:8388", nullptr},
      {"whole base64 without @", "ss://YWVzLTI1Ni1nY206cHc", nullptr},
      {"bad escape in the name", "ss://aes-256-gcm:pw@h.example:8388#100%", nullptr},
      {"escapes decoding to broken UTF-8 in the name", "ss://aes-256-gcm:pw@h.example#%C3", nullptr},
      {"no host", "ss://aes-256-gcm:pw@:8388", nullptr},
      {"port 0", "ss://aes-256-gcm:pw@h.example:0", nullptr},
  });
}

// White space is dropped at the ends but refused inside, and the two alphabets may be mixed.
// Missing padding is filled up to a multiple of four: "YQ" and "YQ=" both read as "YQ==". A length
// of 4k+1 can't be completed, because a single left-over character carries 6 bits, less than a
// byte. The result must also be UTF-8 without a NUL byte, while empty input is a success with
// empty text.
TEST(ProtoUtilsDecoding, Base64Flex) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  } cases[] = {
      {"aGVsbG8=", "hello"},
      {"aGVsbG8", "hello"},
      {"  aGVsbG8=\n", "hello"},
      {"YWI_fj4", "ab?~>"},
      {"YWI/fj4=", "ab?~>"},
      {"", ""},
      {"aGVsb", std::nullopt},         // length 4k+1
      {"aGVs\nbG8=", std::nullopt},    // a line break inside
      {"aG=sbG8=", std::nullopt},      // padding in the middle
      {"aGVsbG8*", std::nullopt},
      {"/w==", std::nullopt},          // the byte 0xFF is not UTF-8
      // Where the one-pass decoder could part from a padded, translated, then strict one.
      {"YWI", "ab"},                    // two bytes, padding left out
      {"YWI=", "ab"},
      {"YQ", "a"},
      {"YQ=", "a"},                     // half the padding
      {"YQ==", "a"},
      {"YQ===", std::nullopt},          // 4k+1 again
      {"YWI==", std::nullopt},          // one "=" too many for two bytes
      {"Y===", std::nullopt},
      {"=", std::nullopt},
      {"==", std::nullopt},
      {"====", std::nullopt},
      {"YWJj", "abc"},
      {"YW-_", std::nullopt},           // 0x61 0x6F 0xBF: a stray continuation byte
      {"P-_-", std::nullopt},           // 0x3F 0xEF 0xFE
      {"Pz8_Pz8-", "?????" ">"},        // "?" and ">" from the URL-safe pair
      {"Pz8/Pz8+", "?????" ">"},
      {"Pz8_Pz8+", "?????" ">"},        // both alphabets in one text
      {"AA==", std::nullopt},           // decodes to a NUL byte
      {"5pel5pys", "日本"},
      {"5pel5py", std::nullopt},        // the last character cut short
  };
  for (const auto& c : cases) {
    // Compares optionals, so a refusal and an empty result are told apart: "" must give "", while
    // "=" must give nothing.
    EXPECT_EQ(ProtoUtils::decodeBase64Flex(c.in), c.out) << c.in;
  }
}

// Each place in a group of four has its own table: every byte must be told apart, as a base64
// character or not, at every place of a whole group and of a short last group, in both
// alphabets, with the bits GLib's decoder gives for the same characters.
TEST(ProtoUtilsDecoding, Base64EveryByteAtEveryPlace) {
  // GLib's decoder skips characters outside its alphabet instead of failing, so it serves as a
  // reference for the bits but not for what to refuse. The result is built from pointer and length
  // because decoded bytes may include zeros, and the buffer has to be released with g_free().
  auto glibDecoded = [](std::string text) {
    gsize length = 0;
    guchar* bytes = g_base64_decode(text.c_str(), &length);
    std::string out(reinterpret_cast<const char*>(bytes), length);
    g_free(bytes);
    return out;
  };
  const std::string standard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // The bases encode "ABCDEFGHI" and "ABCDEFGH": twelve characters, and eleven whose last group
  // has three. Putting 255 byte values at each of the 23 places makes 5865 texts.
  for (const std::string base : {"QUJDREVGR0hJ", "QUJDREVGR0g"}) {  // whole groups; a group of three
    for (std::size_t place = 0; place < base.size(); ++place) {
      // The counter is an int because an 8-bit one would wrap from 255 to 0 and the loop would
      // never end.
      for (int byte = 0; byte < 256; ++byte) {
        if (byte == '=') continue;  // padding: the table above
        std::string text = base;
        text[place] = static_cast<char>(byte);
        const auto c = static_cast<char>(byte);
        // std::string::find searches the 64 characters and not the terminator behind them, so byte
        // 0 rightly counts as no base64 character.
        const bool standardChar = standard.find(c) != std::string::npos;
        const bool urlSafeChar = c == '-' || c == '_';
        // Eleven characters need one "=", and twelve need none; the outer remainder turns 4 - 0
        // into 0.
        const std::string padded = text + std::string((4 - text.size() % 4) % 4, '=');
        SCOPED_TRACE(testing::PrintToString(text));
        // The strict decoder gets the padded text and the other one the bare text, so the short
        // base also tests decoding without padding.
        auto strict = client::base64DecodeStrict(padded);
        auto either = client::base64DecodeEitherAlphabet(text);
        // At the last place of the eleven-character base, the two lowest bits belong to no byte.
        // Acceptance must not depend on them: a standard character there is valid even when those
        // bits are set.
        EXPECT_EQ(strict.has_value(), standardChar);
        EXPECT_EQ(either.has_value(), standardChar || urlSafeChar);
        if (standardChar) {
          EXPECT_EQ(*strict, glibDecoded(padded));
          EXPECT_EQ(*either, *strict);
        }
        if (urlSafeChar) {
          // GLib knows the standard alphabet only, so the character under test is translated
          // before the reference is decoded.
          std::string standardForm = padded;
          standardForm[place] = c == '-' ? '+' : '/';
          EXPECT_EQ(*either, glibDecoded(standardForm));
        }
      }
    }
  }
}

// Decoding succeeds as a whole or not at all: a cut-off escape, or one that gives broken UTF-8,
// returns the text as it came and not a half-decoded mixture.
TEST(ProtoUtilsDecoding, UserInfoFallsBackToItsInput) {
  EXPECT_EQ(ProtoUtils::decodeUserInfo("a%40b"), "a@b");
  EXPECT_EQ(ProtoUtils::decodeUserInfo("a%4"), "a%4");
  EXPECT_EQ(ProtoUtils::decodeUserInfo("a%FFb"), "a%FFb");
}

TEST(ProtoUtilsDecoding, Flag) {
  // Here quoted text counts in any capitals, which is looser than the trojan and hysteria2
  // parameters above.
  for (const char* yes : {"true", "1", "\"1\"", "\"true\"", "\"TRUE\"", "\"True\""})
    EXPECT_TRUE(ProtoUtils::flag(json::parse(yes))) << yes;
  // 1.0 is refused because it parses as a floating-point number, not as the integer 1. Text is not
  // trimmed, so " 1" is no flag either.
  for (const char* no : {"false", "0", "2", "1.0", "null", "\"yes\"", "\"\"", "\" 1\"", "[1]"})
    EXPECT_FALSE(ProtoUtils::flag(json::parse(no))) << no;
}

TEST(Hysteria2PortRanges, PiecesBecomeRanges) {
  using client::Hysteria2;
  using V = std::vector<std::string>;
  // Pieces are split at commas and trimmed. A single port becomes a range of itself, 443 to
  // "443:443", while "abc" and the empty piece after the last comma are dropped without spoiling
  // the others.
  EXPECT_EQ(Hysteria2::serverPortRanges(" 443 ,20000-30000,abc,"), (V{"443:443", "20000:30000"}));
  EXPECT_EQ(Hysteria2::serverPortRanges("20000:30000"), (V{"20000:30000"}));
  // With more than two numbers the first and the last make the range, and the 2 is ignored.
  EXPECT_EQ(Hysteria2::serverPortRanges("1-2-3"), (V{"1:3"}));
  // Ports are written anew from their numeric values, which removes leading zeros and the spaces
  // around the dash.
  EXPECT_EQ(Hysteria2::serverPortRanges(" 0443 - 0450 "), (V{"443:450"}));
  // A JSON number is accepted as well as text and gives a range of one port; null gives an empty
  // list.
  EXPECT_EQ(Hysteria2::serverPortRanges(json(8443)), (V{"8443:8443"}));
  EXPECT_EQ(Hysteria2::serverPortRanges(nullptr), V{});
}
