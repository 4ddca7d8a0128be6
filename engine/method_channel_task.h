#pragma once
// Method calls for coroutines: co_await engine::invoke(channel, "setSize", args) gives the
// result, or throws engine::MethodError for an error or a method the other side lacks.
// Header-only, so that engine_abi itself does not depend on the async runtime.
#include <exception>
#include <string>
#include <utility>

#include "engine/method_channel.h"
#include "platform/async/completion.h"
#include "platform/async/task.h"

namespace engine {

// The call is sent at once; the task only waits for its answer. Not a coroutine itself, so the
// channel may be passed by reference: it is used before this returns.
inline async::Task<nlohmann::json> invoke(MethodChannel& channel, const std::string& method,
                                          nlohmann::json args = nullptr) {
  async::Completion<nlohmann::json> answer;
  channel.invokeMethod(method, std::move(args), [answer](MethodResponse response) {
    if (response.ok()) {
      answer.set(std::move(response.result));
    } else {
      answer.fail(std::make_exception_ptr(MethodError(std::move(response))));
    }
  });
  return answer.wait();
}

}  // namespace engine
