// The channels between client and plug-ins: answers always come later, every call gets one.
#include <glib.h>
#include <gtest/gtest.h>

#include "engine/main_loop_messenger.h"
#include "engine/method_channel_task.h"
#include "platform/async/run.h"

namespace {

using json = nlohmann::json;
// Exercises method calls over named channels inside one process. Each test registers a handler on
// one channel and calls it by name through the same messenger, sometimes from a second channel
// object and sometimes with raw text. Answers come through the default GLib main context, so a
// test has to pump it before it can look at a result. The last test awaits the same calls from a
// coroutine, where an error answer surfaces as an exception.
class MethodChannels : public testing::Test {
 protected:
  engine::MainLoopMessenger _messenger;
  // Channels take the interface; the concrete object stays reachable because one test calls
  // close() on it.
  engine::Messenger* messenger = &_messenger;
};
using Kind = engine::MethodResponse::Kind;

TEST_F(MethodChannels, AnswersArriveAfterTheCallHasReturned) {
  engine::MethodChannel server(*messenger, "test/echo");
  server.setMethodCallHandler([](const engine::MethodCall& call, engine::MethodResult result) {
    result.success({{"method", call.method}, {"args", call.args}});
  });
  engine::MethodChannel client(*messenger, "test/echo");
  std::optional<engine::MethodResponse> response;
  client.invokeMethod("ping", {{"n", 1}}, [&](engine::MethodResponse answer) { response = answer; });
  // No loop has run since the call, so an answer here would mean the handler ran inside
  // invokeMethod.
  EXPECT_FALSE(response);
  ASSERT_TRUE(async::pumpUntil([&] { return response.has_value(); }));
  EXPECT_EQ(response->result, json({{"method", "ping"}, {"args", {{"n", 1}}}}));
}

TEST_F(MethodChannels, EveryCallGetsExactlyOneAnswer) {
  engine::MethodChannel server(*messenger, "test/odd");
  server.setMethodCallHandler([](const engine::MethodCall& call, engine::MethodResult result) {
    if (call.method == "twice") {
      // The first answer wins: success(1) is delivered, and the error that follows must neither
      // replace it nor call the client again.
      result.success(1);
      result.error("late", "ignored");
    } else if (call.method == "fail") {
      result.error("bad", "it failed", {{"why", "test"}});
    }
    // "drop": the result goes away unanswered.
  });
  struct Case {
    std::string channel;
    std::string method;
    Kind kind;
    std::string code;
  };
  // The third row expects a result destroyed unused to turn into a "no_answer" error. The last
  // names a channel without a handler, which is notImplemented and not an error.
  const std::vector<Case> cases = {
      {"test/odd", "twice", Kind::success, ""},
      {"test/odd", "fail", Kind::error, "bad"},
      {"test/odd", "drop", Kind::error, "no_answer"},
      {"test/nobody", "anything", Kind::notImplemented, ""},
  };
  for (const auto& c : cases) {
    engine::MethodChannel client(*messenger, c.channel);
    int answers = 0;
    engine::MethodResponse last;
    client.invokeMethod(c.method, nullptr, [&](engine::MethodResponse answer) {
      ++answers;
      last = answer;
    });
    ASSERT_TRUE(async::pumpUntil([&] { return answers > 0; })) << c.method;
    // Anything still queued would arrive now.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(answers, 1) << c.method;
    EXPECT_EQ(last.kind, c.kind) << c.method;
    EXPECT_EQ(last.code, c.code) << c.method;
  }
}

TEST_F(MethodChannels, RefusesMessagesThatAreNotMethodCalls) {
  engine::MethodChannel server(*messenger, "test/strict");
  bool handled = false;
  server.setMethodCallHandler([&](const engine::MethodCall&, engine::MethodResult result) {
    handled = true;
    result.success();
  });
  // In order: text that is no JSON, JSON that is no object, an object without a method, a method
  // that is no string, and bytes that are not UTF-8. They go through send() because a client
  // channel would encode a proper call.
  for (const std::string message : {"not json", "[1,2]", "{\"args\":1}", "{\"method\":5}", "\xff\xfe"}) {
    std::optional<std::string> reply;
    bool answered = false;
    messenger->send("test/strict", message, [&](std::optional<std::string> r) {
      reply = r;
      answered = true;
    });
    ASSERT_TRUE(async::pumpUntil([&] { return answered; }));
    EXPECT_EQ(engine::decodeResponse(reply).code, "bad_call") << message;
  }
  EXPECT_FALSE(handled);
  EXPECT_EQ(engine::decodeResponse(std::string("garbage")).code, "bad_reply");
}

TEST_F(MethodChannels, NothingIsDeliveredOnceTheMessengerIsClosed) {
  engine::MethodChannel server(*messenger, "test/late");
  bool handled = false;
  server.setMethodCallHandler([&](const engine::MethodCall&, engine::MethodResult result) {
    handled = true;
    result.success();
  });
  bool answered = false;
  // One call is queued before close() and one is made after it. Both callbacks set the same flag,
  // so a single delivery of either fails the test.
  server.invokeMethod("call", nullptr, [&](engine::MethodResponse) { answered = true; });
  _messenger.close();
  server.invokeMethod("later", nullptr, [&](engine::MethodResponse) { answered = true; });
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_FALSE(handled);
  EXPECT_FALSE(answered);
}

}  // namespace

namespace {

// The coroutine keeps only a pointer, so the channel must outlive it; the caller's blockOn
// finishes while its client is still in scope.
async::Task<std::string> echoThenFail(engine::MethodChannel* channel) {
  const std::string echo = "echo";
  const std::string fail = "fail";
  nlohmann::json args = {{"n", 1}};
  auto echoed = engine::invoke(*channel, echo, args);
  nlohmann::json first = co_await std::move(echoed);
  std::string failure;
  auto failing = engine::invoke(*channel, fail);
  try {
    // If nothing is thrown, failure stays empty and the returned text lacks its second word, which
    // the caller's comparison catches.
    co_await std::move(failing);
  } catch (const engine::MethodError& error) {
    failure = error.response().code;
  }
  co_return first.dump() + " " + failure;
}

TEST_F(MethodChannels, CoroutinesAwaitAnswersAndSeeErrorsAsExceptions) {
  engine::MethodChannel server(*messenger, "test/awaited");
  server.setMethodCallHandler([](const engine::MethodCall& call, engine::MethodResult result) {
    if (call.method == "echo") {
      result.success(call.args);
    } else {
      result.error("refused", "no");
    }
  });
  engine::MethodChannel client(*messenger, "test/awaited");
  EXPECT_EQ(async::blockOn(echoThenFail(&client)), "{\"n\":1} refused");
}

}  // namespace
